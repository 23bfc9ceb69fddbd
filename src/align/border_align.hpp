// Border alignments: the gapped regions of a record (left of its first block, between two blocks,
// right of its last block) aligned again inside a band of diagonals, with affine gaps and a single
// gap state, and traced back into alignment columns. Every consumer that needs the exact columns
// of a record (composition counts, text display, PSL blocks) goes through this one
// implementation, so they all see the same columns for the same region.
#pragma once

#include <type_traits>

#include "records/ma.hpp"

namespace vesk {

enum class ColumnKind : unsigned char {
  pair,       // a query letter against a text letter
  query_gap,  // a query letter against a gap
  text_gap,   // a gap against a text letter
};

// One alignment column. Positions are chunk positions (stretch offset + index in the stretch);
// the position and code of a side without a letter are -1 and 0.
struct BorderColumn {
  ColumnKind kind;
  int query_pos;
  int text_pos;
  unsigned char query_code;
  unsigned char text_code;
  // 1/2: pair whose trace moves into the match/gap table; 3/4: query-letter/text-letter gap
  // column that opens its gap run; 5/6: query-letter/text-letter gap column that continues it.
  int code;
};

// Texts a consumer's messages carry: the three trace warnings (warning3 unused by the left
// variant) and the function named when the trace code array cannot be allocated.
struct BorderMessages {
  const char* warning1;
  const char* warning2;
  const char* warning3;
  const char* bk_function;
};

// Non-owning reference to a per-column action.
class ColumnSink {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, ColumnSink>)
  ColumnSink(F& f)  // NOLINT: implicit by design
      : ctx_(static_cast<const void*>(&f)), call_(&invoke<F>) {}
  void operator()(const BorderColumn& c) const { call_(ctx_, c); }

 private:
  template <class F>
  static void invoke(const void* ctx, const BorderColumn& c) {
    (*static_cast<F*>(const_cast<void*>(ctx)))(c);
  }
  const void* ctx_;
  void (*call_)(const void*, const BorderColumn&);
};

enum class BorderVariant { left, between, right };

// Aligns query[qpos, qpos + len1) with text[tpos, tpos + len2) by the given variant and hands
// each column, left to right, to `sink`. The left variant's anchor is on the right of both
// stretches, the right variant's on their left; the between variant has both ends fixed.
void trace_border(BorderVariant variant, const unsigned char* query, int qpos, int len1,
                  const unsigned char* text, int tpos, int len2, const BorderMessages& messages,
                  ColumnSink sink);

template <class F>
void left_alignment_SG_trace_Border(const unsigned char* query, int qpos, int len1,
                                    const unsigned char* text, int tpos, int len2,
                                    const BorderMessages& messages, F&& consumer) {
  trace_border(BorderVariant::left, query, qpos, len1, text, tpos, len2, messages,
               ColumnSink(consumer));
}

template <class F>
void alignment_SG_trace_Border(const unsigned char* query, int qpos, int len1,
                               const unsigned char* text, int tpos, int len2,
                               const BorderMessages& messages, F&& consumer) {
  trace_border(BorderVariant::between, query, qpos, len1, text, tpos, len2, messages,
               ColumnSink(consumer));
}

template <class F>
void right_alignment_SG_trace_Border(const unsigned char* query, int qpos, int len1,
                                     const unsigned char* text, int tpos, int len2,
                                     const BorderMessages& messages, F&& consumer) {
  trace_border(BorderVariant::right, query, qpos, len1, text, tpos, len2, messages,
               ColumnSink(consumer));
}

// The messages of one consumer, per variant.
struct RecordMessages {
  BorderMessages left;
  BorderMessages between;
  BorderMessages right;
};

// Walks every column of a record from its left ends to its right ends: the left border region
// (when both of its stretches hold letters), each block, the region between each block and the
// next (always, also when empty), and the right border region (when both stretches hold
// letters). Blocks go to on_block(query start, text start, size), region columns to on_column.
template <class OnBlock, class OnColumn>
void walk_record_columns(const unsigned char* query, const unsigned char* text, const MA& ma,
                         const RecordMessages& messages, OnBlock&& on_block,
                         OnColumn&& on_column) {
  const tuple* first = ma.tuples;
  if (!first) return;
  const int qs = first->text_end - first->diag - first->size;
  const int ts = first->text_end - first->size;
  if (qs - ma.query_left > 0 && ts - ma.text_left > 0)
    left_alignment_SG_trace_Border(query, ma.query_left, qs - ma.query_left, text, ma.text_left,
                                   ts - ma.text_left, messages.left, on_column);
  const tuple* t = first;
  for (; t; t = t->next) {
    const int te = t->text_end;
    const int qe = te - t->diag;
    on_block(qe - t->size, te - t->size, t->size);
    if (!t->next) break;
    const tuple* u = t->next;
    const int uq = u->text_end - u->diag - u->size;
    const int ut = u->text_end - u->size;
    alignment_SG_trace_Border(query, qe, uq - qe, text, te, ut - te, messages.between, on_column);
  }
  const int qe = t->text_end - t->diag;
  const int te = t->text_end;
  if (ma.query_right - qe > 0 && ma.text_right - te > 0)
    right_alignment_SG_trace_Border(query, qe, ma.query_right - qe, text, te, ma.text_right - te,
                                    messages.right, on_column);
}

namespace border_testing {
// Called once the tables of a region are filled and before they are traced (tests use it to
// disturb a value). Tables are row-major: rows 0..min(len1, len2), `width` band positions each,
// band position = offset + delta + 1.
using TableHook = void (*)(int* mt, int* in, int rows, int width);
extern TableHook table_hook;
}  // namespace border_testing

}  // namespace vesk
