/*
 * Both functions read the set totals at call time, and a positive gp_search_space overrides the
 * product in each.
 */
#include "stats/search_space.hpp"

#include <cstddef>

#include "run/config.hpp"
#include "sequence/seqset.hpp"

namespace vesk {

StatisticsLengths statistics_lengths(int query_chunk) {
  const SeqSet& first = gv_seqset[0];
  const long long n = gv_seqset[1].datasize;
  // Dividing by n lets m * n restore the fixed space: 1e12 with n = 1e6 gives m = 1e6.
  if (gp_search_space > 0) return {gp_search_space / static_cast<double>(n), n};
  const long long m =
      gp_selected_chunk != 0 ? first.chunksize[static_cast<size_t>(query_chunk)] : first.datasize;
  return {static_cast<double>(m), n};
}

double run_search_space() {
  if (gp_search_space > 0) return gp_search_space;
  // Converting before multiplying avoids 64-bit overflow, as 2^32 by 2^32 letters would cause.
  return static_cast<double>(gv_seqset[0].datasize) * static_cast<double>(gv_seqset[1].datasize);
}

}  // namespace vesk
