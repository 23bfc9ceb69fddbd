#include "hits/resolve.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "align/band_lanes.hpp"
#include "align/xdrop.hpp"
#include "run/config.hpp"
#include "run/messages.hpp"
#include "records/ma.hpp"
#include "seed/motifs.hpp"
#include "sequence/codes.hpp"

namespace vesk {

double segment_entropy(const unsigned char* segment, int n) {
  if (n < 3) return 0.0;
  int counts[64] = {};
  for (int p = 0; p + 2 < n; ++p) {
    const int code = (gv_code_base[segment[p] & 31] << 4) | (gv_code_base[segment[p + 1] & 31] << 2) |
                     gv_code_base[segment[p + 2] & 31];
    ++counts[code];
  }
  const double total = n - 2;
  double sum = 0.0;
  for (int c : counts) {
    if (c == 0) continue;
    const double f = c / total;
    sum -= f * std::log(f);
  }
  return sum / std::log(2.0);
}

namespace {

void print_tuple(const tuple& t) {
  std::fprintf(stderr,
               "\t tuple : [(TBL:%9ld,TEL:%9ld),(TBR:%9ld,TBL:%9ld)] \t diag : %9ld \t size : %9ld \n",
               static_cast<long>(t.text_end - t.diag - t.size), static_cast<long>(t.text_end - t.diag),
               static_cast<long>(t.text_end - t.size), static_cast<long>(t.text_end),
               static_cast<long>(t.diag), static_cast<long>(t.size));
}

}  // namespace

void write_order_warning(const tuple& earlier, const tuple& later) {
  {
    std::lock_guard<std::mutex> lock(stderr_mutex());
    warning_locked("negative gap size in RESOLVE_OVERLAPS");
    print_tuple(earlier);
    print_tuple(later);
  }
  std::fflush(nullptr);
}

namespace {

// Sum of the pair scores of a block, whose query positions are its text positions less its
// diagonal plus diag_offset.
int block_score_of(const tuple* t, const unsigned char* query, const unsigned char* text, int diag_offset) {
  const int text_start = t->text_end - t->size;
  const unsigned char* q = query + (text_start - t->diag + diag_offset);
  const unsigned char* x = text + text_start;
  int sum = 0;
  for (int k = 0; k < t->size; ++k) sum += gv_matrix[q[k]][x[k]];
  return sum;
}

// One walk over one tuple list. Block geometry is read through the scan's diagonal offset; the
// walk state (first, cur, prev and the chain scores) lives in the members.
class ChainResolver {
 public:
  ChainResolver(tuple_list* tl, const unsigned char* query, int query_length,
                const unsigned char* text, int text_length, const ResolveContext& context)
      : ctx_(context), tl_(tl), query_(query), qlen_(query_length), text_(text), tlen_(text_length),
        off_(context.origin.diag_offset), rho_(gv_rho), window_(gv_hit_window), xdrop_(gp_xdrop) {}

  void run() {
    while (walk()) {
    }
  }

 private:
  int text_end(const tuple* t) const { return t->text_end; }
  int text_start(const tuple* t) const { return t->text_end - t->size; }
  int query_end(const tuple* t) const { return t->text_end - t->diag + off_; }
  int query_start(const tuple* t) const { return query_end(t) - t->size; }
  int text_gap(const tuple* a, const tuple* b) const { return text_start(b) - text_end(a); }
  int query_gap(const tuple* a, const tuple* b) const { return query_start(b) - query_end(a); }
  bool within_rho(const tuple* a, const tuple* b) const {
    return query_gap(a, b) <= rho_ && text_gap(a, b) <= rho_;
  }
  int threshold() const { return ctx_.threshold(); }

  int block_score(const tuple* t) const { return block_score_of(t, query_, text_, off_); }

  // Score of joining the end of a to the start of b; overlapping blocks are charged by formula.
  int bridge(const tuple* a, const tuple* b, int limit) const {
    const int tg = text_gap(a, b);
    const int qg = query_gap(a, b);
    if (tg < 0 || qg < 0) {
      // In 64 bits: gaps between far-apart blocks would overflow; NEG already means "never".
      const long long v = static_cast<long long>(std::min(tg, qg)) * gv_max_abs_score + gp_gap_open +
                          std::llabs(static_cast<long long>(qg) - tg) * gp_gap_extend;
      return v < NEG ? NEG : static_cast<int>(v);
    }
    if (const BridgeAhead* b = ctx_.ahead; b && b->query_end == query_end(a) && b->query_gap == qg &&
                                           b->text_end == text_end(a) && b->text_gap == tg && b->limit == limit)
      return b->value;
    const int64_t width = std::llabs(static_cast<long long>(tg) - qg) + 2LL * gv_delta + 3;
    return alignment_Xdrop(query_, query_end(a), qg, text_, text_end(a), tg, limit, ctx_.dp->rows(width));
  }

