#include "align/border_align.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "align/scoring.hpp"
#include "run/messages.hpp"

namespace vesk {

namespace border_testing {
TableHook table_hook = nullptr;
}

namespace {

enum Table { kMt = 1, kIn = 2 };

// Column codes by kind and by the table the trace moves into.
int pair_code(int into) { return into == kMt ? 1 : 2; }
int gap_code(ColumnKind kind, int into) {
  if (kind == ColumnKind::query_gap) return into == kMt ? 3 : 5;
  return into == kMt ? 4 : 6;
}
ColumnKind kind_of_code(int code) {
  if (code == 1 || code == 2) return ColumnKind::pair;
  if (code == 3 || code == 5) return ColumnKind::query_gap;
  return ColumnKind::text_gap;
}

// Both dynamic-programming tables of one region, indexed by cell (x1, x2): the numbers of query
// and text letters consumed from the side where the recurrence starts (the anchor for the left
// variant, the region's left end otherwise). Cells are stored by row min(x1, x2) and band
// position o + delta + 1, o being the offset xT - xS of the longer stretch T over the shorter S.
// The scores are the run's, read once when the tables are built.
class BorderTables {
 public:
  BorderTables(BorderVariant variant, const unsigned char* query, int qpos, int len1,
               const unsigned char* text, int tpos, int len2)
      : sc_(run_scoring()),
        variant_(variant),
        query_(query),
        text_(text),
        qpos_(qpos),
        tpos_(tpos),
        len1_(len1),
        len2_(len2),
        s_is_query_(len1 < len2),
        ls_(std::min(len1, len2)),
        lt_(std::max(len1, len2)),
        low_(-(sc_.delta + 1)) {
    const int diff = lt_ - ls_;
    // The caller keeps the end cell of a border region within delta + 1 of its diagonal; should
    // it not, the band is widened just enough to hold the end cell rather than read past it.
    high_ = variant == BorderVariant::between ? diff + sc_.delta + 1 : std::max(sc_.delta + 1, diff);
    width_ = high_ - low_ + 1;
    const size_t cells = static_cast<size_t>(ls_ + 1) * static_cast<size_t>(width_);
    try {
      mt_.assign(cells, NEG);
      in_.assign(cells, NEG);
    } catch (const std::bad_alloc&) {
      allocation_error("itable", "int_directtable()");
    }
    fill();
    if (border_testing::table_hook)
      border_testing::table_hook(mt_.data(), in_.data(), ls_ + 1, width_);
  }

  int len1() const { return len1_; }
  int len2() const { return len2_; }
  int low() const { return low_; }
  int high() const { return high_; }
  const Scoring& scoring() const { return sc_; }

  // Chunk position of the x-th letter (1-based, in reading order) of each stretch.
  int query_pos(int x1) const {
    return variant_ == BorderVariant::left ? qpos_ + len1_ - x1 : qpos_ + x1 - 1;
  }
  int text_pos(int x2) const {
    return variant_ == BorderVariant::left ? tpos_ + len2_ - x2 : tpos_ + x2 - 1;
  }
  unsigned char query_code(int x1) const { return query_[query_pos(x1)]; }
  unsigned char text_code(int x2) const { return text_[text_pos(x2)]; }

  int offset(int x1, int x2) const { return s_is_query_ ? x2 - x1 : x1 - x2; }

  // Value of a cell, NEG outside the region or the band.
  int value(int table, int x1, int x2) const {
    if (x1 < 0 || x2 < 0 || x1 > len1_ || x2 > len2_) return NEG;
    const int o = offset(x1, x2);
    if (o < low_ || o > high_) return NEG;
    const size_t i = index(std::min(x1, x2), o);
    return table == kMt ? mt_[i] : in_[i];
  }

  // One letter less of T / of S from (x1, x2).
  void minus_t(int& x1, int& x2) const { (s_is_query_ ? x2 : x1) -= 1; }
  void minus_s(int& x1, int& x2) const { (s_is_query_ ? x1 : x2) -= 1; }
  ColumnKind t_kind() const { return s_is_query_ ? ColumnKind::text_gap : ColumnKind::query_gap; }
  ColumnKind s_kind() const { return s_is_query_ ? ColumnKind::query_gap : ColumnKind::text_gap; }

 private:
  size_t index(int row, int o) const {
    return static_cast<size_t>(row) * static_cast<size_t>(width_) + static_cast<size_t>(o - low_);
  }
  void cell_of(int row, int o, int& x1, int& x2) const {
    const int xs = o >= 0 ? row : row - o;
    const int xt = o >= 0 ? row + o : row;
    x1 = s_is_query_ ? xs : xt;
    x2 = s_is_query_ ? xt : xs;
  }

