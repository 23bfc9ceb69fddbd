#include "fuzz_support.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "cli/config.hpp"
#include "cli/messages.hpp"
#include "cli/startup.hpp"

namespace vesk::fuzz {

namespace {
[[noreturn]] void throw_terminated(int status) { throw Terminated{status}; }
std::string g_dir = "/tmp";
}  // namespace

std::string work_path(const std::string& name) { return g_dir + "/" + name; }

void init_fuzz_process() {
  static bool done = false;
  if (done) return;
  done = true;
  set_terminate_hook(throw_terminated);
  char tmpl[] = "/tmp/vesk-fuzz-XXXXXX";
  if (const char* dir = mkdtemp(tmpl)) g_dir = dir;
}

void reset_run_configuration() {
  if (gp_output) {
    std::fclose(gp_output);
    gp_output = nullptr;
  }
  start_run_configuration();
}

std::string write_file(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = work_path(name);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

}  // namespace vesk::fuzz
