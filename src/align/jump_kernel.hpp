// Internal interface of the jump extensions' block walk: sixteen steps of one shifted diagonal at
// a time, with the same scores, end and best as the step-by-step walk of xdrop.cpp.
#pragma once

#include <cstdint>

namespace vesk::jump_detail {

// Scores of the pairs of codes 0..3 (A C G T), 4 * query code + text code, when all of them fit
// in 8 bits; otherwise `usable` is false and only the step-by-step walk runs.
struct PairTable {
  alignas(16) int8_t score[16];
  bool usable = false;
};

// Fills the table from a 32 x 32 score block; usable only when the block walk may run (the
// processor has it, the choice below allows it, the scores fit).
PairTable pair_table(const int* matrix);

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

// Walks whole blocks of sixteen steps while at least sixteen are left before step `end`, all
// their letters are codes 0..3 and the values stay well inside 16 bits; stops at the first block
// that ends the shift (ended), and otherwise leaves the rest to the step-by-step walk.
template <int Dir>
void walk_blocks(const unsigned char* q0, const unsigned char* t0, int end, int X,
                 const PairTable& table, ShiftWalk& w);

// Which walk runs: the block walk where it can (default), or only the step-by-step walk (tests).
enum class JumpChoice { automatic, portable };
extern JumpChoice jump_choice;

}  // namespace vesk::jump_detail
