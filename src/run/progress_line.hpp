// The labelled progress line of --progress, written on standard error in place of the dots:
// the chunks being searched, the letters scanned, the time elapsed and an estimate of the time
// left. On a terminal the line is redrawn in place; otherwise a plain line is written every few
// seconds, so that a cluster log shows how far a run got. Strand threads report to one shared
// state (atomic counters); the line itself is written under the standard error lock.
#pragma once

#include <string>
#include <vector>

namespace vesk {

// What one line shows. Chunk numbers count from 1; `first_chunk` to `last_chunk` are the
// chunks started and not finished (equal when one is searched).
struct ProgressFigures {
  int first_chunk = 0;
  int last_chunk = 0;
  int chunks = 0;           // chunks of the first file
  double scanned = 0;       // letters scanned so far, over every strand and chunk
  double total = 0;         // letters the whole search scans
  double elapsed = 0;       // seconds since the search started
  double done = 0;          // share of the work done, 0 to 1 (chunks weighted by their size)
  bool finished = false;    // the closing line
  int limit_raises = 0;     // times the -O limit raised a score threshold
  int limit_threshold = 0;  // the highest threshold it set
};

// The text of one line, without line end.
std::string progress_line(const ProgressFigures& figures);

// Starts the state of a search over the chunks of the first file (every chunk, or only the one
// selected with -S); `terminal` chooses redrawing in place over plain lines.
void start_progress_line(int nbchunks, const std::vector<int>& chunksize, bool terminal);

// A strand reached `position` of the `length` letters it scans in chunk `query_chunk`;
// `reported` holds the letters this strand has already reported and is advanced here.
void advance_progress_line(long position, long length, int query_chunk, long long& reported);

// The -O limit raised a strand's score threshold to `threshold`; the closing line says so.
void note_score_limit(int threshold);

// The figures of the state now.
ProgressFigures progress_figures();

// Writes the closing line (and ends the line on a terminal) once the search is over.
void finish_progress_line();

// Forgets the state, for another run in the same process.
void reset_progress_line();

}  // namespace vesk
