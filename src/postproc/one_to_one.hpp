// One-to-one set of a final alignment list: a set in which every letter of either file lies in
// at most one alignment. Alignments are taken greedily by score (ties: list order); one that
// meets letters already taken is cut at them, each untouched stretch of its columns is trimmed to
// its best-scoring part (which starts and ends with a letter pair), rescored and counted again,
// and goes back into the queue if it still passes the search's E-value and entropy cuts.
// Pieces are new records with anchors of their own; what is not kept is released.
#pragma once

#include <vector>

#include "output/record_columns.hpp"
#include "records/feature.hpp"
#include "records/ma.hpp"

namespace vesk {

// `records` in list order; returns the kept records in list order (a piece takes its parent's
// place, pieces of one parent in order along the second file). `scratch` lends its composition
// tables to the rescoring of pieces.
std::vector<MA*> one_to_one_set(const std::vector<MA*>& records, feature* scratch);

// The record made of columns [first, last) of `columns`, the columns of `ma` (first and last - 1 letter pairs):
// bounds, anchors on its true diagonals and the score of those columns. Counters and entropy are
// left to the low-complexity filter.
MA* piece_of(const MA* ma, const std::vector<Column>& columns, size_t first, size_t last);

}  // namespace vesk
