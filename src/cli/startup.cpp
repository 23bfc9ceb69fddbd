/*
 * Resets settings, masks and seeds first, then refills the substitution matrix, which is allocated
 * only while gv_matrix is null.
 */
#include "cli/startup.hpp"

#include "run/config.hpp"
#include "seed/motifs.hpp"
#include "sequence/codes.hpp"
#include "sequence/matrix.hpp"

namespace vesk {

void start_run_configuration() {
  reset_config_defaults();
  reset_code_masks();
  init_default_motifs();
  if (!gv_matrix) gv_matrix = int_directtable(32, 32, 0);
  fill_matrix_from_costs();
}

}  // namespace vesk
