#include "hits/scan.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <new>
#include <thread>

#include "run/config.hpp"
#include "run/progress.hpp"
#include "run/messages.hpp"
#include "run/thread_budget.hpp"
#include "hits/resolve.hpp"
#include "hits/resolve_batch.hpp"
#include "hits/hit_pipeline.hpp"
#include "hits/scan_core.hpp"
#include "hits/scan_detail.hpp"
#include "hits/tuple_slots.hpp"
#include "hits/work_bound.hpp"
#include "seed/key_index.hpp"
#include "seed/motifs.hpp"
#include "seed/window_keys.hpp"

namespace vesk {

using namespace scan_core;

int* gv_delta_shift = nullptr;
TupleListHook gv_tuple_list_hook = nullptr;
bool scan_detail::force_plain_candidate_search = false;
int scan_detail::pipeline_workers = -1;
int scan_detail::pipeline_segment = 0;
long scan_detail::pipeline_hit_cap = 1L << 22;
long long scan_detail::pipeline_divergence_at = -1;
bool scan_detail::wide_position_table = false;

// Diagonal tables of the scan. They belong to a feature and are kept from scan to scan (growing
// when a larger query needs more slots), so that neither text chunks nor query chunks reallocate
// them; each scan starts from a full reset and each text chunk clears the slots it touched.
// Most hits only record that their diagonal holds no tuple: a bit per slot, in a table small
// enough to stay in the cache, says so, and the tuples themselves are looked up in a small map.
struct ScanTables {
  PositionTable last_pos;  // last_tuple_pos_with_diag
  TupleSlots tuples;         // last_tuple_ptr_with_diag
  std::vector<int> touched;  // last_chunk_diag_used
  int touched_count = 0;
  // Tables of the hit pipeline's workers (see HitPipeline), kept from scan to scan.
  std::vector<std::unique_ptr<LargeTable<int>>> worker_pos;

  tuple* tuple_at(size_t slot) const { return tuples.at(slot); }
  void set_tuple(size_t slot, tuple* t) {
    if (!tuples.set(slot, t)) allocation_error("last_tuple_ptr_with_diag", "errmessage()");
  }
  void clear_tuple(size_t slot) { tuples.clear(slot); }
};

namespace {

constexpr int kHandOffPeriod = 32768;
constexpr int kTouchedSize = 16384;
constexpr int kYoungListBudget = 5;

int delta_shift_built_for = -1;

// Lists taken off the feature's chain, in chain order, and the number of tuples they hold.
struct ListChain {
  std::vector<tuple_list*> lists;
  int64_t tuples = 0;
  void push(tuple_list* tl) {
    tl->next = nullptr;
    try {
      lists.push_back(tl);
    } catch (const std::exception&) {
      allocation_error("_tl_tmp", "CreateTupleList()");
    }
  }
};

void resolve_chain(const ListChain& chain, const unsigned char* query, int query_length,
                   const unsigned char* text, int text_length, feature* f, ResolveDoor* door = nullptr) {
  if (!chain.lists.empty())
    resolve_batch(chain.lists, chain.tuples, query, query_length, text, text_length, f, door);
}

bool all_tuples_end_before(const tuple_list* tl, int limit) {
  for (const tuple* t = tl->tuples; t; t = t->next)
    if (t->text_end >= limit) return false;
  return true;
}

// Of the lists of a chain (in chain order, the tail left out: it may still grow), those that can
// no longer grow: every block ends more than W positions before scan position p0. The walk stops
// at the fifth list that may still grow. Calls taken(list) or kept(list) for each list walked, in
// order, and returns how many it walked.
template <class Taken, class Kept>
size_t select_finished(tuple_list* const* lists, size_t n, int p0, Taken taken, Kept kept) {
  const int limit = p0 - gv_hit_window;
  int budget = kYoungListBudget;
  for (size_t i = 0; i < n; ++i) {
    // Lists and their first tuples are requested ahead instead of one pointer at a time.
    if (i + 8 < n) __builtin_prefetch(lists[i + 8]);
    if (i + 4 < n) __builtin_prefetch(lists[i + 4]->tuples);
    tuple_list* const cur = lists[i];
    if (all_tuples_end_before(cur, limit)) {
      taken(cur);
    } else {
      kept(cur);
      if (--budget == 0) return i + 1;
    }
  }
  return n;
}

int64_t count_tuples(const tuple_list* tl) {
  int64_t n = 0;
  for (const tuple* t = tl->tuples; t; t = t->next) ++n;
  return n;
}

// Takes off the feature's chain the lists select_finished picks among its non-empty lists. (The
// scan itself uses ScanSession::take_finished, the same selection over its own record of the
// chain, which also clears the pointer slots of the lists it takes.)
ListChain take_finished_lists(feature* f, int p0) {
  std::vector<tuple_list*> lists, picked;
  try {
    for (tuple_list* cur = f->tuple_lists; cur && cur != f->tuple_lists_tail; cur = cur->next)
      if (cur->tuples) lists.push_back(cur);
    select_finished(lists.data(), lists.size(), p0, [&](tuple_list* tl) { picked.push_back(tl); },
                    [](tuple_list*) {});
  } catch (const std::exception&) {
    allocation_error("_tl_tmp", "CreateTupleList()");
  }
  ListChain taken;
  size_t k = 0;
  tuple_list* prev = nullptr;
  for (tuple_list* cur = f->tuple_lists; cur && k < picked.size();) {
    tuple_list* const next = cur->next;
    if (cur == picked[k]) {
      (prev ? prev->next : f->tuple_lists) = next;
      ++k;
      taken.tuples += count_tuples(cur);
      taken.push(cur);
    } else {
      prev = cur;
    }
    cur = next;
  }
  return taken;
}

// Joins the feature's extension thread; with a door, this thread first works on the batch that
// thread is resolving, if lists of it are still to be handed out, instead of waiting idle.
void join_extension(feature* f, ResolveDoor* door = nullptr) {
  if (!f->extension_thread.joinable()) return;
  if (door) door->help();
  f->extension_thread.join();
}

// One scan of a query chunk: its seed indexes and the diagonal tables, shared by the text
// chunks scanned against it.
class ScanSession {
 public:
  ScanSession(const QueryIndex& index, int diag_offset, feature* f, Variant variant,
              const std::vector<work_bound::TextPiece>& text)
      : query_(index.query()), query_length_(index.length()), f_(f), seeds_(index.seeds()) {
    f->clock_mark = clock();
    if (!f->tuple_lists) f->tuple_lists = f->tuple_lists_tail = CreateTupleList();
    f->diag_offset = diag_offset;
    // Live diagonals span the query, the chaining reach and the band; the hand-off period
    // keeps a slot from being reused while an entry of its previous diagonal could still chain.
    const int64_t need = int64_t{query_length_} + gv_rho + gv_delta + 32774;
    slots_ = DiagSlots(static_cast<uint32_t>(std::min<int64_t>(need, int64_t{1} << 31)));
    limit_ = work_bound::limit_occurrences(seeds_, f, variant, text, tandem_);
    prepare_tables();
    f->scan_score_threshold = f->ungapped_score_threshold;
    hits_at_start_ = f->nb_single_hits;
    add_clock_time(f, f->time_preproc);
  }

