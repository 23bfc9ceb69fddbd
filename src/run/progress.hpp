// Progress on standard error: the dots written while the text is scanned (a table of dots per
// first-file chunk, or a full line for the one selected chunk) and the texts of the three
// post-processing steps, written once every strand of the selected chunk has reached them.
#pragma once

#include <vector>


namespace vesk {

// Dots to write per first-file chunk when every chunk is searched.
std::vector<int> ComputeDotsTable(int nbchunks, const std::vector<int>& chunksize);
extern std::vector<int> dots;

// Called by the hit scan as it advances: position reached, length scanned, the first-file chunk
// searched and the count of dots the calling strand has written so far (advanced here).
void dot_writer(long position, long length, int chunk, long long& dots_printed);

// Builds the dots table of a run from the first file's chunks (and, with --progress, the state
// of the labelled progress line that replaces the dots and the step texts).
void start_progress(int nbchunks, const std::vector<int>& chunksize);

// Called once every chunk has been searched: closes the labelled progress line, if any.
void end_progress();

// Forgets the counts and the dots table, for another run in the same process.
void reset_progress();

// The post-processing steps of a strand. With -S, each has a start and an end text, written
// once every strand of the chunk has reached that point.
enum class ProgressStep { grouping, filtering, sorting };
void progress_point(ProgressStep step, bool end);

// Runs a strand's step between its two progress points.
template <class Body>
void progress_step(ProgressStep step, Body body) {
  progress_point(step, false);
  body();
  progress_point(step, true);
}

}  // namespace vesk
