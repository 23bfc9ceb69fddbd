// vesk: local similarities between DNA sequences.
// configure -> read -> prepare statistics -> search per chunk -> post-process -> report -> summarise
#include "cli/cmdline.hpp"
#include "cli/config.hpp"
#include "cli/driver.hpp"
#include "seed/motifs.hpp"
#include "sequence/matrix.hpp"

int main(int argc, char** argv) {
  using namespace vesk;
  init_default_motifs();
  gv_matrix = int_directtable(32, 32, 0);
  fill_matrix_from_costs();
  parse_command_line(argc, argv);
  derive_run_values();
  return run_driver();
}