  ~ScanSession() { add_clock_time(f_, f_->time_preproc); }

  ScanSession(const ScanSession&) = delete;
  ScanSession& operator=(const ScanSession&) = delete;

  // Tandem and low-complexity repeats make the number of seed hits grow with the square of the
  // repeat length; the index limits the occurrences followed when the hits alone would pass the
  // work bound, and the scan still ends with a clear error if its work passes it all the same.
  void check_repetitiveness(long scanned, long long work) const { work_bound::check(scanned, work, limit_); }
  long long work_now() const { return f_->nb_single_hits - hits_at_start_ + walk_steps_; }

  // Clears the slots the previous text chunk touched (all of them once the record is full).
  void clear_touched() {
    ScanTables& t = *tables_;
    if (t.touched_count < kTouchedSize) {
      if (t.touched_count >= 256) std::sort(t.touched.begin(), t.touched.begin() + t.touched_count);
      for (int i = 0; i < t.touched_count; ++i) {
        t.last_pos.forget(static_cast<size_t>(t.touched[i]));
        t.clear_tuple(static_cast<size_t>(t.touched[i]));
      }
      // Every slot written was recorded as touched: the table is empty again.
      t.last_pos.restart(0);
    } else {
      reset_tables();
    }
    t.touched_count = 0;
  }

  template <Variant V>
  void scan_text(const unsigned char* text, int text_length, long dot_base, long dot_total);

 private:
  void prepare_tables() {
    if (!f_->scan_tables) {
      f_->scan_tables = new (std::nothrow) ScanTables();
      if (!f_->scan_tables) allocation_error("scan_tables", "prepare_tables()");
    }
    tables_ = f_->scan_tables;
    const size_t slots = slots_.size();
    if (!tables_->last_pos.prepare(slots, narrow_positions())) allocation_error("last_tuple_pos_with_diag", "errmessage()");
    try {
      if (tables_->touched.size() < static_cast<size_t>(kTouchedSize)) tables_->touched.resize(kTouchedSize);
    } catch (const std::exception&) {
      allocation_error("last_chunk_diag_used", "\"Assemble\"()");
    }
    reset_tables();
    tables_->touched_count = 0;
  }

  void reset_tables() {
    const size_t slots = slots_.size();
    tables_->last_pos.clear();
    if (!tables_->tuples.reset(slots)) allocation_error("last_tuple_ptr_with_diag", "errmessage()");
  }

  void append_list(tuple* t) {
    tuple_list* tl = CreateTupleList();
    tl->tuples = t;
    f_->tuple_lists_tail->next = tl;
    f_->tuple_lists_tail = tl;
    try {
      order_.push_back(tl);
    } catch (const std::exception&) {
      allocation_error("tl", "CreateTupleList()");
    }
  }

