// Alignment columns of a record, from its left ends to its right ends in search orientation (the
// first-file chunk on the searched strand), blocks read directly and gapped regions through the
// border alignments, and the score those columns add up to.
#pragma once

#include <vector>

#include "records/ma.hpp"

namespace vesk {

// One alignment column: the chunk positions of the letters it holds, -1 on the side of a gap.
struct Column {
  int query_pos;
  int text_pos;
  bool is_pair() const { return query_pos >= 0 && text_pos >= 0; }
};

std::vector<Column> record_columns(const MA* ma);

// Score of columns [first, last) of a record's stretches: matrix values of the letter pairs, the
// gap-open cost on a gap column after a pair (or first) and the extension cost on the others, as
// the single gap state of the extension scores them.
int columns_score(const unsigned char* query, const unsigned char* text,
                  const std::vector<Column>& columns, size_t first, size_t last);

}  // namespace vesk
