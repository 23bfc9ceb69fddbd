// Placeholder until this stage is built.
#include "hits/resolve.hpp"

namespace vesk {

void ResolveTupleList(tuple_list*, const unsigned char*, int, const unsigned char*, int, feature*) {}
double segment_entropy(const unsigned char*, int) { return 0.0; }

}  // namespace vesk
