// A report file is complete or absent: the -o report of a regular file is written to a temporary
// file in the same folder and moved over the (already emptied) -o file once it is whole.
#pragma once

#include <cstdio>

namespace vesk {

// Returns the report stream for the -o file `name`, open for writing on `fd` and already emptied;
// with `compress` the stream writes gzip. For a regular file with a single name the stream
// writes an unnamed file in the same folder (O_TMPFILE), which nothing can leave behind; where
// the file system refuses that, a hidden temporary file beside it, removed again on an error exit
// and on every signal whose default action ends the process. Anything else (a device, a FIFO, a
// file whose folder cannot take a new file) is written through `fd` directly. Null when no
// stream can be made.
FILE* open_report_file(int fd, const char* name, bool compress);

// Flushes the stream before it is closed (no-op when the report is direct). Returns 0 or an
// errno value.
int sync_report_file(FILE* stream);

// After the stream is closed: flushes the temporary file to disk, then links or renames it over
// the -o file. Returns 0 or an errno value (the temporary file is removed then).
int publish_report_file();

// Drops the temporary file if one is pending.
void discard_report_file();

// Tests only: false makes the next open_report_file take the hidden temporary file, as on a file
// system that refuses unnamed files.
void allow_unnamed_report_files(bool allowed);

}  // namespace vesk
