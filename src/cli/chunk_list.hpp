// The chunk list: each input file's chunks with their letter counts as the search counts them,
// and the search space the statistics would use, as tab-separated lines on the report stream.
// Lets workflows split a run per chunk and fix its search space without counting letters again.
#pragma once

namespace vesk {

// Writes the list for the sequence sets read by the driver; returns the exit status (0).
int list_chunks();

}  // namespace vesk
