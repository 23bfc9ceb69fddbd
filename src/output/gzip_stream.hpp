// Compressed report stream: a stdio stream whose bytes are deflated into gzip format (RFC 1952,
// through zlib) and written to a descriptor, so that every printf of the report writers works
// unchanged. The gzip header carries no time or name: the same report gives the same bytes.
#pragma once

#include <cstdio>

namespace vesk {

// A write-only stream on `fd`; closing it finishes the gzip member and, when `owns_fd`, closes
// `fd`. A failed write sets the stream's error flag with errno, as for a plain stream. Null when
// zlib cannot start.
FILE* open_gzip_stream(int fd, bool owns_fd);

}  // namespace vesk
