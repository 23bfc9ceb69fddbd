// Standard descriptors at start-up: a run started with standard input, output or error closed
// would give those numbers to the first files it opens, and write messages into its report.
#pragma once

namespace vesk {

// Opens the null device on each of descriptors 0, 1 and 2 that is closed. Call it before any
// file is opened.
void open_null_on_closed_std_descriptors();

// True when descriptor `fd` (0, 1 or 2) was closed at start-up: a report meant for a closed
// standard output is still a report that could not be written.
bool std_descriptor_was_closed(int fd);

}  // namespace vesk
