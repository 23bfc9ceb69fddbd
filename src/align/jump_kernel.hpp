// Internal interface of the jump extensions: the walk over the start diagonal and its shifts,
// shared by the portable form (xdrop.cpp) and the AVX2 form (jump_avx2.cpp), which walks sixteen
// steps of a diagonal at a time with the same scores, ends and bests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "align/scoring.hpp"

namespace vesk::jump_detail {

// Where a shift's walk stands: `step` is the next step, `score` the running score. The walk of
// step k adds the score of query letter q0[Dir * k] against text letter t0[Dir * k], ends the
// shift when the score falls below -X, and takes a score above `best` as the new best (the
// first step of the largest value in a block, as the step-by-step walk records it).
struct ShiftWalk {
  int step;
  int score;
  int best;
  int best_step = -1;  // step of the last new best, -1 when none
  bool ended = false;  // the score fell below -X
};

inline int next_shift(int s) { return s <= 0 ? 1 - s : -s; }

// How the walk of each shift would start as things stand: with best + G + |s - g| E, from step a
// or from the first step whose text letter lies inside the text, over `steps` steps of query
// letters q0[Dir * k] against text letters at p2 + s + k (rightwards) or p2 - 1 - s - k, for the
// shifts up to sc.delta.
template <int Dir>
struct ShiftStart {
  const Scoring& sc;
  const unsigned char* q0;
  const unsigned char* text;
  int p2, text_limit, steps, X;
  int best, g, a;
};

// A block walker that walks nothing: every step is left to the step-by-step walk.
struct StepsOnly {
  template <int Dir>
  void walk(const unsigned char*, const unsigned char*, int, int, ShiftWalk&) const {}
  template <int Dir>
  uint64_t settled(const ShiftStart<Dir>&) const {
    return 0;
  }
};

// Ungapped walk along the start diagonal, then along the shifts 1, -1, 2, -2, ... up to delta,
// each shifted diagonal charged a gap from the diagonal of the best score so far. A diagonal that
// is walked to its end (or has nothing to walk) ends the search; so does a step that would pair a
// letter with itself (a self comparison), which MayAlias checks: without it, the letters the
// walk may read of the query and of the text never share an address. The block walker takes
// what steps it can of each diagonal first (never with MayAlias); it also tells which of the
// shifts still to walk are settled as things stand (they fall below -X within their first
// sixteen steps without a new best), so that those are passed over until a new best changes
// how they start.
// Rightwards (Dir 1), step j of shift s pairs query letter p1 + j with text letter p2 + s + j,
// for j < L, and a new best records the ends after them; leftwards (Dir -1) it pairs p1 - 1 - j
// with p2 - 1 - s - j, for j <= L - 2, and records the starts at them. Text letters before 0
// (rightwards) or at or past text_limit (leftwards) are not read.
template <int Dir, bool MayAlias, class Blocks>
void jump(const Scoring& sc, const unsigned char* query, int p1, int L, const unsigned char* text, int p2, int X,
          int* best, int* pos1, int* pos2, int text_limit, const Blocks& blocks) {
  constexpr bool right = Dir > 0;
  const int delta = sc.delta;
  const int steps = right ? L : L - 1;
  const int q_first = right ? p1 : p1 - 1;  // query letter of step 0
  int score = 0, s = 0, g = 0, a = 0;
  uint64_t settled = 0;   // bit s + 32: shift s is settled as things stand
  bool screened = false;  // false until the shifts are screened, and again after a new best
  for (;;) {
    if (s != 0) {
      if (!screened) {
        const ShiftStart<Dir> at{sc, query + q_first, text, p2, text_limit, steps, X, *best, g, a};
        settled = blocks.template settled<Dir>(at);
        screened = true;
      }
      if (static_cast<unsigned>(s + 32) < 64 && (settled >> (s + 32) & 1)) {
        s = next_shift(s);
        if (s > delta) return;
        continue;
      }
      score = *best + sc.gap_open + std::abs(s - g) * sc.gap_extend;
    }
    const int t_first = right ? p2 + s : p2 - 1 - s;  // text letter of step 0
    const unsigned char* const q0 = query + q_first;
    const unsigned char* const t0 = text + t_first;
    // The best so far at step k: the ends after the step's letters, or the starts at them.
    auto record = [&](int k, int value) {
      *best = value;
      g = s;
      *pos1 = q_first + Dir * k + (right ? 1 : 0);
      *pos2 = t_first + Dir * k + (right ? 1 : 0);
      a = right ? k : k + 1;
      screened = false;
    };
    ShiftWalk w{std::max(a, right ? -t_first : t_first + 1 - text_limit), score, *best};
    blocks.template walk<Dir>(q0, t0, steps, X, w);
    if (w.best_step >= 0) record(w.best_step, w.best);
    int j = w.step;
    score = w.score;
    bool left_early = w.ended;
    for (; !left_early && j < steps; ++j) {
      const unsigned char* qp = q0 + Dir * j;
      const unsigned char* tp = t0 + Dir * j;
      if (MayAlias && qp == tp) {
        left_early = true;
        break;
      }
      score += sc.pair(*qp, *tp);
      if (score < -X) {
        left_early = true;
        break;
      }
      if (score > *best) record(j, score);
    }
    s = next_shift(s);
    if (s > delta || !left_early) return;
  }
}

// The walk above with the AVX2 block walker, for letters that never share an address. They
// return false, touching nothing, when the block walk cannot run (no AVX2, the portable form
// chosen, scores of the bases beyond 8 bits, a drop beyond 16 bits); the caller then runs the
// portable form.
bool right_jump_blocks(const Scoring& sc, const unsigned char* query, int p1, int L, const unsigned char* text,
                       int p2, int X, int* best, int* end1, int* end2);
bool left_jump_blocks(const Scoring& sc, const unsigned char* query, int p1, int L, const unsigned char* text,
                      int p2, int X, int* best, int* start1, int* start2, int text_limit);

// Which walk runs: the block walk where it can (default), or only the step-by-step walk (tests).
enum class JumpChoice { automatic, portable };
extern JumpChoice jump_choice;

}  // namespace vesk::jump_detail
