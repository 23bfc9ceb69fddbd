// Cost forecast: the seed hits a whole run will make, estimated before the search from the letter
// composition of both files, the seed patterns and the chunk lengths, under the model that letters
// are drawn independently with the files' frequencies (the expectation of the per-strand count
// that the work bound predicts from the index, without repeats).
#pragma once

#include <string>
#include <vector>

namespace vesk {

struct ForecastInput {
  double first_freq[4] = {0.25, 0.25, 0.25, 0.25};   // A, C, G, T frequencies of the first file
  double second_freq[4] = {0.25, 0.25, 0.25, 0.25};  // and of the second
  std::vector<long long> first_chunks;   // lengths of the indexed chunks
  std::vector<long long> second_chunks;  // lengths of the scanned chunks
  bool self = false;                     // one file compared with itself: each pair counts once
  bool forward = true;                   // the strands scanned
  bool reverse = true;
  long long max_occurrences = 0;         // occurrences followed per seed key (0: all)
};

// Expected seed hits of the run over all seeds and strands, under the work bound's limits. Patterns use '#' or '1' for a match,
// '@', 'T', 'X' or 'x' for a match or transition, anything else for a joker. Near the point
// where the work bound cuts a scan, the model cannot tell whether it will: the count is then
// the uncut one and *near_cut (when given) is set.
double forecast_seed_hits(const std::vector<std::string>& patterns, const ForecastInput& in,
                          bool* near_cut = nullptr);

}  // namespace vesk