  // select_finished over the scan's own record of the chain; pointer slots that still point
  // into a taken list are cleared, so that the scan can never reach a list that another thread
  // is resolving.
  ListChain take_finished(int p0) {
    ListChain taken;
    const size_t n = order_.size();
    if (n == 0) return taken;
    tuple_list* prev = f_->tuple_lists;  // the chain's empty first list
    kept_.clear();
    const size_t walked = select_finished(
        order_.data(), n - 1, p0,
        [&](tuple_list* cur) {
          prev->next = cur->next;
          for (tuple* t = cur->tuples; t; t = t->next) {
            ++taken.tuples;
            const size_t slot = slots_.of(t->diag);
            if (tables_->tuple_at(slot) == t) tables_->clear_tuple(slot);
          }
          taken.push(cur);
        },
        [&](tuple_list* cur) {
          prev = cur;
          kept_.push_back(cur);
        });
    order_.erase(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(walked));
    order_.insert(order_.begin(), kept_.begin(), kept_.end());
    return taken;
  }

  // Starts loading the table lines a hit will read: the position slots of its nearby diagonals,
  // the bit of its diagonal and the map cell where its diagonal's tuple is or will be stored.
  void push_hit(int pos, int g, int span) {
    const int diag = pos + span - g + f_->diag_offset;
    const uint32_t slot = slots_.of(diag);
    __builtin_prefetch(tables_->last_pos.address(slots_.step(slot, -delta_)));
    __builtin_prefetch(tables_->last_pos.address(slots_.step(slot, delta_)));
    tables_->tuples.prefetch_bit(slot);
    tables_->tuples.prefetch_tuple(slot);
    ring_[tail_++ & (kHitRing - 1)] = {pos, g, span, slot};
  }

  // Examines the oldest hits of the ring, in order, until at most `keep` are left.
  template <Variant V>
  void examine_ring(unsigned keep) {
    while (tail_ - head_ > keep) {
      const PendingHit h = ring_[head_++ & (kHitRing - 1)];
      examine<V>(h.pos, h.pos + h.span, h.g, h.span, h.slot);
    }
  }

  void count_hit() { ++f_->nb_single_hits; }
  // Chain steps change only when a hit chains: each change is logged with the number of hits
  // examined once it is made, so that the repetitiveness check can read the work as of any of
  // the last kHitRing / 2 hits.
  void log_walk(long long examined) {
    walk_log_[walk_logged_++ & (kHitRing - 1)] = {examined, walk_steps_};
  }
  long long walk_at(long long examined) const {
    for (unsigned k = walk_logged_; k-- > 0 && walk_logged_ - k <= kHitRing;) {
      const WalkMark& m = walk_log_[k & (kHitRing - 1)];
      if (m.examined <= examined) return m.walk;
    }
    return 0;
  }
  // Work as a window-by-window scan sees it at the start of a position: all hits examined but
  // the last min(kHitAhead, hits since the last hand-off), which its ring still holds.
  long long work_at_position_start() const {
    const long long examined = found_ - std::min<long long>(kHitAhead, found_since_hand_off_);
    return examined + walk_at(examined);
  }

  // What every position starts with: the repetitiveness check and, every 32768 positions, the
  // hand-off (after every earlier hit has been examined).
  template <Variant V>
  void start_position(int pc, long dot_base, long dot_total) {
    if ((pc & 1023) == 0) check_repetitiveness(dot_base + pc, work_at_position_start());
    if (pc >= 1 && (pc - 1) % kHandOffPeriod == 0) {
      examine_ring<V>(0);
      found_since_hand_off_ = 0;
      hand_off(pc - 1, dot_base, dot_total);
    }
  }

  // Chains a hit whose candidate search found diagonal dc with entry l; true when the hit's
  // window end becomes its slot's entry.
  bool chain_hit(int pend, int diag, int span, size_t slot, int dc, int l, size_t dc_slot, long long examined) {
    const bool wrote = walk_chain(pend, diag, span, slot, dc, l, dc_slot);
    log_walk(examined);
    return wrote;
  }
  bool walk_chain(int pend, int diag, int span, size_t slot, int dc, int l, size_t dc_slot) {
    ScanTables& tables = *tables_;
    tuple* from = tables.tuple_at(dc_slot);
    if (!from) {
      ++f_->nb_chains_built;
      from = CreateTuple(l, dc, min_span_);
      append_list(from);
      tables.set_tuple(dc_slot, from);
    }
    tuple* last = nullptr;
    tuple* u = from;
    for (; u; last = u, u = u->next) {
      ++walk_steps_;
      if (u->diag == diag && pend - u->text_end <= span + 1) break;
    }
    if (u) {
      if (pend < u->text_end) return false;
      u->size += pend - u->text_end;
      u->text_end = pend;
      return true;
    }
    tuple* t = CreateTuple(pend, diag, span);
    last->next = t;
    tables.set_tuple(slot, t);
    return true;
  }

