// Placeholder until this stage is built.
#include "seed/motifs.hpp"

namespace vesk {

int gv_seed_weight[32];
int gv_seed_span[32];
int gv_min_span = 12;
void init_default_motifs() {}
void InitMotifs() {}

}  // namespace vesk
