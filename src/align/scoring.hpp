// The scores every dynamic-programming and jump kernel reads: the pair scores, the affine gap
// costs and the band half-width, gathered from the run configuration once per extension, so that
// a kernel touches no global and can be run and tested on scores of its own.
#pragma once

#include <cstdint>

#include "run/config.hpp"

namespace vesk {

struct Scoring {
  // One block of 32 rows of 32 scores: row = query code, column = text code (codes below 32).
  const int* matrix = nullptr;
  int gap_open = 0;       // score of the first column of a gap (zero or negative)
  int gap_extend = 0;     // score of every further column
  int delta = 0;          // band half-width: diagonals on each side of the start diagonal
  int max_abs_score = 0;  // largest pair-score magnitude, which bounds the sixteen-bit cells

  int pair(unsigned query_code, unsigned text_code) const { return matrix[(query_code << 5) | text_code]; }

  // Score of a gap of `length` columns, or NEG when it would leave the range of reachable scores.
  int gap_run(int64_t length) const {
    if (length <= 0) return 0;
    const int64_t v = gap_open + (length - 1) * static_cast<int64_t>(gap_extend);
    return v < NEG ? NEG : static_cast<int>(v);
  }
};

// The scores of this run's configuration (matrix, gap costs, half-width).
inline Scoring run_scoring() {
  return Scoring{gv_matrix[0], gp_gap_open, gp_gap_extend, gv_delta, gv_max_abs_score};
}

}  // namespace vesk
