// Alignment text display of the default report format: each record drawn as blocks of at most 80
// columns (query marks, query letters, match line, text letters, text marks), gapped regions
// re-aligned by the border alignments.
#pragma once

#include "records/ma.hpp"

namespace vesk {

int display_alignment_MA(const unsigned char* query, const unsigned char* text, const MA* ma);
int digit_count(long n);

}  // namespace vesk
