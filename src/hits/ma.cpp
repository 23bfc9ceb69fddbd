// Placeholder until this stage is built.
#include "hits/ma.hpp"

namespace vesk {

void CreateMA(int, int, int, int, int, int, tuple_list*, tuple*, tuple*, tuple*, int, double, feature*) {}
void CountMA(feature*, int) {}
void release_MA(MA* ma) { delete ma; }

}  // namespace vesk
