// Low-complexity filter: drops records at or below the chunk's score threshold and records whose
// trinucleotide entropy is below -e; sets the composition counters, entropy and mutual
// information of every record it keeps.
#pragma once

#include "hits/ma.hpp"
#include "seed/feature.hpp"

namespace vesk {

void Filter_MAList(feature* f, const unsigned char* query, const unsigned char* text_data,
                   const int* text_chunkstart);
int Filter_MA(feature* f, MA* ma, const unsigned char* query, const unsigned char* text);
double trinucleotide_entropy(const int table[64]);
double trinucleotide_mutual_info(int** table);

}  // namespace vesk
