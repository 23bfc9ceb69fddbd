// Helpers shared by the unit tests: a clean run configuration, temporary fixture files, running
// the built binary with captured output, and the location of the shared genome data.
#pragma once

#include <string>
#include <vector>

namespace vesk {
struct feature;
}

namespace vesk::test {

// A new search state that lives until the process ends, as the states of a run do.
feature* lasting_feature();

// Restores the run configuration, the default seeds, the code masks and the default matrix.
void reset_globals();

// Writes `content` to a new file in a per-process temporary folder; returns its path.
std::string write_temp_file(const std::string& content, const std::string& suffix = ".fa");

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::string& path);

// Runs the built vesk binary with the arguments (and optional standard input).
RunResult run_vesk(const std::vector<std::string>& args, const std::string& input = "");

// Path of a file of ../shared/data next to the repository, or "" when it is absent.
std::string shared_data(const std::string& name);

// Decompresses a gzip file to a temporary plain file; returns its path ("" on failure).
std::string gunzip_to_temp(const std::string& gz_path);

}  // namespace vesk::test
