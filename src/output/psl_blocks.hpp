// PSL block lists: blockCount, blockSizes, qStarts and tStarts of one record, computed by walking
// its columns (gapped regions re-aligned by the border alignments) and streamed to the report.
#pragma once

#include "records/ma.hpp"

namespace vesk {

// selector: 1 qStarts, 2 tStarts, 3 blockSizes, 4 blockCount.
int alignment_PSL_MA(const unsigned char* query, const unsigned char* text, const MA* ma,
                     int selector);

}  // namespace vesk
