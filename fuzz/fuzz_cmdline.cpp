// Fuzz target: the command line on arbitrary argument vectors (arguments separated by NUL bytes).
// Output file names are replaced by a fixed name in the private working folder so that the fuzzer
// never creates or truncates files elsewhere.
#include <cstring>
#include <string>
#include <vector>

#include "cli/cmdline.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk;
  fuzz::init_fuzz_process();
  fuzz::reset_run_configuration();
  std::vector<std::string> args{"vesk"};
  std::string current;
  for (size_t i = 0; i < size && args.size() < 64; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (!current.empty() && args.size() < 64) args.push_back(current);
  for (size_t i = 1; i + 1 < args.size(); ++i)
    if (args[i] == "-o" || args[i] == "--output") args[i + 1] = fuzz::work_path("fuzz-report.txt");
  for (auto& a : args)
    if (a.rfind("/dev/", 0) == 0 || a.rfind("/proc/", 0) == 0 || a.rfind("/sys/", 0) == 0) a = "missing.fa";
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  try {
    parse_command_line(static_cast<int>(args.size()), argv.data());
    derive_run_values();
  } catch (const fuzz::Terminated&) {
  }
  return 0;
}
