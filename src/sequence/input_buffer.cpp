/*
 * Reads a whole input into memory and, when it begins with the two gzip magic bytes, replaces the
 * bytes by their inflated form. A descriptor handed over earlier under the same name is taken from
 * the shared list first; otherwise the name is opened. Failures come back in the result, as an
 * errno or as a text, so the caller must look at both. The list has no lock, so handing over and
 * reading belong on one thread.
 */
#include "sequence/input_buffer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

namespace vesk {

namespace {

constexpr size_t kReadStep = size_t{1} << 20;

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

// Reads until end of file; the size of a regular file is only a first guess, so files that grow
// or lie about their size (as some under /proc do) are still read completely.
int read_all(int fd, std::vector<unsigned char>& bytes) {
  struct stat st;
  size_t capacity = kReadStep;
  // The extra byte leaves room for the read that reports end of file: a 100-byte file gets 101
  // bytes, so the second read returns 0 without growing the buffer.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    capacity = static_cast<size_t>(st.st_size) + 1;
  bytes.resize(capacity);
  size_t used = 0;
  while (true) {
    // A read of length 0 would return 0 and pass for end of file, so there must be free room
    // before each call.
    if (used == bytes.size()) bytes.resize(bytes.size() + std::max(kReadStep, bytes.size() / 2));
    const ssize_t got = read(fd, bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  bytes.resize(used);
  return 0;
}

bool only_zero_bytes(const unsigned char* from, const unsigned char* to) {
  return std::all_of(from, to, [](unsigned char c) { return c == 0; });
}

}  // namespace

std::string inflate_gzip(const std::vector<unsigned char>& compressed, std::vector<unsigned char>& out) {
  z_stream zs{};
  // 15 asks for the largest window, 32 KiB, and adding 16 makes zlib accept only gzip headers and
  // check their trailers.
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return "cannot start decompression";
  out.assign(std::max<size_t>(compressed.size() * 4, kReadStep), 0);
  size_t produced = 0;
  size_t consumed = 0;
  std::string fault;
  while (true) {
    const size_t in_left = compressed.size() - consumed;
    // Doubling can move the buffer, which is why next_out is set again from `produced` on every
    // round.
    if (out.size() - produced < kReadStep) out.resize(out.size() * 2);
    zs.next_in = const_cast<Bytef*>(compressed.data() + consumed);
    // zlib counts in unsigned int, so larger buffers are passed in slices; the differences after
    // the call tell how far each slice got.
    zs.avail_in = static_cast<uInt>(std::min<size_t>(in_left, UINT_MAX));
    zs.next_out = out.data() + produced;
    zs.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - produced, UINT_MAX));
    const uInt in_before = zs.avail_in, out_before = zs.avail_out;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    consumed += in_before - zs.avail_in;
    produced += out_before - zs.avail_out;
    if (rc == Z_STREAM_END) {
      // Another member may follow (bgzip writes many); zero padding after the last is tolerated.
      const unsigned char* const rest = compressed.data() + consumed;
      const unsigned char* const end = compressed.data() + compressed.size();
      if (rest == end || only_zero_bytes(rest, end)) break;
      if (end - rest < 2 || rest[0] != 0x1f || rest[1] != 0x8b) {
        fault = "unexpected data after the compressed stream";
        break;
      }
      // Makes the same stream ready for the next member's header; input and output positions carry
      // on, so members are joined in `out`.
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
    // With input used up and output room left, inflate has nothing more to deliver, and a complete
    // member would have ended with Z_STREAM_END. If the output was full instead, another round
    // fetches what is pending.
    if (consumed == compressed.size() && zs.avail_out != 0) {
      fault = "truncated compressed data";
      break;
    }
  }
  inflateEnd(&zs);
  // Done on a fault too, so `out` then holds what was inflated before it.
  out.resize(produced);
  return fault;
}

void hold_open_input(const char* filename, int fd) { g_held_inputs.emplace_back(filename, fd); }

// Compares device and inode, so another path to the same pipe matches too; once a read has taken
// the descriptor, it no longer counts.
bool holds_open_input(unsigned long device, unsigned long inode) {
  for (const auto& [name, fd] : g_held_inputs) {
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode) return true;
  }
  return false;
}

InputBuffer read_whole_input(const char* filename) {
  InputBuffer input;
  int fd = take_held_input(filename);
  if (fd < 0) fd = open(filename, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    input.error = errno;
    return input;
  }
  input.error = read_all(fd, input.bytes);
  close(fd);
  if (input.error || !is_gzip(input.bytes)) return input;
  std::vector<unsigned char> plain;
  input.gzip_error = inflate_gzip(input.bytes, plain);
  input.bytes = std::move(plain);
  return input;
}

}  // namespace vesk
