// Internal interface of the jump extensions: the walk over the start diagonal and its shifts,
// shared by the portable form (xdrop.cpp) and the AVX2 form (jump_avx2.cpp), which walks sixteen
// steps of a diagonal at a time with the same scores, ends and bests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "cli/config.hpp"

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

// A block walker that walks nothing: every step is left to the step-by-step walk.
struct StepsOnly {
  template <int Dir>
  void walk(const unsigned char*, const unsigned char*, int, int, ShiftWalk&) const {}
};

inline int next_shift(int s) { return s <= 0 ? 1 - s : -s; }

// Ungapped walk along the start diagonal, then along the shifts 1, -1, 2, -2, ... up to delta,
// each shifted diagonal charged a gap from the diagonal of the best score so far. A diagonal that
// is walked to its end (or has nothing to walk) ends the search; so does a step that would pair a
// letter with itself (a self comparison), which MayAlias checks: without it, the letters the
// walk may read of the query and of the text never share an address. The block walker takes
// what steps it can of each diagonal first (never with MayAlias).
template <bool MayAlias, class Blocks>
void right_jump(const unsigned char* query, int p1, int L, const unsigned char* text, int p2, int X,
                int* best, int* end1, int* end2, const Blocks& blocks) {
  const int delta = gv_delta;
  const int* const M = gv_matrix[0];  // one block of 32 x 32 scores
  int score = 0, s = 0, g = 0, a = 0;
  for (;;) {
    if (s != 0) score = *best + gp_gap_open + std::abs(s - g) * gp_gap_extend;
    int j = std::max(a, -(p2 + s));  // text letters before position 0 are not read
    ShiftWalk w{j, score, *best};
    blocks.template walk<1>(query + p1, text + p2 + s, L, X, w);
    if (w.best_step >= 0) {
      *best = w.best;
      g = s;
      *end1 = p1 + w.best_step + 1;
      *end2 = p2 + s + w.best_step + 1;
      a = w.best_step;
    }
    j = w.step;
    score = w.score;
    bool left_early = w.ended;
    for (; !left_early && j < L; ++j) {
      const unsigned char* qp = query + p1 + j;
      const unsigned char* tp = text + p2 + s + j;
      if (MayAlias && qp == tp) {
        left_early = true;
        break;
      }
      score += M[(*qp << 5) | *tp];
      if (score < -X) {
        left_early = true;
        break;
      }
      if (score > *best) {
        *best = score;
        g = s;
        *end1 = p1 + j + 1;
        *end2 = p2 + s + j + 1;
        a = j;
      }
    }
    s = next_shift(s);
    if (s > delta || !left_early) return;
  }
}

template <bool MayAlias, class Blocks>
void left_jump(const unsigned char* query, int p1, int L, const unsigned char* text, int p2, int X,
               int* best, int* start1, int* start2, int text_limit, const Blocks& blocks) {
  const int delta = gv_delta;
  const int* const M = gv_matrix[0];  // one block of 32 x 32 scores
  int score = 0, s = 0, g = 0, a = 0;
  for (;;) {
    if (s != 0) score = *best + gp_gap_open + std::abs(s - g) * gp_gap_extend;
    // Text letter of step j is p2 - 1 - s - j; letters at or past text_limit are not read.
    int j = std::max(a, p2 - s - text_limit);
    ShiftWalk w{j, score, *best};
    blocks.template walk<-1>(query + p1 - 1, text + p2 - 1 - s, L - 1, X, w);
    if (w.best_step >= 0) {
      *best = w.best;
      g = s;
      *start1 = p1 - 1 - w.best_step;
      *start2 = p2 - 1 - s - w.best_step;
      a = w.best_step + 1;
    }
    j = w.step;
    score = w.score;
    bool left_early = w.ended;
    for (; !left_early && j <= L - 2; ++j) {
      const unsigned char* qp = query + p1 - 1 - j;
      const unsigned char* tp = text + p2 - 1 - s - j;
      if (MayAlias && qp == tp) {
        left_early = true;
        break;
      }
      score += M[(*qp << 5) | *tp];
      if (score < -X) {
        left_early = true;
        break;
      }
      if (score > *best) {
        *best = score;
        g = s;
        *start1 = p1 - 1 - j;
        *start2 = p2 - 1 - s - j;
        a = j + 1;
      }
    }
    s = next_shift(s);
    if (s > delta || !left_early) return;
  }
}

// The walks above with the AVX2 block walker, for letters that never share an address. They
// return false, touching nothing, when the block walk cannot run (no AVX2, the portable form
// chosen, scores of the bases beyond 8 bits, a drop beyond 16 bits); the caller then runs the
// portable form.
bool right_jump_blocks(const unsigned char* query, int p1, int L, const unsigned char* text, int p2, int X,
                       int* best, int* end1, int* end2);
bool left_jump_blocks(const unsigned char* query, int p1, int L, const unsigned char* text, int p2, int X,
                      int* best, int* start1, int* start2, int text_limit);

// Which walk runs: the block walk where it can (default), or only the step-by-step walk (tests).
enum class JumpChoice { automatic, portable };
extern JumpChoice jump_choice;

}  // namespace vesk::jump_detail
