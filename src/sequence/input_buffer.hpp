// Whole-file input: reads a file, a pipe or standard input ("-") into memory in one go, and
// inflates it when its content starts with the gzip magic bytes (several members, as written by
// bgzip, are read one after the other). The letters are counted while the bytes arrive, so an
// input with more letters than allowed is refused before it is kept; compressed input is
// measured first and then inflated into a buffer of its exact size (giving back the compressed
// pages behind it); a long pipe is kept in parts joined at the end, so no input is held twice
// while it grows. The readers then work on the bytes in memory, as often as they need.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace vesk {

struct InputBuffer {
  std::vector<unsigned char> bytes;
  int error = 0;                   // errno of a failed open or read, 0 on success
  std::string gzip_error;          // set when compressed content is corrupt or truncated
  bool too_many_letters = false;   // more than the letter limit: reading stopped early
  long long too_many_other_bytes_line = 0;  // else the line where bytes that are not letters
                                            // outgrew their bound (LetterCount): reading stopped
};

// The file name that stands for standard input.
bool is_standard_input(const char* filename);

// stat() of an input file name, fstat() of standard input for "-".
int stat_input(const char* filename, struct stat* st);

// Reads all of `filename` ("-": standard input); decompresses gzip content; stops as soon as more
// than `letter_limit` letters are seen, or too many bytes that are not letters. Never ends the
// process.
InputBuffer read_whole_input(const char* filename, long long letter_limit);

// Gives the pages of a byte buffer that a forward pass has gone past back to the system (every
// 64 MiB), so that a large input is not held twice while it is turned into something else. The
// released bytes read as zeros afterwards: only a pass that never looks back may use it.
class ConsumedBytes {
 public:
  explicit ConsumedBytes(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
  // The pass is at bytes[i] and will not read anything before it again. Returns the next
  // position worth telling (the pass may skip the calls in between).
  size_t passed(size_t i) {
    if (i >= next_) release_below(i);
    return next_;
  }

 private:
  void release_below(size_t i);

  static constexpr size_t kStep = size_t{64} << 20;
  const std::vector<unsigned char>& bytes_;
  size_t next_ = kStep;
  size_t released_ = 0;
};

// Hands over a descriptor already open for reading on `filename` (a named pipe opened when the
// command line was checked): the next read of that name uses it instead of opening the name
// again, which would wait for a writer that may already have written everything and gone.
void hold_open_input(const char* filename, int fd);

}  // namespace vesk
