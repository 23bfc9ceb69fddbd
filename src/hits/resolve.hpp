// Chain resolution: walks the blocks of one finished tuple list, joins them across gaps, drops or
// separates blocks by score, cuts overlaps, extends each closed chain at both ends and turns the
// chains that pass the thresholds and the entropy bound into alignment records.
#pragma once

#include <array>
#include <vector>

#include "align/dp_area.hpp"
#include "records/ma.hpp"
#include "records/tuple.hpp"
#include "records/feature.hpp"

namespace vesk {

// What the resolution of one list would do to state shared with the other lists of its feature,
// kept aside instead: the scores it counts for the -O limit, in order, and the pairs of blocks
// found in an impossible order (the earlier block first), as they stood when checked.
struct ResolveLog {
  std::vector<int> scores;
  std::vector<std::array<tuple, 2>> order_warnings;
};

// The first gap alignment the resolution of a list runs, computed ahead of it: the arguments of
// the alignment and its value. The resolution takes the value for an alignment with exactly these
// arguments and runs every other one itself.
struct BridgeAhead {
  int query_end = 0, query_gap = 0, text_end = 0, text_gap = 0, limit = 0;
  int value = 0;
};

// Everything the resolution of a list reads or writes beyond the list and the two sequences.
// A live resolution counts its scores into `live` for the -O limit and reads its threshold as
// it moves; a speculative one (live == nullptr) reads `fixed_threshold` and keeps its counts and
// warnings in `log` for the caller to replay. Records go to `records` either way.
struct ResolveContext {
  RecordOrigin origin;
  DpArea* dp = nullptr;  // dynamic-programming rows of the calling thread
  feature* live = nullptr;
  int fixed_threshold = 0;
  ResolveLog* log = nullptr;
  RecordSink records;
  const BridgeAhead* ahead = nullptr;  // the list's first gap alignment, when computed ahead

  int threshold() const { return live ? live->ungapped_score_threshold : fixed_threshold; }
};

// The live context of a feature: its record origin, DP buffer, threshold and record list.
ResolveContext resolve_context(feature* f);

void ResolveTupleList(tuple_list* tl, const unsigned char* query, int query_length,
                      const unsigned char* text, int text_length, const ResolveContext& context);
// The live resolution of a feature's list.
inline void ResolveTupleList(tuple_list* tl, const unsigned char* query, int query_length,
                             const unsigned char* text, int text_length, feature* f) {
  ResolveTupleList(tl, query, query_length, text, text_length, resolve_context(f));
}

// Computes ahead, side by side, the first gap alignment of each of lists[0 .. n-1] (all of one
// feature, not yet resolved) where its arguments are fixed by the list as it stands: that of
// the list's first block of positive score with the block after it. Sets have[i] and ahead[i]
// for the lists whose alignment was computed.
void bridges_ahead(tuple_list* const* lists, int n, const unsigned char* query, const unsigned char* text,
                   int diag_offset, BridgeAhead* ahead, bool* have);

// The warning of two blocks in an impossible order, with their display lines.
void write_order_warning(const tuple& earlier, const tuple& later);

// Trinucleotide entropy in bits of the n letters at `segment` (0 when n < 3).
double segment_entropy(const unsigned char* segment, int n);

}  // namespace vesk
