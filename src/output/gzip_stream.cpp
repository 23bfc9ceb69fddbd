#include "output/gzip_stream.hpp"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <new>

namespace vesk {

namespace {

struct GzipSink {
  z_stream zs{};
  int fd = -1;
  bool owns_fd = false;
  unsigned char out[1 << 16];
};

// Writes all of `size` bytes to the descriptor; false (errno set) on failure.
bool write_all(int fd, const unsigned char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t done = write(fd, bytes, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

// Deflates the pending input with `flush` and writes what comes out; false (errno set) on a
// write error. Z_NO_FLUSH ends when all input is taken, Z_FINISH when the member is complete.
bool deflate_into_fd(GzipSink& sink, int flush) {
  while (true) {
    sink.zs.next_out = sink.out;
    sink.zs.avail_out = sizeof sink.out;
    const int rc = deflate(&sink.zs, flush);
    if (rc == Z_STREAM_ERROR) {
      errno = EIO;
      return false;
    }
    if (!write_all(sink.fd, sink.out, sizeof sink.out - sink.zs.avail_out)) return false;
    if (flush == Z_FINISH ? rc == Z_STREAM_END : sink.zs.avail_out != 0) return true;
  }
}

ssize_t gzip_write(void* cookie, const char* bytes, size_t size) {
  GzipSink& sink = *static_cast<GzipSink*>(cookie);
  sink.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
  sink.zs.avail_in = static_cast<uInt>(size);  // stdio hands over at most its buffer
  if (!deflate_into_fd(sink, Z_NO_FLUSH)) return -1;
  return static_cast<ssize_t>(size);
}

int gzip_close(void* cookie) {
  GzipSink* const sink = static_cast<GzipSink*>(cookie);
  sink->zs.avail_in = 0;
  int failure = deflate_into_fd(*sink, Z_FINISH) ? 0 : errno;
  deflateEnd(&sink->zs);
  if (sink->owns_fd && close(sink->fd) != 0 && !failure) failure = errno;
  delete sink;
  if (!failure) return 0;
  errno = failure;
  return EOF;
}

}  // namespace

FILE* open_gzip_stream(int fd, bool owns_fd) {
  GzipSink* const sink = new (std::nothrow) GzipSink;
  if (!sink) return nullptr;
  sink->fd = fd;
  sink->owns_fd = owns_fd;
  // 15 + 16: a gzip wrapper around the deflate data; level 6 as gzip's own default.
  if (deflateInit2(&sink->zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    delete sink;
    return nullptr;
  }
  const cookie_io_functions_t functions{nullptr, gzip_write, nullptr, gzip_close};
  FILE* const stream = fopencookie(sink, "w", functions);
  if (!stream) {
    deflateEnd(&sink->zs);
    delete sink;
  }
  return stream;
}

}  // namespace vesk