  // Two-byte position entries hold every end the search can still accept when a rebase keeps
  // far more than the chaining reach; single-hit extensions write ends beyond the scan
  // position, as far as a match runs.
  bool narrow_positions() const {
    if (scan_detail::wide_position_table || single_hits_) return false;
    int span = 0;
    for (const SeedIndex& s : seeds_) span = std::max(span, s.span);
    return int64_t{gv_rho} + gv_delta + 4LL * span + 64 < PositionTable::kKeep / 2;
  }

  // Positions a pipeline worker replays before its segment: every entry the search can still
  // accept at the segment start comes from them.
  int pipeline_warm() const {
    int m = 0;
    for (const SeedIndex& s : seeds_) m = std::max(m, s.span);
    return gv_rho + 2 * m + 2;
  }

  template <Variant V>
  void examine(int pos, int pend, int g, int span, uint32_t slot);
  void single_hit_extension(int pend, int g, int& left_end, int& right_end, int& score) const;
  void hand_off(int pos, long dot_base, long dot_total);
  template <Variant V>
  void scan_range(int from, long dot_base, long dot_total);
  int pipeline_segment() const;

  // The pipelined scan and its steps.
  struct SegmentCursor {
    uint32_t hit = 0;     // next hit of the segment
    size_t chained = 0;   // next chained hit of the segment
  };
  struct Divergence {
    size_t seed = 0;          // seed of the diverging hit
    uint32_t done = 0;        // one past the diverging hit; 0: no divergence
    uint32_t group_end = 0;   // end of that seed's hits at the position
  };
  template <Variant V>
  void scan_pipelined(long dot_base, long dot_total, int workers, int segment);
  std::vector<LargeTable<int>*> pipeline_tables(int workers);
  template <Variant V>
  void take_over(HitPipeline<V>& pipeline, int k, const Segment& current, uint32_t hits_done, int from);
  Divergence commit_position(Segment& seg, int pc, SegmentCursor& at);
  uint32_t commit_group(Segment& seg, int pc, size_t si, SegmentCursor& at, uint32_t group_end);
  void prefetch_chained(const Segment& seg, size_t ci) const;
  bool commit_chained(ChainedHit& c, size_t slot, int pend, int span, long long examined);
  template <Variant V>
  void examine_rest_of_position(const Segment& seg, int pc, const Divergence& d);
  // Hits the workers handled, counted as examined.
  void account_hits(long long n) {
    found_ += n;
    found_since_hand_off_ += n;
    f_->nb_single_hits += n;
  }
  void rebuild_table(const Segment* previous, const Segment& current, uint32_t hits_done, int from);

