// A report file is complete or absent: the -o report of a regular file is written to a temporary
// file in the same folder and renamed over the (already emptied) -o file once it is whole.
#pragma once

#include <cstdio>

namespace vesk {

// Returns the report stream for the -o file `name`, open for writing on `fd` and already emptied.
// For a regular file with a single name the stream writes a temporary file beside it, removed
// again on an error exit, SIGINT, SIGTERM or SIGHUP; anything else (a device, a FIFO, a file
// whose folder cannot take a new file) is written through `fd` directly. Null when no stream can
// be made.
FILE* open_report_file(int fd, const char* name);

// Flushes the temporary file to disk before it is closed (no-op when the report is direct).
// Returns 0 or an errno value.
int sync_report_file(FILE* stream);

// After the stream is closed: renames the temporary file over the -o file. Returns 0 or an errno
// value (the temporary file is removed then).
int publish_report_file();

// Removes the temporary file if one is pending. Async-signal-safe.
void discard_report_file();

}  // namespace vesk
