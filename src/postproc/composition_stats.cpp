#include "postproc/composition_stats.hpp"

#include <cstdint>

#include "align/border_align.hpp"
#include "sequence/codes.hpp"

namespace vesk {

namespace {

// A trinucleotide window in compact form: the top six bits stay set until three letters have
// been fed since the last reset; the low six bits then hold the code of the last three.
class TriWindow {
 public:
  void reset() { value_ = kEmpty; }
  void feed(unsigned char code) { value_ = (value_ * 4u + gv_code_base[code]) & kMask; }
  bool complete() const { return (value_ & kTop) == 0; }
  int code() const { return static_cast<int>(value_); }

 private:
  static constexpr uint32_t kEmpty = 0xFC000000u;
  static constexpr uint32_t kMask = 0xFC00003Fu;
  static constexpr uint32_t kTop = 0xFC000000u;
  uint32_t value_ = kEmpty;
};

struct Windows {
  TriWindow query, text, match;
};

// Letters are equal when they name the same base, case ignored and U read as T.
int fold(unsigned char code) {
  const int x = code % 16;
  return x == 7 ? 3 : x;
}

void count_pair(unsigned char q, int pq, unsigned char t, int pt, Windows& w, MA* ma, feature* f) {
  if (fold(q) == fold(t)) {
    w.match.feed(q);
    if (w.match.complete()) ++f->match_trinucleotides[w.match.code()];
  } else {
    ++ma->query_triplet_mutations[pq % 3];
    ++ma->text_triplet_mutations[pt % 3];
    w.match.reset();
    if ((fold(q) ^ fold(t)) == 2)
      ++ma->transitions;
    else
      ++ma->transversions;
  }
  w.query.feed(q);
  if (w.query.complete()) ++f->query_trinucleotides[w.query.code()];
  w.text.feed(t);
  if (w.text.complete()) ++f->text_trinucleotides[w.text.code()];
  // A window ending in AAA (code 0) never enters the pair table.
  if (w.query.complete() && w.text.complete() && w.query.code() != 0 && w.text.code() != 0)
    ++f->trinucleotide_pairs[w.query.code()][w.text.code()];
}

// A gap column breaks runs of matches; the window of the side holding the letter is not fed, so
// the letters on both sides of a gap count as neighbours.
void count_gap(const BorderColumn& c, Windows& w, MA* ma) {
  const bool opens = c.code == 3 || c.code == 4;
  w.match.reset();
  ++ma->gaps;
  if (c.kind == ColumnKind::query_gap) {
    ++ma->query_gaps;
    if (opens) ++ma->query_gap_opens;
  } else {
    ++ma->text_gaps;
    if (opens) ++ma->text_gap_opens;
  }
}

void tuple_stats(const unsigned char* query, int pq, const unsigned char* text, int pt, int n,
                 Windows& w, MA* ma, feature* f) {
  for (int i = 0; i < n; ++i) count_pair(query[pq + i], pq + i, text[pt + i], pt + i, w, ma, f);
}

const RecordMessages kStatsMessages = {
    {"left_alignment_SG_stats_Border() 1", "left_alignment_SG_stats_Border() 2", "", ""},
    {"alignment_SG_stats_Border() 1", "alignment_SG_stats_Border() 2",
     "alignment_SG_stats_Border() 3", "alignment_SG_stats_Border()"},
    {"right_alignment_SG_stats_Border() 1", "right_alignment_SG_stats_Border() 2",
     "right_alignment_SG_stats_Border() 3", "right_alignment_SG_stats_Border()"},
};

}  // namespace

void alignment_stats_MA(const unsigned char* query, const unsigned char* text, MA* ma, feature* f) {
  Windows w;
  auto on_block = [&](int pq, int pt, int n) { tuple_stats(query, pq, text, pt, n, w, ma, f); };
  auto on_column = [&](const BorderColumn& c) {
    if (c.kind == ColumnKind::pair)
      count_pair(c.query_code, c.query_pos, c.text_code, c.text_pos, w, ma, f);
    else
      count_gap(c, w, ma);
  };
  walk_record_columns(query, text, *ma, kStatsMessages, on_block, on_column);
}

}  // namespace vesk