  int pair_score(int x1, int x2) const {
    const unsigned char* a = query_ + query_pos(x1);
    const unsigned char* b = text_ + text_pos(x2);
    // In a self comparison a letter is never aligned with itself.
    if (a == b) return NEG;
    return sc_.pair(*a, *b);
  }

  void compute(int row, int o) {
    int x1, x2;
    cell_of(row, o, x1, x2);
    const size_t i = index(row, o);
    mt_[i] = pair_score(x1, x2) + std::max(value(kMt, x1 - 1, x2 - 1), value(kIn, x1 - 1, x2 - 1));
    const int ext = sc_.gap_extend + std::max(value(kIn, x1 - 1, x2), value(kIn, x1, x2 - 1));
    const int open = sc_.gap_open + std::max(value(kMt, x1 - 1, x2), value(kMt, x1, x2 - 1));
    in_[i] = std::max(ext, open);
  }

  void fill() {
    for (int o = low_; o <= high_; ++o) {
      const int x = o >= 0 ? o : -o;
      if ((o >= 0 && x > lt_) || (o < 0 && x > ls_)) continue;
      const size_t i = index(0, o);
      mt_[i] = o == 0 ? 0 : NEG;
      in_[i] = o == 0 ? NEG : sc_.gap_open + (x - 1) * sc_.gap_extend;
    }
    // Row by row; inside a row from the diagonal outwards, so that the same-row predecessor of
    // each cell (one step nearer offset 0) is already known.
    for (int row = 1; row <= ls_; ++row) {
      compute(row, 0);
      for (int o = 1; o <= high_ && row + o <= lt_; ++o) compute(row, o);
      for (int o = -1; o >= low_ && row - o <= ls_; --o) compute(row, o);
    }
  }

