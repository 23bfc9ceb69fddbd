// One scan of a query chunk (ScanSession): the diagonal tables, the hand-off of finished chains
// and the examination of each seed hit, shared by the plain scan (hits/scan.cpp) and the
// pipelined one (hits/scan_pipelined.cpp). Internal to src/hits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "run/config.hpp"
#include "run/messages.hpp"
#include "hits/hit_pipeline.hpp"
#include "hits/resolve_batch.hpp"
#include "hits/scan.hpp"
#include "hits/scan_core.hpp"
#include "hits/scan_detail.hpp"
#include "hits/tuple_slots.hpp"
#include "hits/work_bound.hpp"
#include "records/feature.hpp"
#include "records/tuple.hpp"
#include "seed/key_index.hpp"

namespace vesk {

using scan_core::ChainedHit;
using scan_core::CandidateSearch;
using scan_core::DiagSlots;
using scan_core::HitPipeline;
using scan_core::LargeTable;
using scan_core::PositionTable;
using scan_core::SeedIndex;
using scan_core::Segment;
using scan_core::TupleSlots;
using scan_core::Variant;
using scan_core::kHitAhead;
using scan_core::kHitRing;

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

constexpr int kHandOffPeriod = 32768;
constexpr int kTouchedSize = 16384;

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
    if (!tables_->last_pos.prepare(slots, narrow_positions(), kept_distance())) allocation_error("last_tuple_pos_with_diag", "errmessage()");
    static_assert(PositionTable::kTupleFlag == 0x8000, "the tuple bit of TupleSlots' flagged entries");
    // The scan's own examination reads each hit's entry anyway; the pipeline's commits touch no
    // entry but the bit, which a table of bits keeps in the cache.
    const bool flags_in_entries = tables_->last_pos.narrow() && scan_core::pipeline_workers() == 0;
    tables_->tuples.use_entry_flags(flags_in_entries ? tables_->last_pos.narrow_data() : nullptr);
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
  ListChain take_finished(int p0);


  // Starts loading the table lines a hit will read: the position slots of its nearby diagonals,
  // the bit of its diagonal (in its position slot, for two-byte entries) and the map cell where
  // its diagonal's tuple is or will be stored.
  void push_hit(int pos, int g, int span) {
    const int diag = pos + span - g + f_->diag_offset;
    const uint32_t slot = slots_.of(diag);
    __builtin_prefetch(tables_->last_pos.address(slots_.step(slot, -delta_)));
    __builtin_prefetch(tables_->last_pos.address(slots_.step(slot, delta_)));
    if (!tables_->tuples.entry_flags()) tables_->tuples.prefetch_bit(slot);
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
    return chaining_reach() < PositionTable::kKeep / 2;
  }
  // What a rebase of a narrow table keeps: the shorter distance when it is still far more
  // than the chaining reach.
  int kept_distance() const {
    return chaining_reach() < PositionTable::kShortKeep / 2 ? PositionTable::kShortKeep : PositionTable::kKeep;
  }
  int64_t chaining_reach() const {
    int span = 0;
    for (const SeedIndex& s : seeds_) span = std::max(span, s.span);
    return int64_t{gv_rho} + gv_delta + 4LL * span + 64;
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

}  // namespace vesk