  const unsigned char* query_;
  int query_length_;
  feature* f_;
  long long hits_at_start_ = 0;
  work_bound::Limit limit_;  // occurrences followed per seed key
  long long walk_steps_ = 0;
  struct WalkMark {
    long long examined, walk;
  };
  WalkMark walk_log_[kHitRing] = {};
  unsigned walk_logged_ = 0;
  long long found_ = 0;                // hits found since the session started
  long long found_since_hand_off_ = 0;
  DiagSlots slots_;
  std::vector<SeedIndex> seeds_;
  ScanTables* tables_ = nullptr;
  // The lists of the chain after its empty first one, in chain order.
  std::vector<tuple_list*> order_;
  std::vector<tuple_list*> kept_;
  // Current text chunk.
  const unsigned char* text_ = nullptr;
  int text_length_ = 0;
  // Run settings, read once.
  int delta_ = gv_delta;
  CandidateSearch search_{DiagSlots()};
  // Hits found but not yet examined, oldest at head_.
  struct PendingHit {
    int pos, g, span;
    uint32_t slot;  // of the hit's diagonal
  };
  PendingHit ring_[kHitRing];
  unsigned head_ = 0, tail_ = 0;
  int min_span_ = gv_min_span;
  int tandem_ = gp_tandem_distance;
  bool single_hits_ = gp_hit_criterion == 1;
  // The batch of the running extension thread, which this thread helps to resolve when it
  // reaches the join before that thread is done. Every extension thread is joined within the
  // session.
  ResolveDoor door_;
};

void ScanSession::single_hit_extension(int pend, int g, int& left_end, int& right_end,
                                       int& score) const {
  const int x = gp_xdrop;
  int best = 0, running = 0;
  right_end = pend;
  for (int k = 0; pend + k < text_length_ && g + k < query_length_; ++k) {
    running += gv_matrix[query_[g + k]][text_[pend + k]];
    if (running > best) {
      best = running;
      right_end = pend + k + 1;
    } else if (running < -(x + best)) {
      break;
    }
  }
  const int right_best = best;
  best = 0;
  running = 0;
  left_end = pend;
  for (int k = 1; pend - k >= 0 && g - k >= 0; ++k) {
    running += gv_matrix[query_[g - k]][text_[pend - k]];
    if (running > best) {
      best = running;
      left_end = pend - k;
    } else if (running < -(x + best)) {
      break;
    }
  }
  score = right_best + best;
}

template <Variant V>
void ScanSession::examine(int pos, int pend, int g, int span, uint32_t slot) {
  const int diag = pend - g + f_->diag_offset;
  PositionTable& last_pos = tables_->last_pos;
  ScanTables& tables = *tables_;
  int dc, l;
  uint32_t dc_slot = 0;
  search_.find<V>(last_pos, pos, pend, diag, slot, text_length_, query_length_, dc, l, dc_slot);

  bool wrote_pos = false;
  if (dc >= 0) {
    if (chain_hit(pend, diag, span, slot, dc, l, dc_slot, f_->nb_single_hits - hits_at_start_ + 1)) {
      last_pos.put(slot, pend);
      wrote_pos = true;
    }
  } else {
    const int p = last_pos.get(slot);
    const int recency_base = V == Variant::Chunks ? pend : pos;
    bool kept = false;
    if (single_hits_ && (p < 0 || p < recency_base - gv_rho)) {
      int left_end, right_end, score;
      single_hit_extension(pend, g, left_end, right_end, score);
      ++f_->nb_single_hit_tests;
      if (score > f_->scan_score_threshold) {
        ++f_->nb_single_hit_exts;
        ++f_->nb_chains_built;
        tuple* t = CreateTuple(right_end, diag, right_end - left_end);
        append_list(t);
        tables.set_tuple(slot, t);
        last_pos.put(slot, right_end);
        kept = true;
      }
    }
    if (!kept) {
      tables.clear_tuple(slot);
      last_pos.put(slot, pend);
    }
    wrote_pos = true;
  }
  if (V == Variant::Chunks && wrote_pos && tables_->touched_count < kTouchedSize)
    tables_->touched[static_cast<size_t>(tables_->touched_count++)] = static_cast<int>(slot);
  count_hit();
}

// Every 32768 positions: the previous extension thread is joined, the lists that can no longer
// grow are taken off the chain here, in the scanning thread, and handed to a new extension
// thread that only resolves and releases them. The choice thus depends on the scan position
// alone, never on thread timing, and the two threads share no list: the pointer slots into the
// taken lists are cleared first. The join is also what makes the extension thread's writes (the
// records, the -O counts and threshold) visible here; the scan reads the threshold only through
// scan_score_threshold, refreshed right after it.
// When the thread budget has no CPU for an extension thread, the scanning thread resolves
// the lists itself.
void ScanSession::hand_off(int pos, long dot_base, long dot_total) {
  dot_writer(dot_base + pos, dot_total, f_->query_chunk, f_->dots_printed);
  check_repetitiveness(dot_base + pos, work_now());
  add_clock_time(f_, f_->time_chain);
  join_extension(f_, &door_);
  f_->scan_pos = pos;
  f_->scan_score_threshold = f_->ungapped_score_threshold;
  if (pos != 0) {
    ListChain taken = take_finished(pos);
    if (!taken.lists.empty() && !thread_plan().extension_threads) {
      // No CPU to spare for an extension thread: the lists are resolved here, which gives the
      // same records, since the scan reads the threshold only as it stood at this hand-off.
      resolve_chain(taken, query_, query_length_, text_, text_length_, f_);
    } else if (!taken.lists.empty()) {
      try {
        f_->extension_thread = std::thread(resolve_chain, std::move(taken), query_, query_length_,
                                           text_, text_length_, f_, &door_);
      } catch (const std::exception&) {
        thread_error();
      }
    }
  }
  add_clock_time(f_, f_->time_align);
}

// Scans the text chunk from window position `from` to its end, examining every hit itself.
template <Variant V>
void ScanSession::scan_range(int from, long dot_base, long dot_total) {
  for_each_hit<V>(
      seeds_, text_, text_length_, from, text_length_, tandem_,
      [&](int pc) {
        examine_ring<V>(kHitAhead);
        if (pc - tables_->last_pos.base() >= PositionTable::kReach && tables_->last_pos.narrow()) {
          // Every end still to be written is at least pc once the ring is empty.
          examine_ring<V>(0);
          tables_->last_pos.advance(pc);
        }
        start_position<V>(pc, dot_base, dot_total);
        return true;
      },
      [&](int pc, int g, int si) {
        ++found_;
        ++found_since_hand_off_;
        examine_ring<V>(kHitRing - 1);
        push_hit(pc, g, seeds_[static_cast<size_t>(si)].span);
      });
  examine_ring<V>(0);
}

// Puts into the scan's own table the entries of the hits from window position `from` on that
// the pipeline has handled so far (the first hits_done of `current`): every older entry is too
// old to chain with any hit still to come, so the table then answers every search as the
// window-by-window scan would.
void ScanSession::rebuild_table(const Segment* previous, const Segment& current, uint32_t hits_done,
                                int from) {
  // Every end replayed is at least `from`.
  PositionTable& last_pos = tables_->last_pos;
  last_pos.clear(from);
  const size_t nseeds = seeds_.size();
  auto replay = [&](const Segment& seg, uint32_t limit) {
    uint32_t h = 0;
    size_t ci = 0;
    for (int pc = seg.from; pc < seg.to && h < limit; ++pc)
      for (size_t si = 0; si < nseeds && h < limit; ++si) {
        const int pend = pc + seeds_[si].span;
        for (int j = seg.counts[static_cast<size_t>(pc - seg.from) * nseeds + si]; j > 0 && h < limit; --j) {
          const uint32_t e = seg.hits[h++];
          const bool chained = e & kChainedBit;
          const bool wrote = !chained || (seg.chained[ci++].flags & kWrote);
          if (pc >= from && wrote) last_pos.put(e & ~kChainedBit, pend);
        }
      }
  };
  if (previous && previous->to > from) replay(*previous, static_cast<uint32_t>(previous->hits.size()));
  replay(current, hits_done);
}

// Positions per pipeline segment: 8192, halved (down to 1024) as the query grows beyond two
// bacterial genomes' worth of seed windows, since a text position's hits grow with the query and
// a segment's record should stay at a few megabytes.
int ScanSession::pipeline_segment() const {
  if (scan_detail::pipeline_segment > 0) return scan_detail::pipeline_segment;
  const long long windows = static_cast<long long>(query_length_) * static_cast<long long>(seeds_.size());
  int segment = 8192;
  while (segment > 1024 && windows * segment > (4LL << 20) * 8192) segment /= 2;
  return segment;
}

// The position tables of the pipeline's workers, which clear them when they start; the scan's
// own table is rebuilt when this thread takes the scan over.
std::vector<LargeTable<int>*> ScanSession::pipeline_tables(int workers) {
  std::vector<LargeTable<int>*> tables;
  try {
    while (tables_->worker_pos.size() < static_cast<size_t>(workers))
      tables_->worker_pos.push_back(std::make_unique<LargeTable<int>>());
    for (int w = 0; w < workers; ++w) {
      LargeTable<int>* const t = tables_->worker_pos[static_cast<size_t>(w)].get();
      if (!t->reserve(slots_.size())) allocation_error("worker_pos", "pipeline_tables()");
      tables.push_back(t);
    }
  } catch (const std::exception&) {
    allocation_error("worker_pos", "pipeline_tables()");
  }
  return tables;
}

// Scans the text chunk with the hit pipeline: position by position, the hits the workers found
// are committed in order; the scanning thread takes the rest of the chunk over itself at a
// segment too large to record or at a hit whose write differs from the workers' prediction.
template <Variant V>
void ScanSession::scan_pipelined(long dot_base, long dot_total, int workers, int segment) {
  const PipelineSetup setup{&seeds_, text_, text_length_, query_length_, f_->diag_offset, slots_, tandem_,
                            pipeline_warm(), segment, scan_detail::pipeline_hit_cap};
  tables_->touched_count = kTouchedSize;
  HitPipeline<V> pipeline(setup, pipeline_tables(workers), workers);
  for (int k = 0; k < pipeline.segments(); ++k) {
    Segment& seg = pipeline.wait(k);
    SegmentCursor at;
    for (int pc = seg.from; pc < seg.to; ++pc) {
      if (pc == seg.overflow_at) {
        take_over(pipeline, k, seg, at.hit, pc - setup.warm);
        scan_range<V>(pc, dot_base, dot_total);
        return;
      }
      start_position<V>(pc, dot_base, dot_total);
      if (const Divergence d = commit_position(seg, pc, at); d.done != 0) {
        account_hits(d.done - at.hit);
        take_over(pipeline, k, seg, d.done, pc - setup.warm);
        examine_rest_of_position<V>(seg, pc, d);
        if (pc + 1 < text_length_) scan_range<V>(pc + 1, dot_base, dot_total);
        return;
      }
    }
  }
}

// Stops the workers and rebuilds the scan's own table for the hits of `current` handled so far,
// so that this thread can scan on from there itself.
template <Variant V>
void ScanSession::take_over(HitPipeline<V>& pipeline, int k, const Segment& current, uint32_t hits_done,
                            int from) {
  pipeline.stop();
  rebuild_table(pipeline.previous(k), current, hits_done, from);
}

// Commits the hits of position pc, seed by seed: lone hits only clear their diagonal's pointer
// bit, chained hits walk their chain. Returns the first hit whose write diverges (done = 0 when
// none does).
ScanSession::Divergence ScanSession::commit_position(Segment& seg, int pc, SegmentCursor& at) {
  const size_t nseeds = seeds_.size();
  for (size_t si = 0; si < nseeds; ++si) {
    const int count = seg.counts[static_cast<size_t>(pc - seg.from) * nseeds + si];
    if (count == 0) continue;
    const uint32_t group_end = at.hit + static_cast<uint32_t>(count);
    if (const uint32_t done = commit_group(seg, pc, si, at, group_end)) return {si, done, group_end};
    account_hits(count);
    at.hit = group_end;
  }
  return {};
}

// The hits of one seed at position pc, from at.hit up to group_end. Returns one past the hit
// that diverges, or 0.
uint32_t ScanSession::commit_group(Segment& seg, int pc, size_t si, SegmentCursor& at, uint32_t group_end) {
  uint64_t* const has_tuple = tables_->tuples.bits();
  const uint32_t* const hits = seg.hits.data();
  const uint32_t nhits = static_cast<uint32_t>(seg.hits.size());
  const int span = seeds_[si].span;
  const int pend = pc + span;
  for (uint32_t i = at.hit; (i = clear_lone_hits(has_tuple, hits, i, group_end, nhits)) < group_end; ++i) {
    prefetch_chained(seg, at.chained);
    ChainedHit& c = seg.chained[at.chained++];
    const long long examined = found_ + (i - at.hit) + 1;
    if (commit_chained(c, hits[i] & ~kChainedBit, pend, span, examined) ||
        (scan_detail::pipeline_divergence_at >= 0 && examined >= scan_detail::pipeline_divergence_at))
      return i + 1;
  }
  return 0;
}

// Chained hits read the pointer slot of their candidate diagonal and then its tuple: both are
// requested a few hits ahead.
void ScanSession::prefetch_chained(const Segment& seg, size_t ci) const {
  const ChainedHit* const chained = seg.chained.data();
  const size_t nchained = seg.chained.size();
  if (ci + 8 < nchained && chained[ci + 8].dc >= 0) {
    const size_t ahead = chained[ci + 8].dc_slot;
    tables_->tuples.prefetch_bit(ahead);
    tables_->tuples.prefetch_tuple(ahead);
  }
  if (ci + 3 < nchained && chained[ci + 3].dc >= 0)
    if (const tuple* t = tables_->tuple_at(chained[ci + 3].dc_slot)) __builtin_prefetch(t);
}

// Chains one hit as the workers found it; true when the slot's entry differs from the workers'
// from here on. The test is exact as long as both tables agree on every entry the search can
// still accept, which holds from the segment start (the warm-up replay) and hit after hit while
// no divergence is found: the worker's entry becomes max(before, pend), the scan's pend when
// the hit writes and stays `before` when it does not, so they differ exactly when the hit wrote
// below `before` or did not write above it. A stale worker entry (too old to be accepted) can
// only make the test report a divergence early, never late; a lone hit below its slot's entry
// always diverges (kLoneDiverges), since the scan writes pend regardless.
bool ScanSession::commit_chained(ChainedHit& c, size_t slot, int pend, int span, long long examined) {
  if (c.flags & kLoneDiverges) {
    tables_->clear_tuple(slot);
    c.flags |= kWrote;
    return true;
  }
  const int diag = pend - c.g + f_->diag_offset;
  const bool wrote = chain_hit(pend, diag, span, slot, c.dc, c.l, c.dc_slot, examined);
  if (wrote) c.flags |= kWrote;
  return wrote ? c.before > pend : c.before < pend;
}

// After a divergence at position pc: the hits of the position after the diverging one, examined
// here from the exact table.
template <Variant V>
void ScanSession::examine_rest_of_position(const Segment& seg, int pc, const Divergence& d) {
  search_.reset();
  const size_t nseeds = seeds_.size();
  const int64_t offset = f_->diag_offset;
  const int64_t size = slots_.size();
  uint32_t next = d.done, end = d.group_end;
  for (size_t si = d.seed;;) {
    const int span = seeds_[si].span;
    const int pend = pc + span;
    for (; next < end; ++next) {
      // The hit's diagonal is pend - g + offset, and g < size: g comes back from the slot.
      const uint32_t slot = seg.hits[next] & ~kChainedBit;
      const int64_t r = (int64_t{pend} + offset - slot) % size;
      const int g = static_cast<int>(r < 0 ? r + size : r);
      ++found_;
      ++found_since_hand_off_;
      examine<V>(pc, pend, g, span, slot);
    }
    if (++si == nseeds) break;
    end = next + static_cast<uint32_t>(seg.counts[static_cast<size_t>(pc - seg.from) * nseeds + si]);
  }
}

template <Variant V>
void ScanSession::scan_text(const unsigned char* text, int text_length, long dot_base,
                            long dot_total) {
  text_ = text;
  text_length_ = text_length;
  search_ = CandidateSearch(slots_);
  f_->scan_score_threshold = f_->ungapped_score_threshold;
  const int workers = pipeline_workers();
  const int segment = pipeline_segment();
  // A scan whose occurrences are limited is one of repeats, which the pipeline's segments (too
  // many hits to record) only slow down.
  if (workers > 0 && !single_hits_ && limit_.cap == 0 && text_length >= 4 * segment &&
      4 * pipeline_warm() < segment)
    scan_pipelined<V>(dot_base, dot_total, workers, segment);
  else
    scan_range<V>(0, dot_base, dot_total);
  if (text_length > 0 && (text_length - 1) % kHandOffPeriod == 0) hand_off(text_length - 1, dot_base, dot_total);
  dot_writer(dot_base + text_length, dot_total, f_->query_chunk, f_->dots_printed);
  add_clock_time(f_, f_->time_chain);
  join_extension(f_, &door_);
  f_->scan_pos = text_length;
  ResolveTupleLists(query_, query_length_, text, text_length, 1, f_);
  order_.clear();
  add_clock_time(f_, f_->time_align);
}

}  // namespace

void initialise_deltashift() {
  if (gv_delta_shift && delta_shift_built_for == gv_delta) return;
  // A table built for another delta (only tests change delta within a process) is rebuilt.
  delete[] gv_delta_shift;
  const int entries = 2 * gv_delta + 2;
  gv_delta_shift = new (std::nothrow) int[static_cast<size_t>(entries)];
  if (!gv_delta_shift) allocation_error("gv_delta_shift", "\"initialise_deltashift\"()");
  for (int i = 0; i < entries; ++i) gv_delta_shift[i] = (i + 1) * (i % 2 == 0 ? 1 : -1) / 2;
  delta_shift_built_for = gv_delta;
}

QueryIndex::QueryIndex(const unsigned char* query, int length, feature* f) : query_(query), length_(length) {
  f->clock_mark = clock();
  for (int i = 0; i < gp_motif_count; ++i) {
    PositionList positions = CreateKeyList(query, length, i, f);
    try {
      seeds_.push_back(seed_index(i, positions, f));
    } catch (const std::exception&) {
      positions.release();
      allocation_error("listcompress", "CreateKeyList()");
    }
  }
  add_clock_time(f, f->time_preproc);
}

QueryIndex::~QueryIndex() {
  for (SeedIndex& s : seeds_) s.positions.release();
}

void AssembleForward(const QueryIndex& index, feature* f) {
  ScanSession session(index, 0, f, Variant::Forward, {{index.query(), index.length(), 0}});
  session.scan_text<Variant::Forward>(index.query(), index.length(), 0, index.length());
}

void AssembleReverse(const QueryIndex& index, const unsigned char* text, feature* f) {
  ScanSession session(index, index.length(), f, Variant::Reverse, {{text, index.length(), 0}});
  session.scan_text<Variant::Reverse>(text, index.length(), 0, index.length());
}

void AssembleForward(const unsigned char* query, int length, feature* f) {
  const QueryIndex index(query, length, f);
  AssembleForward(index, f);
}

void AssembleReverse(const unsigned char* query, const unsigned char* text, int length, feature* f) {
  const QueryIndex index(query, length, f);
  AssembleReverse(index, text, f);
}

void Assemble(const unsigned char* query, int query_length, const unsigned char* text,
              int text_length, int text_nbchunks, const std::vector<std::string>& /*text_chunkname*/,
              const std::vector<int>& text_chunksize, const std::vector<int>& text_chunkstart,
              feature* f) {
  const QueryIndex index(query, query_length, f);
  Assemble(index, text, text_length, text_nbchunks, text_chunksize, text_chunkstart, f);
}

void Assemble(const QueryIndex& index, const unsigned char* text, int text_length, int text_nbchunks,
              const std::vector<int>& text_chunksize, const std::vector<int>& text_chunkstart,
              feature* f) {
  f->text_chunk = 0;
  std::vector<work_bound::TextPiece> pieces;
  for (int k = 0; k < text_nbchunks; ++k) {
    const int start = text_chunkstart[static_cast<size_t>(k)];
    pieces.push_back({text + start, text_chunksize[static_cast<size_t>(k)], start});
  }
  ScanSession session(index, index.length(), f, Variant::Chunks, pieces);
  for (int k = 0; k < text_nbchunks; ++k) {
    f->text_chunk = k;
    session.clear_touched();
    add_clock_time(f, f->time_preproc);
    const int start = text_chunkstart[static_cast<size_t>(k)];
    session.scan_text<Variant::Chunks>(text + start, text_chunksize[static_cast<size_t>(k)], start,
                                       text_length);
  }
}

void ResolveTupleLists(const unsigned char* query, int query_length, const unsigned char* text,
                       int text_length, int all, feature* f) {
  if (!all) {
    resolve_chain(take_finished_lists(f, f->scan_pos), query, query_length, text,
                  text_length, f);
    return;
  }
  ListChain taken;
  tuple_list* prev = nullptr;
  for (tuple_list* cur = f->tuple_lists; cur;) {
    tuple_list* const next = cur->next;
    if (!cur->tuples) {
      prev = cur;
    } else {
      (prev ? prev->next : f->tuple_lists) = next;
      if (f->tuple_lists_tail == cur) f->tuple_lists_tail = prev;
      taken.tuples += count_tuples(cur);
      taken.push(cur);
    }
    cur = next;
  }
  resolve_chain(taken, query, query_length, text, text_length, f);
}

}  // namespace vesk
