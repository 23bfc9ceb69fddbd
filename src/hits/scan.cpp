#include "hits/scan.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <new>
#include <thread>

#include "cli/config.hpp"
#include "cli/driver.hpp"
#include "cli/messages.hpp"
#include "hits/resolve.hpp"
#include "hits/resolve_batch.hpp"
#include "hits/scan_detail.hpp"
#include "seed/key_index.hpp"
#include "seed/motifs.hpp"
#include "seed/window_keys.hpp"

namespace vesk {

int* gv_delta_shift = nullptr;
TupleListHook gv_tuple_list_hook = nullptr;
bool scan_detail::force_plain_candidate_search = false;

// Diagonal tables of the scan. They belong to a feature and are kept from scan to scan (growing
// when a larger query needs more slots), so that neither text chunks nor query chunks reallocate
// them; each scan starts from a full reset and each text chunk clears the slots it touched.
namespace {

// A table of trivially copyable entries in memory that may use large pages: the diagonal tables
// are read at random, and with small pages nearly every read would also miss the address cache.
template <typename T>
class LargeTable {
 public:
  LargeTable() = default;
  LargeTable(const LargeTable&) = delete;
  LargeTable& operator=(const LargeTable&) = delete;
  ~LargeTable() { std::free(data_); }
  size_t size() const { return size_; }
  T* data() { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  T get(size_t i) const { return data_[i]; }
  // Grows to at least n entries (contents are not kept); false when memory is short.
  bool reserve(size_t n) {
    if (n <= size_) return true;
    constexpr size_t kPage = size_t{2} << 20;
    const size_t bytes = (n * sizeof(T) + kPage - 1) / kPage * kPage;
    void* p = std::aligned_alloc(kPage, bytes);
    if (!p) return false;
#ifdef MADV_HUGEPAGE
    madvise(p, bytes, MADV_HUGEPAGE);
#endif
    std::free(data_);
    data_ = static_cast<T*>(p);
    size_ = bytes / sizeof(T);
    return true;
  }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace

// The pointer table is only meaningful where the bit of a slot is set: most hits only record
// that their diagonal holds no tuple, and a bit in a table small enough to stay in the cache
// costs far less than a pointer written at random into a large one.
struct ScanTables {
  LargeTable<int> last_pos;         // last_tuple_pos_with_diag
  LargeTable<tuple*> last_tuple;    // last_tuple_ptr_with_diag, valid where has_tuple is set
  std::vector<uint64_t> has_tuple;  // one bit per slot
  std::vector<int> touched;         // last_chunk_diag_used
  int touched_count = 0;

  tuple* tuple_at(size_t slot) const {
    return has_tuple[slot >> 6] >> (slot & 63) & 1 ? last_tuple.get(slot) : nullptr;
  }
  void set_tuple(size_t slot, tuple* t) {
    last_tuple[slot] = t;
    has_tuple[slot >> 6] |= uint64_t{1} << (slot & 63);
  }
  void clear_tuple(size_t slot) { has_tuple[slot >> 6] &= ~(uint64_t{1} << (slot & 63)); }
};

namespace {

constexpr int kHandOffPeriod = 32768;
constexpr int kTouchedSize = 16384;
constexpr int kYoungListBudget = 5;
constexpr int kKeyAhead = 8;   // positions between a window's key computation and its examination
constexpr int kKeyRing = 16;   // key ring size: a power of two above kKeyAhead
constexpr unsigned kHitAhead = 64;  // hits between a hit's table requests and its examination
constexpr unsigned kHitRing = 256;  // hit ring size: a power of two above kHitAhead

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
                   const unsigned char* text, int text_length, feature* f) {
  if (!chain.lists.empty())
    resolve_batch(chain.lists, chain.tuples, query, query_length, text, text_length, f);
}

bool all_tuples_end_before(const tuple_list* tl, int limit) {
  for (const tuple* t = tl->tuples; t; t = t->next)
    if (t->text_end >= limit) return false;
  return true;
}

// Takes off the chain the lists that can no longer grow: strictly before the current tail, every
// block ending more than W positions before scan position p0; the walk stops at the fifth list
// that may still grow. With `tables`, pointer slots that still point into a taken list are
// cleared so that the scan can never reach a list that another thread is resolving.
ListChain take_finished_lists(feature* f, int p0, ScanTables* tables, int mask) {
  ListChain taken;
  tuple_list* const stop = f->tuple_lists_tail;
  const int limit = p0 - gv_hit_window;
  int budget = kYoungListBudget;
  tuple_list* prev = nullptr;
  for (tuple_list* cur = f->tuple_lists; cur && cur != stop;) {
    tuple_list* const next = cur->next;
    if (!cur->tuples) {
      prev = cur;
    } else if (all_tuples_end_before(cur, limit)) {
      (prev ? prev->next : f->tuple_lists) = next;
      for (tuple* t = cur->tuples; t; t = t->next) {
        ++taken.tuples;
        if (!tables) continue;
        const size_t slot = static_cast<size_t>(t->diag & mask);
        if (tables->tuple_at(slot) == t) tables->clear_tuple(slot);
      }
      taken.push(cur);
    } else {
      prev = cur;
      if (--budget == 0) break;
    }
    cur = next;
  }
  return taken;
}

void join_extension(feature* f) {
  if (f->extension_thread.joinable()) f->extension_thread.join();
}

// Index of one seed for the current query chunk.
struct SeedIndex {
  SeedLayout layout;
  int span;
  const int* first;
  int* positions;  // listcompress, owned until the scan ends
};

enum class Variant { Forward, Reverse, Chunks };

// One scan of a query chunk: its seed indexes and the diagonal tables, shared by the text
// chunks scanned against it.
class ScanSession {
 public:
  ScanSession(const unsigned char* query, int query_length, int diag_offset, feature* f)
      : query_(query), query_length_(query_length), f_(f) {
    f->clock_mark = clock();
    if (!f->tuple_lists) f->tuple_lists = f->tuple_lists_tail = CreateTupleList();
    f->diag_offset = diag_offset;
    const int64_t need = int64_t{query_length} + gv_rho + gv_delta + 32772;
    int64_t mask = 1;
    while (mask <= need) mask = mask * 2 + 1;
    mask_ = static_cast<int>(std::min<int64_t>(mask, INT32_MAX));
    for (int i = 0; i < gp_motif_count; ++i) {
      int* positions = nullptr;
      CreateKeyList(query, query_length, i, &positions, f);
      seeds_.push_back({make_seed_layout(i), gv_seed_span[i], f->keycode_first[i], positions});
    }
    prepare_tables();
    f->scan_score_threshold = f->ungapped_score_threshold;
    hits_at_start_ = f->nb_single_hits;
    add_clock_time(f, f->time_preproc);
  }

  ~ScanSession() {
    for (SeedIndex& s : seeds_) delete[] s.positions;
    add_clock_time(f_, f_->time_preproc);
  }

  ScanSession(const ScanSession&) = delete;
  ScanSession& operator=(const ScanSession&) = delete;

  // Tandem and low-complexity repeats make the number of seed hits grow with the square of the
  // repeat length (a period-7 repeat of 10 Mbp would take days and its pending chains tens of
  // gigabytes), and so does the walk along chains that keep growing on many diagonals.
  // Sequences normally cost a few tens of hits and chain steps per scanned position; a scan that
  // averages more than kMaxHitsPerPosition, once past kRepeatHitFloor, ends with a clear error
  // instead of running without bound. Checked every 1024 positions.
  static constexpr long long kRepeatHitFloor = 1LL << 28;
  static constexpr long long kMaxHitsPerPosition = 1000;
  void check_repetitiveness(long scanned) {
    const long long work = f_->nb_single_hits - hits_at_start_ + walk_steps_;
    if (work > kRepeatHitFloor && work > kMaxHitsPerPosition * (static_cast<long long>(scanned) + 1))
      error_exit(
          R"(the sequences are too repetitive for the current seed(s) : more than 1000 seed hits per scanned position, please trim over-represented seed codes with the \'-t\' parameter or use heavier seeds with the \'-p\' parameter)");
  }

  // Clears the slots the previous text chunk touched (all of them once the record is full).
  void clear_touched() {
    ScanTables& t = *tables_;
    if (t.touched_count < kTouchedSize) {
      if (t.touched_count >= 256) std::sort(t.touched.begin(), t.touched.begin() + t.touched_count);
      for (int i = 0; i < t.touched_count; ++i) {
        t.last_pos[static_cast<size_t>(t.touched[i])] = -1;
        t.clear_tuple(static_cast<size_t>(t.touched[i]));
      }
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
      if (!f_->scan_tables) allocation_error("last_tuple_pos_with_diag", "errmessage()");
    }
    tables_ = f_->scan_tables;
    const size_t slots = static_cast<size_t>(mask_) + 1;
    if (!tables_->last_pos.reserve(slots)) allocation_error("last_tuple_pos_with_diag", "errmessage()");
    if (!tables_->last_tuple.reserve(slots)) allocation_error("last_tuple_ptr_with_diag", "errmessage()");
    try {
      if (tables_->touched.size() < static_cast<size_t>(kTouchedSize)) tables_->touched.resize(kTouchedSize);
      if (tables_->has_tuple.size() < slots / 64 + 1) tables_->has_tuple.resize(slots / 64 + 1);
    } catch (const std::exception&) {
      allocation_error("last_chunk_diag_used", "\"Assemble\"()");
    }
    reset_tables();
    tables_->touched_count = 0;
  }

  void reset_tables() {
    const size_t slots = static_cast<size_t>(mask_) + 1;
    std::fill(tables_->last_pos.data(), tables_->last_pos.data() + slots, -1);
    std::fill(tables_->has_tuple.begin(), tables_->has_tuple.end(), 0);
  }

  void append_list(tuple* t) {
    tuple_list* tl = CreateTupleList();
    tl->tuples = t;
    f_->tuple_lists_tail->next = tl;
    f_->tuple_lists_tail = tl;
  }

  // Starts loading the table lines a hit will read: the position slots of its nearby diagonals
  // and, when its diagonal holds a tuple, that tuple's pointer slot.
  void push_hit(int pos, int g, int span) {
    const int diag = pos + span - g + f_->diag_offset;
    __builtin_prefetch(tables_->last_pos.data() + ((diag - delta_) & mask_));
    __builtin_prefetch(tables_->last_pos.data() + ((diag + delta_) & mask_));
    const size_t slot = static_cast<size_t>(diag & mask_);
    if (tables_->has_tuple[slot >> 6] >> (slot & 63) & 1) __builtin_prefetch(tables_->last_tuple.data() + slot);
    ring_[tail_++ & (kHitRing - 1)] = {pos, g, span};
  }

  // Examines the oldest hits of the ring, in order, until at most `keep` are left.
  template <Variant V>
  void examine_ring(unsigned keep) {
    while (tail_ - head_ > keep) {
      const PendingHit h = ring_[head_++ & (kHitRing - 1)];
      const int pend = h.pos + h.span;
      if (pend != recent_pend_ && lanes_ <= 32) {
        recent_pend_ = pend;
        for (int k = 0; k < lanes_; ++k) recent_[k] = std::max({0, pend - rho_, pend - rho_ + k - delta_});
      }
      examine<V>(h.pos, pend, h.g, h.span);
    }
  }

  template <Variant V>
  void examine(int pos, int pend, int g, int span);
  void single_hit_extension(int pend, int g, int& left_end, int& right_end, int& score) const;
  void hand_off(int pos, long dot_base, long dot_total);

  const unsigned char* query_;
  int query_length_;
  feature* f_;
  long long hits_at_start_ = 0;
  long long walk_steps_ = 0;
  int mask_ = 1;
  std::vector<SeedIndex> seeds_;
  ScanTables* tables_ = nullptr;
  // Current text chunk.
  const unsigned char* text_ = nullptr;
  int text_length_ = 0;
  // Run settings, read once.
  int rho_ = gv_rho;
  int delta_ = gv_delta;
  int shifts_ = 2 * gv_delta + 1;
  int lanes_ = scan_detail::force_plain_candidate_search ? 33 : 2 * gv_delta + 1;
  // For the window being examined, the smallest entry compatible with each shift s = k - delta:
  // an entry L on diagonal diag + s chains when L >= 0, L >= pend - rho and L >= pend - rho + s.
  int recent_[32] = {};
  int recent_pend_ = -1;  // window end recent_ was computed for
  // Hits found but not yet examined, oldest at head_.
  struct PendingHit {
    int pos, g, span;
  };
  PendingHit ring_[kHitRing];
  unsigned head_ = 0, tail_ = 0;
  int min_span_ = gv_min_span;
  int tandem_ = gp_tandem_distance;
  bool single_hits_ = gp_hit_criterion == 1;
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
void ScanSession::examine(int pos, int pend, int g, int span) {
  const int diag = pend - g + f_->diag_offset;
  const int lo = V == Variant::Forward ? 0 : pend;
  const int hi = V == Variant::Forward ? pos : pos + (V == Variant::Reverse ? text_length_ : query_length_);
  int* const last_pos = tables_->last_pos.data();
  ScanTables& tables = *tables_;
  const size_t slot = static_cast<size_t>(diag & mask_);

  int dc = -1, l = -1;
  const int nearest = diag - delta_;
  const size_t nearest_slot = static_cast<size_t>(nearest & mask_);
  if (lanes_ <= 32 && nearest >= lo && diag + delta_ <= hi &&
      nearest_slot + static_cast<size_t>(2 * delta_) <= static_cast<size_t>(mask_)) {
    // No candidate needs clamping and their slots are contiguous: test all of them at once
    // against the per-shift bounds, then take the first compatible one in shift order.
    const int* p = last_pos + nearest_slot;
    uint32_t compatible = 0;
    for (int k = 0; k < lanes_; ++k) compatible |= static_cast<uint32_t>(p[k] >= recent_[k]) << k;
    if (compatible)
      for (int j = 0; j < shifts_; ++j) {
        const int lane = delta_ + gv_delta_shift[j];
        if (compatible >> lane & 1) {
          dc = diag + gv_delta_shift[j];
          l = p[lane];
          break;
        }
      }
  } else {
    for (int j = 0; j < shifts_; ++j) {
      const int c = std::clamp(diag + gv_delta_shift[j], lo, hi);
      const int lc = last_pos[static_cast<size_t>(c & mask_)];
      if (lc >= 0 && lc >= pend - rho_ && lc - c >= pend - diag - rho_) {
        dc = c;
        l = lc;
        break;
      }
    }
  }

  bool wrote_pos = false;
  if (dc >= 0) {
    const size_t dc_slot = static_cast<size_t>(dc & mask_);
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
      if (pend >= u->text_end) {
        u->size += pend - u->text_end;
        u->text_end = pend;
        last_pos[slot] = pend;
        wrote_pos = true;
      }
    } else {
      tuple* t = CreateTuple(pend, diag, span);
      last->next = t;
      tables.set_tuple(slot, t);
      last_pos[slot] = pend;
      wrote_pos = true;
    }
  } else {
    const int p = last_pos[slot];
    const int recency_base = V == Variant::Chunks ? pend : pos;
    bool kept = false;
    if (single_hits_ && (p < 0 || p < recency_base - rho_)) {
      int left_end, right_end, score;
      single_hit_extension(pend, g, left_end, right_end, score);
      ++f_->nb_single_hit_tests;
      if (score > f_->scan_score_threshold) {
        ++f_->nb_single_hit_exts;
        ++f_->nb_chains_built;
        tuple* t = CreateTuple(right_end, diag, right_end - left_end);
        append_list(t);
        tables.set_tuple(slot, t);
        last_pos[slot] = right_end;
        kept = true;
      }
    }
    if (!kept) {
      tables.clear_tuple(slot);
      last_pos[slot] = pend;
    }
    wrote_pos = true;
  }
  if (V == Variant::Chunks && wrote_pos && tables_->touched_count < kTouchedSize)
    tables_->touched[static_cast<size_t>(tables_->touched_count++)] = static_cast<int>(slot);
  ++f_->nb_single_hits;
}

// Every 32768 positions: the previous extension thread is joined, the lists that can no longer
// grow are taken off the chain here, in the scanning thread, and handed to a new extension
// thread that only resolves and releases them. The choice thus depends on the scan position
// alone, never on thread timing, and the two threads share no list.
void ScanSession::hand_off(int pos, long dot_base, long dot_total) {
  dot_writer(dot_base + pos, dot_total, f_);
  check_repetitiveness(dot_base + pos);
  add_clock_time(f_, f_->time_chain);
  join_extension(f_);
  f_->scan_pos = pos;
  f_->scan_score_threshold = f_->ungapped_score_threshold;
  if (pos != 0) {
    ListChain taken = take_finished_lists(f_, pos, tables_, mask_);
    if (!taken.lists.empty()) {
      try {
        f_->extension_thread = std::thread(resolve_chain, std::move(taken), query_, query_length_,
                                           text_, text_length_, f_);
      } catch (const std::exception&) {
        thread_error();
      }
    }
  }
  add_clock_time(f_, f_->time_align);
}

template <Variant V>
void ScanSession::scan_text(const unsigned char* text, int text_length, long dot_base,
                            long dot_total) {
  text_ = text;
  text_length_ = text_length;
  recent_pend_ = -1;
  f_->scan_score_threshold = f_->ungapped_score_threshold;
  MaskTracker masks(text, text_length);
  // The keys of a window are computed kKeyAhead positions early and the memory the window will
  // need is requested in stages (its key's entry, then its run of occurrences, then their table
  // slots), so that each load has arrived by the time the window is examined. The keys and the
  // order of the hits are those of a plain window-by-window scan.
  const int nseeds = static_cast<int>(seeds_.size());
  int keys[kKeyRing][kMaxSeeds];
  for (int ahead = -kKeyAhead; ahead < text_length; ++ahead) {
    const int pa = ahead + kKeyAhead;
    if (pa < text_length) {
      for (int si = 0; si < nseeds; ++si) {
        const SeedIndex& s = seeds_[static_cast<size_t>(si)];
        int key = -1;
        if (pa <= text_length - s.span && masks.window_clear(pa, s.span)) key = layout_key(s.layout, text + pa);
        keys[pa % kKeyRing][si] = key;
        if (key >= 0) __builtin_prefetch(s.first + key);
      }
    }
    const int pb = ahead + kKeyAhead / 2;  // its run of occurrences
    if (pb >= 0 && pb < text_length)
      for (int si = 0; si < nseeds; ++si) {
        const SeedIndex& s = seeds_[static_cast<size_t>(si)];
        const int key = keys[pb % kKeyRing][si];
        if (key >= 0 && s.first[key] >= 0) __builtin_prefetch(s.positions + s.first[key]);
      }
    // Hits of the window at pc go into the ring, their table lines are requested, and the
    // ring is examined up to kHitAhead hits behind. Hand-offs happen between the hits of two
    // positions, as in a window-by-window scan, after every earlier hit has been examined.
    const int pc = ahead;
    if (pc < 0) continue;
    if ((pc & 1023) == 0) check_repetitiveness(dot_base + pc);
    if (pc >= 1 && (pc - 1) % kHandOffPeriod == 0) {
      examine_ring<V>(0);
      hand_off(pc - 1, dot_base, dot_total);
    }
    for (int si = 0; si < nseeds; ++si) {
      const SeedIndex& s = seeds_[static_cast<size_t>(si)];
      const int key = keys[pc % kKeyRing][si];
      if (key < 0) continue;
      int i = s.first[key];
      const int end = s.first[key + 1];
      if (i < 0 || i == end) continue;
      const int pend = pc + s.span;
      for (; i != end; ++i) {
        const int g = s.positions[i];
        if (g < 0) break;
        if (V == Variant::Forward && !(g < pend - tandem_)) break;
        if (V == Variant::Reverse && !(g < text_length - pend)) break;
        examine_ring<V>(kHitRing - 1);
        push_hit(pc, g, s.span);
      }
    }
    examine_ring<V>(kHitAhead);
  }
  examine_ring<V>(0);
  if (text_length > 0 && (text_length - 1) % kHandOffPeriod == 0) hand_off(text_length - 1, dot_base, dot_total);
  dot_writer(dot_base + text_length, dot_total, f_);
  add_clock_time(f_, f_->time_chain);
  join_extension(f_);
  f_->scan_pos = text_length;
  ResolveTupleLists(query_, query_length_, text, text_length, 1, f_);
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

void AssembleForward(const unsigned char* query, int length, feature* f) {
  ScanSession session(query, length, 0, f);
  session.scan_text<Variant::Forward>(query, length, 0, length);
}

void AssembleReverse(const unsigned char* query, const unsigned char* text, int length, feature* f) {
  ScanSession session(query, length, length, f);
  session.scan_text<Variant::Reverse>(text, length, 0, length);
}

void Assemble(const unsigned char* query, int query_length, const unsigned char* text,
              int text_length, int text_nbchunks, const std::vector<std::string>& /*text_chunkname*/,
              const std::vector<int>& text_chunksize, const std::vector<int>& text_chunkstart,
              feature* f) {
  f->text_chunk = 0;
  ScanSession session(query, query_length, query_length, f);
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
    resolve_chain(take_finished_lists(f, f->scan_pos, nullptr, 0), query, query_length, text,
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
      for (const tuple* t = cur->tuples; t; t = t->next) ++taken.tuples;
      taken.push(cur);
    }
    cur = next;
  }
  resolve_chain(taken, query, query_length, text, text_length, f);
}

}  // namespace vesk