  const Scoring sc_;
  BorderVariant variant_;
  const unsigned char* query_;
  const unsigned char* text_;
  int qpos_, tpos_, len1_, len2_;
  bool s_is_query_;
  int ls_, lt_;
  int low_, high_ = 0, width_ = 0;
  std::vector<int> mt_, in_;
};

// One trace step from (x1, x2) in `table` (both coordinates >= 1): the column it yields and the
// cell and table it moves to. Returns 0 when no predecessor explains the value (1 or 2 is then
// the number of the warning to write).
struct Step {
  ColumnKind kind;
  int x1, x2;  // letters held: the x1-th query and/or x2-th text letter
  int into;
  int code;
};

int trace_step(const BorderTables& t, int& x1, int& x2, int& table, Step& step) {
  const int cur = t.value(table, x1, x2);
  if (table == kMt) {
    const int s = t.scoring().pair(t.query_code(x1), t.text_code(x2));
    int into;
    if (t.value(kMt, x1 - 1, x2 - 1) + s == cur) into = kMt;
    else if (t.value(kIn, x1 - 1, x2 - 1) + s == cur) into = kIn;
    else return 1;
    step = {ColumnKind::pair, x1, x2, into, pair_code(into)};
    --x1;
    --x2;
    table = into;
    return 0;
  }
  const int o = t.offset(x1, x2);
  const bool t_ok = o - 1 >= t.low();
  const bool s_ok = o + 1 <= t.high();
  int px1 = x1, px2 = x2, sx1 = x1, sx2 = x2;
  t.minus_t(px1, px2);
  t.minus_s(sx1, sx2);
  struct Test { bool ok; int pred_table; int gap; bool from_t; };
  const int G = t.scoring().gap_open, E = t.scoring().gap_extend;
  const Test tests[4] = {{t_ok, kMt, G, true}, {s_ok, kMt, G, false}, {t_ok, kIn, E, true}, {s_ok, kIn, E, false}};
  for (const Test& test : tests) {
    if (!test.ok) continue;
    const int nx1 = test.from_t ? px1 : sx1;
    const int nx2 = test.from_t ? px2 : sx2;
    if (test.gap + t.value(test.pred_table, nx1, nx2) != cur) continue;
    const ColumnKind kind = test.from_t ? t.t_kind() : t.s_kind();
    step = {kind, x1, x2, test.pred_table, gap_code(kind, test.pred_table)};
    x1 = nx1;
    x2 = nx2;
    table = test.pred_table;
    return 0;
  }
  return 2;
}

BorderColumn make_column(const BorderTables& t, ColumnKind kind, int x1, int x2, int code) {
  BorderColumn c{kind, -1, -1, 0, 0, code};
  if (kind != ColumnKind::text_gap) {
    c.query_pos = t.query_pos(x1);
    c.query_code = t.query_code(x1);
  }
  if (kind != ColumnKind::query_gap) {
    c.text_pos = t.text_pos(x2);
    c.text_code = t.text_code(x2);
  }
  return c;
}

// Left variant: the trace runs from the region's left end towards the anchor, so its columns come
// out in order and need no code array.
void trace_left(const BorderTables& t, const BorderMessages& messages, ColumnSink sink) {
  int x1 = t.len1(), x2 = t.len2();
  if (x1 >= 1 && x2 >= 1) {
    // The region always begins with the pair of its two leftmost letters. The trace goes on in
    // the table that explains that pair's value, so the columns score what the region's best
    // path through this pair scores.
    const int into = t.value(kMt, x1 - 1, x2 - 1) >= t.value(kIn, x1 - 1, x2 - 1) ? kMt : kIn;
    sink(make_column(t, ColumnKind::pair, x1, x2, pair_code(into)));
    --x1;
    --x2;
    int cur_table = into;
    while (x1 >= 1 && x2 >= 1) {
      Step step;
      const int failed = trace_step(t, x1, x2, cur_table, step);
      if (failed) {
        // The stored values make this impossible; the letters not yet shown close the region
        // as one gap run so that no letter is lost.
        warning(failed == 1 ? messages.warning1 : messages.warning2);
        break;
      }
      sink(make_column(t, step.kind, step.x1, step.x2, step.code));
    }
  }
  // Letters left next to the anchor: one gap run whose opening is its rightmost column.
  const int remaining = x1 + x2;
  int emitted = 0;
  for (; x1 >= 1; --x1) {
    const bool last = ++emitted == remaining;
    sink(make_column(t, ColumnKind::query_gap, x1, 0, last ? 3 : 5));
  }
  for (; x2 >= 1; --x2) {
    const bool last = ++emitted == remaining;
    sink(make_column(t, ColumnKind::text_gap, 0, x2, last ? 4 : 6));
  }
}

// Between and right variants: the trace runs from the region's right end back to its start; the
// codes are stored and then read from the region's first column to its last.
void trace_forward(const BorderTables& t, const BorderMessages& messages, ColumnSink sink) {
  const int len1 = t.len1(), len2 = t.len2();
  std::vector<int> bk;
  try {
    bk.reserve(static_cast<size_t>(len1) + static_cast<size_t>(len2) + 1);
  } catch (const std::bad_alloc&) {
    allocation_error("bk", messages.bk_function);
  }
  int x1 = len1, x2 = len2;
  int table = t.value(kMt, x1, x2) >= t.value(kIn, x1, x2) ? kMt : kIn;
  bk.push_back(table);
  while (x1 >= 1 && x2 >= 1) {
    Step step;
    const int failed = trace_step(t, x1, x2, table, step);
    if (failed) {
      // Impossible on tables filled by the recurrence; the letters not yet traced open the
      // region as one gap run so that no letter is lost.
      warning(failed == 1 ? messages.warning1 : messages.warning2);
      break;
    }
    bk.push_back(step.code);
  }
  // Letters left at the region's start: one gap run whose opening is its leftmost column.
  for (int i = x2; i >= 1; --i) bk.push_back(i == 1 && x1 == 0 ? 4 : 6);
  for (int i = x1; i >= 1; --i) bk.push_back(i == 1 ? 3 : 5);

  int i1 = 0, i2 = 0;
  for (size_t k = bk.size() - 1; k >= 1 && (i1 < len1 || i2 < len2); --k) {
    const int code = bk[k];
    if (code < 1 || code > 6) {
      warning(messages.warning3);
      continue;
    }
    const ColumnKind kind = kind_of_code(code);
    const int x1 = kind == ColumnKind::text_gap ? 0 : ++i1;
    const int x2 = kind == ColumnKind::query_gap ? 0 : ++i2;
    sink(make_column(t, kind, x1, x2, code));
  }
}

}  // namespace

void trace_border(BorderVariant variant, const unsigned char* query, int qpos, int len1,
                  const unsigned char* text, int tpos, int len2, const BorderMessages& messages,
                  ColumnSink sink) {
  len1 = std::max(len1, 0);
  len2 = std::max(len2, 0);
  if (len1 == 0 && len2 == 0) return;
  const BorderTables tables(variant, query, qpos, len1, text, tpos, len2);
  if (variant == BorderVariant::left)
    trace_left(tables, messages, sink);
  else
    trace_forward(tables, messages, sink);
}

}  // namespace vesk
