// Alignment records (`MA`): one local alignment of a query chunk (on the searched strand) with a
// text chunk, its anchors (owned tuples on true diagonals), bounds, scores and composition
// counters. CountMA keeps the per-feature score histogram of the -O limit.
#pragma once

#include <cstdint>

#include "hits/tuple.hpp"
#include "seed/feature.hpp"

namespace vesk {

struct MA {
  MA* next;
  tuple* tuples;
  int query_left;
  int text_left;
  int query_right;
  int text_right;
  int left_score;
  int right_score;
  int score;
  float entropy;
  float mutual_info;
  int query_triplet_mutations[3];
  int transitions;
  int transversions;
  int gaps;
  int query_gaps;
  int text_gaps;
  int query_gap_opens;
  int text_gap_opens;
  int text_triplet_mutations[3];
  int query_chunk;
  int text_chunk;
  uint8_t reverse;
};

// Builds a record from the run first..last of `tl` (pre: the tuple before first, or nullptr)
// and appends it to f->MA_list.
void CreateMA(int query_left, int text_left, int query_right, int text_right, int left_score,
              int right_score, tuple_list* tl, tuple* pre, tuple* first, tuple* last, int score,
              double entropy, feature* f);

// Records one candidate score for the -O limit; may raise f->ungapped_score_threshold.
void CountMA(feature* f, int score);

// Releases the record and its anchors.
void release_MA(MA* ma);

}  // namespace vesk
