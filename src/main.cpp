// vesk: local similarities between DNA sequences.
// configure -> read -> prepare statistics -> search per chunk -> post-process -> report -> summarise
#include <malloc.h>

#include <cstdlib>

#include "cli/cmdline.hpp"
#include "cli/driver.hpp"
#include "cli/fatal.hpp"
#include "cli/startup.hpp"

// glibc gives each thread that allocates an arena of its own, each reserving 64 MB of address
// space: with a thread budget of 15 the process reserved ten times the memory it used. Four
// arenas keep the allocation of the search threads apart at a fraction of that reservation.
// MALLOC_ARENA_MAX, when set, still decides.
static void limit_malloc_arenas() {
  if (!std::getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, 4);
}

int main(int argc, char** argv) {
  using namespace vesk;
  limit_malloc_arenas();
  install_fatal_handlers();
  start_run_configuration();
  parse_command_line(argc, argv);
  derive_run_values();
  return run_driver();
}
