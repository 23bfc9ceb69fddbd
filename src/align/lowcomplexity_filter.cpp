// Placeholder until this stage is built.
#include "align/lowcomplexity_filter.hpp"

namespace vesk {

void Filter_MAList(feature*, const unsigned char*, const unsigned char*, const int*) {}
int Filter_MA(feature*, MA*, const unsigned char*, const unsigned char*) { return 0; }
double trinucleotide_entropy(const int*) { return 0.0; }
double trinucleotide_mutual_info(int**) { return 0.0; }

}  // namespace vesk
