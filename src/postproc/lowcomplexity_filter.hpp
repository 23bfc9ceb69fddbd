// Low-complexity filter: drops records at or below the chunk's score threshold and records whose
// trinucleotide entropy is below -e; sets the composition counters, entropy and mutual
// information of every record it keeps.
#pragma once

#include "records/feature.hpp"
#include "records/ma.hpp"
#include "sequence/seqset.hpp"

namespace vesk {

// Filters the strand's records against its query chunk (f->query_data) and the text set whose
// chunks they were found in.
void Filter_MAList(feature* f, const SeqSet& text_set);
int Filter_MA(feature* f, MA* ma, const unsigned char* query, const unsigned char* text);
double trinucleotide_entropy(const int table[64]);
double trinucleotide_mutual_info(int** table);

}  // namespace vesk
