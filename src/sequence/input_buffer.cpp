#include "sequence/input_buffer.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include "sequence/letter_count.hpp"

namespace vesk {

namespace {

constexpr size_t kReadStep = size_t{1} << 20;
// At most this much is read between two checks of the bounds.
constexpr size_t kCheckStep = size_t{16} << 20;

// Inflated content up to this size is kept from the measuring pass; larger content is inflated
// a second time into a buffer of its exact size.
constexpr size_t kKeptWhileMeasuring = size_t{64} << 20;

// Descriptors handed over by hold_open_input, in the order they were given.
std::vector<std::pair<std::string, int>> g_held_inputs;

// Removes the entry it returns, so the caller owns the descriptor and must close it; -1 means that
// none is held under this exact name.
int take_held_input(const char* filename) {
  for (auto it = g_held_inputs.begin(); it != g_held_inputs.end(); ++it) {
    if (it->first == filename) {
      const int fd = it->second;
      g_held_inputs.erase(it);
      return fd;
    }
  }
  return -1;
}

bool is_gzip(const std::vector<unsigned char>& bytes) {
  return bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
}

// Records why reading must stop, if it must: more letters than allowed, or more bytes that are
// not letters than a sequence file of that many letters holds.
bool past_bounds(const LetterCount& count, long long letter_limit, InputBuffer& input) {
  if (count.letters() > letter_limit) {
    input.too_many_letters = true;
    return true;
  }
  if (count.too_many_other_bytes()) {
    input.too_many_other_bytes_line = count.line();
    return true;
  }
  return false;
}

// Content read from a pipe past this size is kept in parts of this size, joined at the end into
// one buffer of the exact size, each part freed once copied: a growing buffer would hold its old
// and its new copy at once.
constexpr size_t kPart = size_t{64} << 20;

// Joins `parts` and then `last` into `last`.
void join_parts(std::vector<std::vector<unsigned char>>& parts, std::vector<unsigned char>& last) {
  if (parts.empty()) return;
  size_t total = last.size();
  for (const std::vector<unsigned char>& part : parts) total += part.size();
  std::vector<unsigned char> whole;
  whole.reserve(total);
  for (std::vector<unsigned char>& part : parts) {
    whole.insert(whole.end(), part.begin(), part.end());
    std::vector<unsigned char>().swap(part);
  }
  whole.insert(whole.end(), last.begin(), last.end());
  last = std::move(whole);
  parts.clear();
}

// Reads until end of file; the size of a regular file is only a first guess, so files that grow
// or lie about their size (as some under /proc do) are still read completely. Plain (not
// compressed) content is counted as it arrives and reading stops once it is past its bounds.
// The memory for a regular file is reserved at once but filled (and touched) a step at a time,
// so that reading can stop before a file without letters is resident.
int read_all(int fd, long long letter_limit, InputBuffer& input) {
  std::vector<unsigned char>& bytes = input.bytes;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    try {
      bytes.reserve(static_cast<size_t>(st.st_size) + 1);
    } catch (const std::exception&) {
      // A size no reservation can satisfy (a sparse file): grow as for a pipe.
    }
  }
  std::vector<std::vector<unsigned char>> parts;
  bool compressed = false;
  size_t used = 0;
  size_t counted = 0;
  LetterCount count;
  int fault = 0;
  while (true) {
    if (used == bytes.size()) {
      const size_t room = bytes.capacity() - bytes.size();
      if (room == 0 && used >= kPart) {
        parts.push_back(std::move(bytes));
        bytes = std::vector<unsigned char>();
        bytes.reserve(kPart);
        used = counted = 0;
        continue;
      }
      bytes.resize(bytes.size() +
                   (room > 0 ? std::min(room, kCheckStep) : std::max(kReadStep, bytes.size() / 2)));
    }
    const ssize_t got = read(fd, bytes.data() + used, std::min(bytes.size() - used, kCheckStep));
    if (got < 0) {
      if (errno == EINTR) continue;
      fault = errno;
      break;
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
    if (parts.empty()) {
      if (used < 2) continue;
      compressed = bytes[0] == 0x1f && bytes[1] == 0x8b;
    }
    if (compressed) continue;
    count.add(bytes.data() + counted, used - counted);
    counted = used;
    if (past_bounds(count, letter_limit, input)) break;
  }
  bytes.resize(used);
  join_parts(parts, bytes);
  return fault;
}

bool only_zero_bytes(const unsigned char* from, const unsigned char* to) {
  return std::all_of(from, to, [](unsigned char c) { return c == 0; });
}

// Inflates every gzip member of `compressed` through a window and hands each inflated piece to
// `sink`, which returns false to stop early. Returns "" or a description of the fault.
// With `give_back`, the compressed pages already inflated go back to the system as it goes.
std::string inflate_members(const std::vector<unsigned char>& compressed,
                            const std::function<bool(const unsigned char*, size_t)>& sink,
                            bool give_back = false) {
  ConsumedBytes consumed_pages(compressed);
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return "cannot start decompression";
  std::vector<unsigned char> window(kReadStep);
  size_t consumed = 0;
  std::string fault;
  while (true) {
    const size_t in_left = compressed.size() - consumed;
    zs.next_in = const_cast<Bytef*>(compressed.data() + consumed);
    zs.avail_in = static_cast<uInt>(std::min<size_t>(in_left, UINT_MAX));
    zs.next_out = window.data();
    zs.avail_out = static_cast<uInt>(window.size());
    const uInt in_before = zs.avail_in;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    consumed += in_before - zs.avail_in;
    if (give_back) consumed_pages.passed(consumed);
    const size_t produced = window.size() - zs.avail_out;
    if (produced > 0 && !sink(window.data(), produced)) break;
    if (rc == Z_STREAM_END) {
      // Another member may follow (bgzip writes many); zero padding after the last is tolerated.
      const unsigned char* const rest = compressed.data() + consumed;
      const unsigned char* const end = compressed.data() + compressed.size();
      if (rest == end || only_zero_bytes(rest, end)) break;
      if (end - rest < 2 || rest[0] != 0x1f || rest[1] != 0x8b) {
        fault = "unexpected data after the compressed stream";
        break;
      }
      inflateReset(&zs);
      continue;
    }
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && consumed == compressed.size()) {
      fault = "truncated compressed data";
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      fault = std::string("corrupt compressed data (") + (zs.msg ? zs.msg : "zlib error") + ")";
      break;
    }
    if (consumed == compressed.size() && zs.avail_out != 0) {
      fault = "truncated compressed data";
      break;
    }
  }
  inflateEnd(&zs);
  return fault;
}

// Measures the inflated content (size and letters, stopping past the limit), keeping it when it
// is small; inflates it again into an exactly sized buffer when it was not kept.
void inflate_input(long long letter_limit, InputBuffer& input) {
  std::vector<unsigned char> plain;
  size_t total = 0;
  bool kept = true;
  LetterCount count;
  input.gzip_error = inflate_members(input.bytes, [&](const unsigned char* piece, size_t size) {
    total += size;
    if (kept && total <= kKeptWhileMeasuring) {
      plain.insert(plain.end(), piece, piece + size);
    } else if (kept) {
      kept = false;
      std::vector<unsigned char>().swap(plain);
    }
    count.add(piece, size);
    return !past_bounds(count, letter_limit, input);
  });
  if (input.too_many_letters || input.too_many_other_bytes_line) {
    input.gzip_error.clear();
    input.bytes.clear();
    return;
  }
  if (!input.gzip_error.empty() || kept) {
    input.bytes = std::move(plain);
    return;
  }
  plain.reserve(total);
  input.gzip_error = inflate_members(
      input.bytes,
      [&](const unsigned char* piece, size_t size) {
        plain.insert(plain.end(), piece, piece + size);
        return true;
      },
      true);
  input.bytes = std::move(plain);
}

}  // namespace

