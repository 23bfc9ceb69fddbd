// Whole-file input: reads a file, a pipe or standard input into memory in one go, and inflates it
// when its content starts with the gzip magic bytes (several members, as written by bgzip, are
// read one after the other). The readers then work on the bytes in memory, as often as they need.
#pragma once

#include <string>
#include <vector>

namespace vesk {

struct InputBuffer {
  std::vector<unsigned char> bytes;
  int error = 0;           // errno of a failed open or read, 0 on success
  std::string gzip_error;  // set when compressed content is corrupt or truncated
};

// Reads all of `filename`; decompresses gzip content. Never ends the process.
InputBuffer read_whole_input(const char* filename);

// Hands over a descriptor already open for reading on `filename` (a named pipe opened when the
// command line was checked): the next read of that name uses it instead of opening the name
// again, which would wait for a writer that may already have written everything and gone.
void hold_open_input(const char* filename, int fd);

// True when a descriptor handed over by hold_open_input is open on the file with this device
// and inode: a pipe named a second time is not opened again (that would wait for a writer).
bool holds_open_input(unsigned long device, unsigned long inode);

// Inflates every gzip member of `compressed` into `out`; returns "" or a description of the fault.
std::string inflate_gzip(const std::vector<unsigned char>& compressed, std::vector<unsigned char>& out);

}  // namespace vesk
