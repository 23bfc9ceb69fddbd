// Placeholder until this stage is built.
#include "output/psl_blocks.hpp"

namespace vesk {

int alignment_PSL_MA(const unsigned char*, const unsigned char*, const MA*, int) { return 0; }

}  // namespace vesk
