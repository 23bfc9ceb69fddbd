// Composition statistics of one alignment record: walks its columns (blocks read directly, gapped
// regions through the border alignments) and counts mismatches by codon position, transitions,
// transversions, gaps and openings, and the trinucleotide tables of the feature.
#pragma once

#include "records/ma.hpp"
#include "records/feature.hpp"

namespace vesk {

void alignment_stats_MA(const unsigned char* query, const unsigned char* text, MA* ma, feature* f);

}  // namespace vesk
