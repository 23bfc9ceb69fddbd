/*
 * Gathers the global scoring settings into one value.
 */
#include "align/scoring.hpp"

namespace vesk {

Scoring run_scoring() {
  Scoring s;
  // Borrowed pointer, not a copy: later matrix changes show through.
  s.matrix = gv_matrix[0];
  s.gap_open = gp_gap_open;
  s.gap_extend = gp_gap_extend;
  s.delta = gv_delta;
  s.max_abs_score = gv_max_abs_score;
  return s;
}

}  // namespace vesk
