// Shared by the fuzz targets: process ends become exceptions, so that one input that ends the run
// (a bad option, an unreadable file) does not end the fuzzer; and a private working folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vesk::fuzz {

struct Terminated {
  int status;
};

// Installs the terminate hook and makes a fresh temporary working folder (once).
void init_fuzz_process();

// Absolute path of a file of the working folder.
std::string work_path(const std::string& name);

// Restores the run configuration, seeds, code masks and matrix to their defaults.
void reset_run_configuration();

// The key tables of a search state are sized for the seeds of the process, which a fuzz run
// changes: frees them when the seeds differ from those they were built for.
void release_key_tables_for_new_seeds();

// Writes bytes to a file of the working folder and returns its path.
std::string write_file(const std::string& name, const uint8_t* data, size_t size);

}  // namespace vesk::fuzz
