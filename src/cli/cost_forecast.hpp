// The cost warning before the search: forecasts the seed hits of the whole run from the letter
// composition, the seeds and the chunk lengths, and when they pass kCostlyHits writes one warning
// with the estimate, a rough CPU time and the preset that would cut it most, with its factor.
#pragma once

namespace vesk {

// Seed hits above which a run is announced as costly: well above any pair of bacterial genomes.
inline constexpr double kCostlyHits = 3e9;

// Reads the run state once the composition is known; the indexed chunks are [first, end).
void warn_if_costly(int first, int end);

}  // namespace vesk
