#include "fuzz_support.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "cli/config.hpp"
#include "cli/messages.hpp"
#include "seed/motifs.hpp"
#include "sequence/codes.hpp"
#include "sequence/matrix.hpp"

namespace vesk::fuzz {

namespace {
[[noreturn]] void throw_terminated(int status) { throw Terminated{status}; }
}  // namespace

void init_fuzz_process() {
  static bool done = false;
  if (done) return;
  done = true;
  set_terminate_hook(throw_terminated);
  char tmpl[] = "/tmp/vesk-fuzz-XXXXXX";
  if (const char* dir = mkdtemp(tmpl)) {
    if (chdir(dir) != 0) std::abort();
  }
}

void reset_run_configuration() {
  if (gp_output) {
    std::fclose(gp_output);
    gp_output = nullptr;
  }
  reset_config_defaults();
  reset_code_masks();
  init_default_motifs();
  if (!gv_matrix) gv_matrix = int_directtable(32, 32, 0);
  fill_matrix_from_costs();
}

std::string write_file(const std::string& name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return name;
}

}  // namespace vesk::fuzz