  // Both neighbours lose at least the smallest seed span at their junction; the display
  // re-aligns the stretch later.
  void overlap_cut(tuple* a, tuple* b) const {
    if (!(query_start(b) < query_end(a) || text_start(b) < text_end(a))) return;
    const int ov = std::max(query_end(a) - query_start(b), text_end(a) - text_start(b));
    const int cut = std::max(ov, gv_min_span);
    b->size = std::max(0, b->size - cut);
    const int old_start = text_start(a);
    a->size -= cut;
    a->text_end -= cut;
    if (a->size < 0) {
      a->text_end = old_start;
      a->size = 0;
    }
  }

  bool order_ok(const tuple* a, const tuple* b) const {
    return !(text_end(b) < text_start(a) || query_end(b) < query_start(a));
  }

  void order_warning(const tuple* a, const tuple* b) const {
    if (ctx_.log) {
      ctx_.log->order_warnings.push_back({*a, *b});
    } else {
      write_order_warning(*a, *b);
    }
  }

  // A failed check of cur before `other` (its successor or a later block): drop the smaller of
  // cur and its successor when cur has a predecessor, else the successor.
  void repair_after_cur(const tuple* other) {
    if (prev_ && cur_->size <= other->size) {
      prev_->next = cur_->next;
      release_tuple(cur_);
    } else {
      tuple* succ = cur_->next;
      cur_->next = succ->next;
      release_tuple(succ);
    }
  }

  // Releases the tuples from `from` up to (not including) `to`.
  static void release_between(tuple* from, const tuple* to) {
    while (from != to) {
      tuple* next = from->next;
      release_tuple(from);
      from = next;
    }
  }

  void discard(tuple* pre, tuple* first, tuple* last) {
    tuple** link = pre ? &pre->next : &tl_->tuples;
    *link = last->next;
    last->next = nullptr;
    release_tuple_chain(first);
  }

  void emit(tuple* pre, tuple* first, tuple* last, int core);

  // One pass of the walk from the list head. Returns true when an order check failed and the
  // walk must start again with what is left of the list.
  bool walk();

  // The steps of a walk. The chain runs first..cur (prev before cur, cs its score, cs0 the score
  // up to prev); nx is the block after cur, un its score. Each step either takes nx (the walk
  // goes on), finds two blocks in an impossible order (the walk restarts), or leaves nx to the
  // next step.
  enum class Step { Taken, NotTaken, Restart };
  // Drops the leading blocks of no positive score and starts a chain at the head; false when
  // the list is empty.
  bool start_at_head();
  // nx (or a stronger block within rho beyond it, better reached from cur directly) extends the
  // chain when the join scores above both parts.
  Step join_next(tuple* nx, int un);
  tuple* stronger_block_ahead(tuple* nx, int un, int g) const;
  // nx replaces cur at the end of the chain when joining it to prev scores at least as much.
  Step replace_last(tuple* nx, int un);
  // nx is skipped and the chain goes on with the block after it.
  Step skip_next(tuple* nx);
  // nx stands alone (or goes) beside a stronger chain, or the chain is closed and nx starts the
  // next one.
  Step leave_next(tuple* nx, int un);
  // b becomes the end of the chain, which now scores `score`.
  void append(tuple* b, int score) {
    prev_ = cur_;
    cs0_ = cs_;
    cs_ = score;
    cur_ = b;
  }

  const ResolveContext& ctx_;
  tuple_list* tl_;
  const unsigned char* query_;
  int qlen_;
  const unsigned char* text_;
  int tlen_;
  int off_, rho_, window_, xdrop_;

