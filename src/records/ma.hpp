// Alignment records (`MA`): one local alignment of a query chunk (on the searched strand) with a
// text chunk, its anchors (owned tuples on true diagonals), bounds, scores and composition
// counters. CountMA keeps the per-feature score histogram of the -O limit.
#pragma once

#include <cstdint>

#include "records/tuple.hpp"
#include "records/feature.hpp"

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

// Where the records of one resolution come from: the scan's diagonal offset (removed from the
// anchors), the strand and the two chunks.
struct RecordOrigin {
  int diag_offset = 0;
  uint8_t reverse = 0;
  int query_chunk = 0;
  int text_chunk = 0;
};

// Where the records of one resolution go, in order: a list (head and tail) and its count.
struct RecordSink {
  MA** head = nullptr;
  MA** tail = nullptr;
  long long* count = nullptr;
  void append(MA* ma) const {
    (*tail ? (*tail)->next : *head) = ma;
    *tail = ma;
    ++*count;
  }
};

// The origin and the record list of a strand search's live resolution.
inline RecordOrigin record_origin(const feature* f) {
  return {f->diag_offset, static_cast<uint8_t>(f->reverse), f->query_chunk, f->text_chunk};
}
inline RecordSink record_sink(feature* f) {
  return {&f->MA_list, &f->MA_list_tail, &f->nb_align_detected};
}

// Builds a record from the run first..last of `tl` (pre: the tuple before first, or nullptr)
// and appends it to `out`.
void CreateMA(int query_left, int text_left, int query_right, int text_right, int left_score,
              int right_score, tuple_list* tl, tuple* pre, tuple* first, tuple* last, int score,
              double entropy, const RecordOrigin& origin, const RecordSink& out);

// The -O limit counts candidate scores by class: class 0 holds the scores <= 0, class b > 0 the
// scores of b significant bits, whose ceiling is the largest score of the class.
int score_class(int score);
inline int class_ceiling(int number) {
  return number == 0 ? 0 : static_cast<int>((int64_t{1} << number) - 1);
}
// Whether one more score of class `number`, counted after `count` others of its class, raises a
// threshold standing at `threshold` (to the class ceiling).
bool raises_threshold(long long count, int number, int threshold);

// Records one candidate score for the -O limit; may raise f->ungapped_score_threshold.
void CountMA(feature* f, int score);

// Releases the record and its anchors.
void release_MA(MA* ma);

// A copy of the record with anchors of its own, outside any list.
MA* clone_MA(const MA* ma);

}  // namespace vesk
