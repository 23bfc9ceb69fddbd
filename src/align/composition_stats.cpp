// Placeholder until this stage is built.
#include "align/composition_stats.hpp"

namespace vesk {

void alignment_stats_MA(const unsigned char*, const unsigned char*, MA*, feature*) {}

}  // namespace vesk