void ConsumedBytes::release_below(size_t i) {
  next_ = i + kStep;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<uintptr_t>(bytes_.data());
  const uintptr_t from = (begin + page - 1) / page * page;
  const uintptr_t to = (begin + i) / page * page;
  if (to > from + released_) {
    madvise(reinterpret_cast<void*>(from + released_), to - from - released_, MADV_DONTNEED);
    released_ = to - from;
  }
}

void hold_open_input(const char* filename, int fd) { g_held_inputs.emplace_back(filename, fd); }

bool is_standard_input(const char* filename) { return std::strcmp(filename, "-") == 0; }

int stat_input(const char* filename, struct stat* st) {
  return is_standard_input(filename) ? fstat(STDIN_FILENO, st) : stat(filename, st);
}

InputBuffer read_whole_input(const char* filename, long long letter_limit) {
  InputBuffer input;
  const bool standard_input = is_standard_input(filename);
  int fd = standard_input ? STDIN_FILENO : take_held_input(filename);
  if (fd < 0) fd = open(filename, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    input.error = errno;
    return input;
  }
  input.error = read_all(fd, letter_limit, input);
  if (!standard_input) close(fd);
  if (input.error || input.too_many_letters || input.too_many_other_bytes_line ||
      !is_gzip(input.bytes))
    return input;
  inflate_input(letter_limit, input);
  return input;
}

}  // namespace vesk
