/*
 * Expands a record into explicit columns and scores a range of them. walk_record_columns drives
 * two callbacks that append to one vector, whole blocks at once and other columns singly.
 * columns_score reads the letters back through the stored positions, so it needs the stretches the
 * record was walked on.
 */
#include "output/record_columns.hpp"

#include "align/border_align.hpp"
#include "output/record_values.hpp"
#include "run/config.hpp"

namespace vesk {

std::vector<Column> record_columns(const MA* ma) {
  static const RecordMessages kMessages = {
      {"left_alignment_SG_standard_Border() 1", "left_alignment_SG_standard_Border() 2", "", ""},
      {"alignment_SG_standard_Border() 1", "alignment_SG_standard_Border() 2",
       "alignment_SG_standard_Border() 3", "alignment_SG_standard_Border()"},
      {"right_alignment_SG_standard_Border() 1", "right_alignment_SG_standard_Border() 2",
       "right_alignment_SG_standard_Border() 3", "right_alignment_SG_standard_Border()"},
  };
  std::vector<Column> columns;
  // Each column uses at least one letter, so the two lengths together bound the number of columns.
  columns.reserve(static_cast<size_t>(ma->query_right - ma->query_left + ma->text_right -
                                      ma->text_left));
  auto on_block = [&](int pq, int pt, int n) {
    for (int i = 0; i < n; ++i) columns.push_back({pq + i, pt + i});
  };
  auto on_column = [&](const BorderColumn& c) {
    switch (c.kind) {
      case ColumnKind::pair: columns.push_back({c.query_pos, c.text_pos}); break;
      // A query_gap column holds a query letter and no text letter; text_gap is the reverse.
      case ColumnKind::query_gap: columns.push_back({c.query_pos, -1}); break;
      case ColumnKind::text_gap: columns.push_back({-1, c.text_pos}); break;
    }
  };
  walk_record_columns(query_stretch(ma), text_stretch(ma), *ma, kMessages, on_block, on_column);
  return columns;
}

int columns_score(const unsigned char* query, const unsigned char* text,
                  const std::vector<Column>& columns, size_t first, size_t last) {
  long score = 0;
  for (size_t i = first; i < last; ++i) {
    const Column& c = columns[i];
    // Testing i == first before reading columns[i - 1] keeps the access inside the range. Pair,
    // gap, gap, pair costs one open and one extension, even when the gaps lie on different sides.
    if (c.is_pair())
      score += gv_matrix[query[c.query_pos]][text[c.text_pos]];
    else
      score += i == first || columns[i - 1].is_pair() ? gp_gap_open : gp_gap_extend;
  }
  return static_cast<int>(score);
}

}  // namespace vesk
