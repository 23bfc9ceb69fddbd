// vesk: local similarities between DNA sequences.
// configure -> read -> prepare statistics -> search per chunk -> post-process -> report -> summarise
#include <malloc.h>

#include <algorithm>
#include <cstdlib>

#include "cli/cmdline.hpp"
#include "run/config.hpp"
#include "cli/driver.hpp"
#include "run/fatal.hpp"
#include "run/std_descriptors.hpp"
#include "cli/startup.hpp"
#include "run/thread_budget.hpp"

// glibc gives each thread that allocates an arena of its own, each reserving 64 MB of address
// space: with a thread budget of 15 the process reserved ten times the memory it used. As many
// arenas as the budget has CPUs, at most four, keep the allocation of the threads that run at
// once apart at a fraction of that reservation. MALLOC_ARENA_MAX, when set, still decides.
static void limit_malloc_arenas() {
  if (std::getenv("MALLOC_ARENA_MAX")) return;
  const int budget = vesk::gp_threads > 0 ? vesk::gp_threads : vesk::available_cpus();
  mallopt(M_ARENA_MAX, std::clamp(budget, 1, 4));
}

int main(int argc, char** argv) {
  using namespace vesk;
  open_null_on_closed_std_descriptors();
  install_fatal_handlers();
  start_run_configuration();
  parse_command_line(argc, argv);
  limit_malloc_arenas();
  derive_run_values();
  return run_driver();
}
