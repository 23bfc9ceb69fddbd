// Filling a sequence set, shared by the FASTA and FASTQ readers (with their common warning): the letter array is allocated
// with the exact count beforehand, chunk tables with one entry per header; each header opens a
// chunk (an empty one is replaced by the next) and each letter is stored and counted. A chunk of
// more letters than its limit (positions within a chunk are ints) ends the run with an error.
#pragma once

#include <climits>
#include <string>
#include <vector>

#include "run/messages.hpp"
#include "sequence/seqset.hpp"

namespace vesk {

constexpr size_t kMaxChunkName = 1024;

// The warning for the first occurrence of an invalid byte value in a file.
void warn_invalid_character(const char* filename, unsigned char c, long unix_line, long column);

// Reads a header name from bytes[i] (just after the header character) to the line end; blanks
// become '_' and at most 1024 characters are kept. Returns the index of the line end or the size.
inline size_t read_chunk_name(const std::vector<unsigned char>& bytes, size_t i, std::string& name) {
  const size_t size = bytes.size();
  for (; i < size && bytes[i] != '\n' && bytes[i] != '\r'; ++i) {
    if (name.size() == kMaxChunkName) continue;
    const char c = static_cast<char>(bytes[i]);
    name.push_back(c == ' ' || c == '\t' ? '_' : c);
  }
  return i;
}

// Ends the run: chunk `name` of `filename` holds more than `limit` letters.
[[noreturn]] void chunk_limit_failure(const char* filename, const std::string& name, long long limit);

struct ChunkFiller {
  SeqSet& set;
  const char* filename = "";
  long long chunk_limit = INT_MAX;  // letters a chunk may hold
  long long p = 0;  // letters stored so far
  int d = 0;  // chunks opened
  long long s = 0;  // start of the current chunk
  int window[3] = {0, 0, 0};
  int window_size = 0;

  // `name` is the chunk name, `id` the first word of the header, the name other tools use.
  void open_chunk(std::string name, std::string id) {
    if (d > 0) {
      if (p - s > 0) {
        close_chunk();
      } else {
        --d;  // an empty chunk is replaced by the next one
      }
    }
    set.chunkstart[d] = p;
    set.chunkname[d] = std::move(name);
    set.chunkid[d] = std::move(id);
    ++d;
    s = p;
    window_size = 0;
  }

  void add_letter(int code) {
    set.data[p++] = static_cast<unsigned char>(code);
    const int base = code & 15;
    const int value = base <= 3 ? base : base == 7 ? 3 : -1;  // U counts as T
    if (value < 0) return;  // ambiguity codes neither count nor break the window
    ++set.basecount[value];
    window[0] = window[1];
    window[1] = window[2];
    window[2] = value;
    if (window_size < 3) ++window_size;
    if (window_size == 3) ++set.tricount[16 * window[0] + 4 * window[1] + window[2]];
  }

  void close_chunk() {
    if (p - s > chunk_limit) chunk_limit_failure(filename, set.chunkname[d - 1], chunk_limit);
    set.chunksize[d - 1] = static_cast<int>(p - s);
  }

  void finish() {
    if (d > 0 && p - s > 0) {
      close_chunk();
      set.nbchunks = d;
    } else {
      set.nbchunks = d - 1;  // the last chunk is empty: dropped
    }
  }
};

}  // namespace vesk
