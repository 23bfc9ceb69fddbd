#include "fuzz_support.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "run/config.hpp"
#include "run/messages.hpp"
#include "cli/startup.hpp"
#include "records/feature.hpp"
#include "seed/table_stock.hpp"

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
  if (const char* dir = mkdtemp(tmpl)) {
    g_dir = dir;
    // The folder holds only this process's input files: remove it when the fuzzer exits.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(g_dir, ignored);
    });
  }
}

void reset_run_configuration() {
  // A run cut short by an exception can leave the report open.
  if (gp_output) {
    std::fclose(gp_output);
    gp_output = nullptr;
  }
  start_run_configuration();
}

void release_key_tables_for_new_seeds() {
  static std::vector<std::string> built_for;
  // Copies the text, so seeds compare by content, not by pointer.
  const std::vector<std::string> seeds(gp_motif, gp_motif + gp_motif_count);
  if (seeds == built_for) return;
  built_for = seeds;
  for (feature* f : gv_features) {
    if (!f) continue;
    for (int i = 0; i < 32; ++i) {
      delete[] f->keycode_first[i];
      delete[] f->keycode_bucket[i];
      delete[] f->keycode_count[i];
      // Nulls keep a later pass from deleting a table twice.
      f->keycode_first[i] = f->keycode_bucket[i] = f->keycode_count[i] = nullptr;
    }
  }
  // Searches give their tables back to a shared stock when they end; those are sized for the
  // old seeds too.
  release_stocked_key_tables();
}

std::string write_file(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = work_path(name);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  // Empty input skips the write and leaves an empty file.
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

}  // namespace vesk::fuzz
