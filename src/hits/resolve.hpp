// Chain resolution: walks the blocks of one finished tuple list, joins them across gaps, drops or
// separates blocks by score, cuts overlaps, extends each closed chain at both ends and turns the
// chains that pass the thresholds and the entropy bound into alignment records.
#pragma once

#include "hits/tuple.hpp"
#include "seed/feature.hpp"

namespace vesk {

void ResolveTupleList(tuple_list* tl, const unsigned char* query, int query_length,
                      const unsigned char* text, int text_length, feature* f);

// Trinucleotide entropy in bits of the n letters at `segment` (0 when n < 3).
double segment_entropy(const unsigned char* segment, int n);

}  // namespace vesk
