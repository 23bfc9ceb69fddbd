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
#include "hits/scan_session.hpp"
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

namespace {

constexpr int kYoungListBudget = 5;

int delta_shift_built_for = -1;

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

}  // namespace

ListChain ScanSession::take_finished(int p0) {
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
      if (tables.tuples.entry_flags()) {
        last_pos.put_without_tuple(slot, pend);
      } else {
        tables.clear_tuple(slot);
        last_pos.put(slot, pend);
      }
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

// The plain scan and the examination of a hit, which the pipelined scan also calls.
template void ScanSession::scan_range<Variant::Forward>(int, long, long);
template void ScanSession::scan_range<Variant::Reverse>(int, long, long);
template void ScanSession::scan_range<Variant::Chunks>(int, long, long);
template void ScanSession::examine<Variant::Forward>(int, int, int, int, uint32_t);
template void ScanSession::examine<Variant::Reverse>(int, int, int, int, uint32_t);
template void ScanSession::examine<Variant::Chunks>(int, int, int, int, uint32_t);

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
  std::vector<PositionList> lists = CreateKeyLists(query, length, f);
  for (int i = 0; i < gp_motif_count; ++i) {
    try {
      seeds_.push_back(seed_index(i, lists[static_cast<size_t>(i)], f));
    } catch (const std::exception&) {
      for (size_t j = static_cast<size_t>(i); j < lists.size(); ++j) lists[j].release();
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
              long long text_length, int text_nbchunks, const std::vector<std::string>& /*text_chunkname*/,
              const std::vector<int>& text_chunksize, const std::vector<long long>& text_chunkstart,
              feature* f) {
  const QueryIndex index(query, query_length, f);
  Assemble(index, text, text_length, text_nbchunks, text_chunksize, text_chunkstart, f);
}

void Assemble(const QueryIndex& index, const unsigned char* text, long long text_length, int text_nbchunks,
              const std::vector<int>& text_chunksize, const std::vector<long long>& text_chunkstart,
              feature* f) {
  f->text_chunk = 0;
  std::vector<work_bound::TextPiece> pieces;
  for (int k = 0; k < text_nbchunks; ++k) {
    const long long start = text_chunkstart[static_cast<size_t>(k)];
    pieces.push_back({text + start, text_chunksize[static_cast<size_t>(k)], start});
  }
  ScanSession session(index, index.length(), f, Variant::Chunks, pieces);
  for (int k = 0; k < text_nbchunks; ++k) {
    f->text_chunk = k;
    session.clear_touched();
    add_clock_time(f, f->time_preproc);
    const long long start = text_chunkstart[static_cast<size_t>(k)];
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
