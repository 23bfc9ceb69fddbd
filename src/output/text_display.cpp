// Placeholder until this stage is built.
#include "output/text_display.hpp"

namespace vesk {

int display_alignment_MA(const unsigned char*, const unsigned char*, const MA*) { return 0; }
int digit_count(long) { return 1; }

}  // namespace vesk