  tuple* first_ = nullptr;
  tuple* cur_ = nullptr;
  tuple* prev_ = nullptr;
  int cs_ = 0;
  int cs0_ = 0;
};

void ChainResolver::emit(tuple* pre, tuple* first, tuple* last, int core) {
  const int qs = query_start(first), ts = text_start(first);
  const int qe = query_end(last), te = text_end(last);
  const int W = window_;
  const int left_q = std::max(0, std::min(qs, W));
  const int left_t = std::max(0, std::min(ts, W));
  const int right_q = std::min(std::max(qlen_ - qe, 0), W);
  const int right_t = std::min(std::max(tlen_ - te, 0), W);
  const bool far = qs >= W && ts >= W && qlen_ - qe >= W && tlen_ - te >= W;

  int l = 0, r = 0;
  int qs2 = qs, ts2 = ts, qe2 = qe, te2 = te;
  auto banded = [&] {
    l = 0;
    r = 0;
    qs2 = qs;
    ts2 = ts;
    qe2 = qe;
    te2 = te;
    int* const work = ctx_.dp->rows(2LL * gv_delta + 3);
    left_alignment_Xdrop(query_, qs, left_q, text_, ts, left_t, xdrop_, &l, &qs2, &ts2, work);
    right_alignment_Xdrop(query_, qe, right_q, text_, te, right_t, xdrop_, &r, &qe2, &te2, work);
  };
  if (far) {
    // Cheap ungapped measure first; only chains that pass get the banded extension.
    left_alignment_jump(query_, qs, left_q, text_, ts, left_t, xdrop_, &l, &qs2, &ts2, tlen_);
    right_alignment_jump(query_, qe, right_q, text_, te, right_t, xdrop_, &r, &qe2, &te2);
  } else {
    banded();
  }

  const int total = l + core + r;
  if (ctx_.live) {
    CountMA(ctx_.live, total);
  } else {
    ctx_.log->scores.push_back(total);
  }
  if (total <= threshold()) return discard(pre, first, last);
  const double e1 = segment_entropy(query_ + qs2, qe2 - qs2);
  if (e1 <= gp_entropy) return discard(pre, first, last);
  const double e2 = segment_entropy(text_ + ts2, te2 - ts2);
  if (e2 <= gp_entropy) return discard(pre, first, last);

  if (far) banded();
  CreateMA(qs2, ts2, qe2, te2, l, r, tl_, pre, first, last, l + core + r, std::min(e1, e2),
           ctx_.origin, ctx_.records);
}

bool ChainResolver::start_at_head() {
  int score = 0;
  while (tl_->tuples && (score = block_score(tl_->tuples)) <= 0) {
    tuple* t = tl_->tuples;
    tl_->tuples = t->next;
    release_tuple(t);
  }
  if (!tl_->tuples) return false;
  first_ = cur_ = tl_->tuples;
  cs_ = score;
  prev_ = nullptr;
  cs0_ = 0;
  return true;
}

bool ChainResolver::walk() {
  if (!start_at_head()) return false;
  while (tuple* nx = cur_->next) {
    const int un = block_score(nx);
    Step step = join_next(nx, un);
    if (step == Step::NotTaken) step = replace_last(nx, un);
    if (step == Step::NotTaken) step = skip_next(nx);
    if (step == Step::NotTaken) step = leave_next(nx, un);
    if (step == Step::Restart) return true;
  }
  emit(nullptr, first_, cur_, cs_);
  return false;
}

ChainResolver::Step ChainResolver::join_next(tuple* nx, int un) {
  const int g = bridge(cur_, nx, xdrop_ + un);
  const int joined = cs_ + un + g;
  if (joined <= std::max(cs_, un)) return Step::NotTaken;
  if (tuple* target = stronger_block_ahead(nx, un, g)) {
    if (!order_ok(cur_, target)) {
      order_warning(cur_, target);
      repair_after_cur(target);
      return Step::Restart;
    }
    overlap_cut(cur_, target);
    release_between(nx, target);
    cur_->next = target;
    return Step::Taken;
  }
  if (!order_ok(cur_, nx)) {
    order_warning(cur_, nx);
    repair_after_cur(nx);
    return Step::Restart;
  }
  overlap_cut(cur_, nx);
  append(nx, joined);
  return Step::Taken;
}

tuple* ChainResolver::stronger_block_ahead(tuple* nx, int un, int g) const {
  for (tuple* v = nx->next; v && within_rho(cur_, v); v = v->next) {
    const int uv = block_score(v);
    if (uv <= un) continue;
    const int a = uv + bridge(cur_, v, xdrop_ + uv);
    if (a <= 0) continue;
    const int b = uv + un + g + bridge(nx, v, xdrop_ + uv);
    if (a > b) return v;
  }
  return nullptr;
}

ChainResolver::Step ChainResolver::replace_last(tuple* nx, int un) {
  if (!prev_ || !within_rho(prev_, nx)) return Step::NotTaken;
  const int j1 = cs0_ + un + bridge(prev_, nx, xdrop_ + un);
  if (j1 < std::max(cs_, un)) return Step::NotTaken;
  if (!order_ok(prev_, nx)) {
    order_warning(prev_, nx);
    prev_->next = cur_->next;
    release_tuple(cur_);
    return Step::Restart;
  }
  overlap_cut(prev_, nx);
  prev_->next = nx;
  release_tuple(cur_);
  cs_ = j1;
  cur_ = nx;
  return Step::Taken;
}

ChainResolver::Step ChainResolver::skip_next(tuple* nx) {
  tuple* v = nx->next;
  if (!v || !within_rho(cur_, v)) return Step::NotTaken;
  const int uv = block_score(v);
  const int j2 = cs_ + uv + bridge(cur_, v, xdrop_ + uv);
  if (j2 < std::max(cs_, uv)) return Step::NotTaken;
  if (!order_ok(cur_, v)) {
    order_warning(cur_, v);
    repair_after_cur(v);
    return Step::Restart;
  }
  overlap_cut(cur_, v);
  cur_->next = v;
  release_tuple(nx);
  append(v, j2);
  return Step::Taken;
}

ChainResolver::Step ChainResolver::leave_next(tuple* nx, int un) {
  if (cs_ > un) {
    // nx does not fit the stronger chain: it stands alone or goes.
    if (un <= threshold()) {
      cur_->next = nx->next;
      release_tuple(nx);
    } else {
      emit(cur_, nx, nx, un);
    }
    return Step::Taken;
  }
  // The chain is closed; a new one starts at nx.
  if (cs_ <= threshold()) {
    discard(nullptr, first_, cur_);
  } else {
    emit(nullptr, first_, cur_, cs_);
  }
  first_ = cur_ = nx;
  cs_ = un;
  prev_ = nullptr;
  cs0_ = 0;
  return Step::Taken;
}

}  // namespace

ResolveContext resolve_context(feature* f) {
  ResolveContext c;
  c.origin = record_origin(f);
  // The rows come with the strand's first resolution: strand states that never resolve a chain
  // (a run with fewer chunks than workers) hold none.
  if (!f->dp_area) {
    f->dp_area = new (std::nothrow) DpArea;
    if (!f->dp_area) allocation_error("the dynamic-programming rows of a strand", "resolve_context()");
  }
  c.dp = f->dp_area;
  c.live = f;
  c.records = record_sink(f);
  return c;
}

void bridges_ahead(tuple_list* const* lists, int n, const unsigned char* query, const unsigned char* text,
                   int diag_offset, BridgeAhead* ahead, bool* have) {
  // The walk starts at the first block of positive score and first tries to join the next one.
  constexpr int kMost = 256;
  GapBand bands[kMost];
  int list_of[kMost];
  int values[kMost];
  bool done[kMost];
  int m = 0;
  const auto flush = [&] {
    if (m == 0) return;
    alignment_Xdrop_lanes(bands, m, values, done);
    for (int k = 0; k < m; ++k) {
      ahead[list_of[k]].value = values[k];
      have[list_of[k]] = done[k];
    }
    m = 0;
  };
  for (int i = 0; i < n; ++i) {
    have[i] = false;
    const tuple* a = lists[i]->tuples;
    while (a && block_score_of(a, query, text, diag_offset) <= 0) a = a->next;
    if (!a || !a->next) continue;
    const tuple* b = a->next;
    BridgeAhead& x = ahead[i];
    x.text_end = a->text_end;
    x.query_end = a->text_end - a->diag + diag_offset;
    x.text_gap = b->text_end - b->size - x.text_end;
    x.query_gap = b->text_end - b->size - b->diag + diag_offset - x.query_end;
    if (x.text_gap < 0 || x.query_gap < 0) continue;  // charged by formula, not aligned
    x.limit = gp_xdrop + block_score_of(b, query, text, diag_offset);
    bands[m] = GapBand{query, x.query_end, x.query_gap, text, x.text_end, x.text_gap, x.limit};
    list_of[m] = i;
    if (++m == kMost) flush();
  }
  flush();
}

void ResolveTupleList(tuple_list* tl, const unsigned char* query, int query_length,
                      const unsigned char* text, int text_length, const ResolveContext& context) {
  ChainResolver(tl, query, query_length, text, text_length, context).run();
}

}  // namespace vesk
