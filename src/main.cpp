// vesk: local similarities between DNA sequences.
// configure -> read -> prepare statistics -> search per chunk -> post-process -> report -> summarise
#include "cli/cmdline.hpp"
#include "cli/driver.hpp"
#include "cli/fatal.hpp"
#include "cli/startup.hpp"

int main(int argc, char** argv) {
  using namespace vesk;
  install_fatal_handlers();
  start_run_configuration();
  parse_command_line(argc, argv);
  derive_run_values();
  return run_driver();
}
