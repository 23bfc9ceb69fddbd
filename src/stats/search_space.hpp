// The lengths behind the E-values and score thresholds of a first-file chunk: m, the length of
// the first sequence (the chunk when one chunk is selected, else the whole first file), and n,
// the length of the second file. A fixed search space replaces the product m x n, so that a run
// split into single-chunk runs scores every alignment as the whole run does.
#pragma once

namespace vesk {

struct StatisticsLengths {
  double m;  // first length; with a fixed search space, that space divided by n
  long long n;  // letters of the second file
};

// m and n for the records and thresholds of first-file chunk `query_chunk`. With a fixed space
// equal to the whole run's m x n the two values are those of the whole run, bit for bit, so the
// E-values and thresholds are computed by the same operations in the same order.
StatisticsLengths statistics_lengths(int query_chunk);

// The product the statistics use for a run over every chunk of the first file.
double run_search_space();

}  // namespace vesk
