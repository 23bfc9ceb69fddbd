// Chain resolution: walks the blocks of one finished tuple list, joins them across gaps, drops or
// separates blocks by score, cuts overlaps, extends each closed chain at both ends and turns the
// chains that pass the thresholds and the entropy bound into alignment records.
#pragma once

#include <array>
#include <vector>

#include "hits/tuple.hpp"
#include "seed/feature.hpp"

namespace vesk {

// What the resolution of one list would do to state shared with the other lists of its feature,
// kept aside instead: the scores it counts for the -O limit, in order, and the pairs of blocks
// found in an impossible order (the earlier block first), as they stood when checked.
struct ResolveLog {
  std::vector<int> scores;
  std::vector<std::array<tuple, 2>> order_warnings;
};

// With a log, nothing is counted for the -O limit and nothing is written to standard error: the
// caller replays the log. Records are still created in f.
void ResolveTupleList(tuple_list* tl, const unsigned char* query, int query_length,
                      const unsigned char* text, int text_length, feature* f,
                      ResolveLog* log = nullptr);

// The warning of two blocks in an impossible order, with their display lines.
void write_order_warning(const tuple& earlier, const tuple& later);

// Trinucleotide entropy in bits of the n letters at `segment` (0 when n < 3).
double segment_entropy(const unsigned char* segment, int n);

}  // namespace vesk
