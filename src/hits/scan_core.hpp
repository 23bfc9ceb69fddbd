// Building blocks of the hit scan shared by the scanning thread and the hit pipeline's workers:
// large-page tables, the per-seed query index, the search for a chainable recent hit on a nearby
// diagonal, and the window-by-window walk that reports every seed hit of a text stretch.
// Internal to src/hits.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "run/config.hpp"
#include "run/large_pages.hpp"
#include "hits/scan.hpp"
#include "hits/scan_detail.hpp"
#include "seed/key_hash.hpp"
#include "seed/key_index.hpp"
#include "seed/motifs.hpp"
#include "seed/window_keys.hpp"

namespace vesk::scan_core {

constexpr int kKeyAhead = 16;  // positions between a window's key computation and its examination
constexpr int kKeyRing = 32;   // key ring size: a power of two above kKeyAhead
constexpr unsigned kHitAhead = 64;  // hits between a hit's table requests and its examination
constexpr unsigned kHitRing = 256;  // hit ring size: a power of two above kHitAhead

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
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  T get(size_t i) const { return data_[i]; }
  // Grows to at least n entries (contents are not kept); false when memory is short.
  bool reserve(size_t n) {
    if (n <= size_) return true;
    constexpr size_t kPage = size_t{2} << 20;
    const size_t bytes = (n * sizeof(T) + kPage - 1) / kPage * kPage;
    void* p = allocate_large_pages(bytes);
    if (!p) return false;
    std::free(data_);
    data_ = static_cast<T*>(p);
    size_ = bytes / sizeof(T);
    return true;
  }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

// Slots of the diagonal tables: diagonal d is kept in slot d mod size, the size being what the
// diagonals live at once need, not the next power of two (which would waste up to half of the
// largest tables of the scan). The remainder is taken by two multiplications (Lemire, Kaser and
// Kurz, "Faster remainder by direct computation", 2019), exact for every 32-bit dividend.
class DiagSlots {
 public:
  DiagSlots() = default;
  // size in [1, 2^31].
  explicit DiagSlots(uint32_t size)
      : size_(size),
        inverse_(UINT64_MAX / size + 1),
        bias_(static_cast<uint32_t>(uint64_t{size} * ((uint64_t{1} << 31) / size + 1))) {}
  uint32_t size() const { return size_; }
  // d mod size, in [0, size): a negative d is first raised by a multiple of size above 2^31.
  uint32_t of(int diag) const {
    const uint32_t a = static_cast<uint32_t>(diag) + (diag < 0 ? bias_ : 0u);
    return static_cast<uint32_t>((static_cast<unsigned __int128>(inverse_ * a) * size_) >> 64);
  }
  // The slot k diagonals away from `slot`, |k| <= size.
  uint32_t step(uint32_t slot, int k) const {
    int64_t s = int64_t{slot} + k;
    if (s < 0) s += size_;
    else if (s >= int64_t{size_}) s -= size_;
    return static_cast<uint32_t>(s);
  }

 private:
  uint32_t size_ = 1;
  uint64_t inverse_ = 0;  // 2^64 / size, rounded up (0 for size 1, whose remainder is 0)
  uint32_t bias_ = 0;     // a multiple of size in [2^31, 2^32), modulo 2^32
};

// The scanning thread's table of the last window end recorded on each diagonal slot, -1 for none.
// Narrow tables take two bytes an entry, which halves the lines the scan's random reads of nearby
// diagonals touch: the low fifteen bits hold end - base + 1 (0 for none), the base following the
// scan (advance), and an end that falls below the base is forgotten, by then far too old to chain
// with any hit to come. The top bit of a narrow entry says whether the slot holds a tuple (see
// TupleSlots), so that the hit that reads the slot's end learns it from the same line. Wide
// tables keep the ends as they are, for searches whose ends can lie far apart (a chaining reach
// near the kept distance, or single-hit extensions that reach arbitrarily far ahead).
class PositionTable {
 public:
  static constexpr int kKeep = 16384;  // largest distance kept below the scan position by a rebase
  // The distance kept when the chaining reach allows it: a rebase then comes every 26624
  // positions instead of every 14336, and each walks the whole table.
  static constexpr int kShortKeep = 4096;
  static constexpr uint16_t kTupleFlag = 0x8000;
  static constexpr uint16_t kEndBits = 0x7FFF;

  // Room for n slots of the given width, none set, a narrow table's rebases keeping `keep`
  // (at most kKeep) below the scan position; false when memory is short.
  bool prepare(size_t n, bool narrow, int keep = kKeep) {
    narrow_ = narrow;
    keep_ = keep;
    size_ = n;
    if (!(narrow ? narrow_table_.reserve(n) : wide_table_.reserve(n))) return false;
    clear();
    return true;
  }
  bool narrow() const { return narrow_; }
  int base() const { return base_; }
  const uint16_t* narrow_data() const { return narrow_table_.data(); }
  uint16_t* narrow_data() { return narrow_table_.data(); }
  const int* wide_data() const { return wide_table_.data(); }
  const void* address(size_t slot) const {
    return narrow_ ? static_cast<const void*>(narrow_table_.data() + slot) : wide_table_.data() + slot;
  }

  int get(size_t slot) const {
    if (!narrow_) return wide_table_.get(slot);
    const int v = narrow_table_.get(slot) & kEndBits;
    return v ? base_ + v - 1 : -1;
  }
  // end in [base, base + 32766] for a narrow table, whose tuple bit stays as it is.
  void put(size_t slot, int end) {
    if (narrow_) {
      uint16_t& e = narrow_table_[slot];
      e = static_cast<uint16_t>((e & kTupleFlag) | (end - base_ + 1));
    } else {
      wide_table_[slot] = end;
    }
  }
  // The same for a narrow table, whose slot then holds no tuple.
  void put_without_tuple(size_t slot, int end) { narrow_table_[slot] = static_cast<uint16_t>(end - base_ + 1); }
  void forget(size_t slot) {
    if (narrow_) narrow_table_[slot] = 0;
    else wide_table_[slot] = -1;
  }
  // Every slot unset (and, narrow, without a tuple); a narrow table starts again at base `base`.
  void clear(int base = 0) {
    if (narrow_) std::fill(narrow_table_.data(), narrow_table_.data() + size_, uint16_t{0});
    else std::fill(wide_table_.data(), wide_table_.data() + size_, -1);
    base_ = base;
  }
  // Every end unset, the tuple bits of a narrow table kept; it starts again at base `base`.
  void clear_ends(int base) {
    if (narrow_) {
      uint16_t* const t = narrow_table_.data();
      for (size_t i = 0; i < size_; ++i) t[i] = static_cast<uint16_t>(t[i] & kTupleFlag);
      base_ = base;
    } else {
      clear(base);
    }
  }
  // The caller has unset every slot it set (forget): the base may move anywhere.
  void restart(int base) { base_ = base; }
  // With the scan at position pos, moves the base of a narrow table up to pos - keep once pos
  // is kReach beyond it, so that the ends written until the next move, below base + kReach plus
  // a window, fit the fifteen bits an entry holds; true when it moved. The caller has written
  // every end below pos.
  bool advance(int pos) {
    if (!narrow_ || pos - base_ < kReach) return false;
    const int shift = pos - keep_ - base_;
    uint16_t* const t = narrow_table_.data();
    for (size_t i = 0; i < size_; ++i) {
      const int end = t[i] & kEndBits;
      t[i] = static_cast<uint16_t>((t[i] & kTupleFlag) | (end > shift ? end - shift : 0));
    }
    base_ += shift;
    return true;
  }

  // Narrow tables are used only for windows below kKeep / 8, so an entry stays below 2^15 - 1.
  static constexpr int kReach = kKeep + 14336;

 private:
  LargeTable<uint16_t> narrow_table_;
  LargeTable<int> wide_table_;
  size_t size_ = 0;
  int base_ = 0;
  int keep_ = kKeep;
  bool narrow_ = false;
};

// Index of one seed for the current query chunk.
struct SeedIndex {
  SeedLayout layout;
  int span;
  const int* first;    // run starts by key (tables of every key), or
  const KeyHash* map;  // the map of the chunk's keys, when not null
  PositionList positions;  // listcompress, owned by the QueryIndex
};

// Index of seed `seed` just built into f (CreateKeyList), with its listcompress.
inline SeedIndex seed_index(int seed, PositionList positions, const feature* f) {
  const KeyHash* map = f->keycode_hash[seed] && f->keycode_hash[seed]->active ? f->keycode_hash[seed] : nullptr;
  return {make_seed_layout(seed), gv_seed_span[seed], map ? nullptr : f->keycode_first[seed], map, positions};
}

enum class Variant { Forward, Reverse, Chunks };

// Bit k set when q[k] > below[k], for k < lanes: the search's test one entry at a time.
template <typename Entry, typename Bound>
uint32_t lanes_above(const Entry* q, const Bound* below, int lanes) {
  uint32_t bits = 0;
  for (int k = 0; k < lanes; ++k) bits |= static_cast<uint32_t>(q[k] > below[k]) << k;
  return bits;
}

// The entries of a table of window ends as the search reads them: int entries as they are
// (-1 for none), or the two-byte entries of a narrow PositionTable with its base.
struct WideEntries {
  const int* p;
  int get(uint32_t slot) const { return p[slot]; }
  // Bit k set when entry first + k is above below[k] (lanes past `lanes` hold INT_MAX bounds);
  // `whole` when loads of whole groups of four stay inside the table.
  uint32_t above(uint32_t first, const int* below, int lanes, bool whole) const {
    const int* const q = p + first;
#if defined(__SSE2__)
    if (whole) {
      uint32_t bits = 0;
      for (int g = 0; g < (lanes + 3) / 4; ++g) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 4 * g));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(below + 4 * g));
        bits |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(v, b)))) << (4 * g);
      }
      return bits;
    }
#else
    (void)whole;
#endif
    return lanes_above(q, below, lanes);
  }
  static constexpr int kGroup = 4;  // entries a whole-group load reads
  static constexpr bool kNarrow = false;
};

struct NarrowEntries {
  const uint16_t* p;
  int base;
  int get(uint32_t slot) const {
    const int v = p[slot] & PositionTable::kEndBits;
    return v ? base + v - 1 : -1;
  }
  // `below` holds the bounds as entries: an end L is above bound B when its entry
  // v = L - base + 1 (v > 0, the tuple bit left out) is above B - base + 1, clamped to
  // [0, 32767].
  uint32_t above(uint32_t first, const uint16_t* below, int lanes, bool whole) const {
    const uint16_t* const q = p + first;
#if defined(__SSE2__)
    if (whole) {
      uint32_t bits = 0;
      const __m128i ends = _mm_set1_epi16(static_cast<short>(PositionTable::kEndBits));
      for (int g = 0; g < (lanes + 7) / 8; ++g) {
        const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8 * g)), ends);
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(below + 8 * g));
        const __m128i gt = _mm_cmpgt_epi16(v, b);
        bits |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(gt, _mm_setzero_si128()))) << (8 * g);
      }
      return bits;
    }
#else
    (void)whole;
#endif
    uint32_t bits = 0;
    for (int k = 0; k < lanes; ++k) bits |= static_cast<uint32_t>((q[k] & PositionTable::kEndBits) > below[k]) << k;
    return bits;
  }
  static constexpr int kGroup = 8;
  static constexpr bool kNarrow = true;
};

// The search for a recent hit on a nearby diagonal: the first candidate diagonal, in shift
// order, whose last recorded window end is recent enough to chain with the window being examined.
// Only entries at or after pend - rho can ever match, which is what lets the hit pipeline rebuild
// an equivalent table from the last few hundred positions alone.
class CandidateSearch {
 public:
  explicit CandidateSearch(DiagSlots slots) : slots_(slots) {
    for (int k = 0; k < 32; ++k) padding_[k] = k < lanes_ ? 0 : 32767;
  }

  void reset() {
    pend_ = -1;
    narrow_base_ = INT_MIN;
  }

  // The hit at window end pend on diagonal diag (in `slot`): dc, its entry l and the slot of dc
  // when a candidate is found, dc = l = -1 otherwise.
  template <Variant V>
  void find(const int* last_pos, int pos, int pend, int diag, uint32_t slot, int text_length, int query_length,
            int& dc, int& l, uint32_t& dc_slot) {
    find_in<V>(WideEntries{last_pos}, pos, pend, diag, slot, text_length, query_length, dc, l, dc_slot);
  }
  template <Variant V>
  void find(const PositionTable& table, int pos, int pend, int diag, uint32_t slot, int text_length,
            int query_length, int& dc, int& l, uint32_t& dc_slot) {
    if (table.narrow())
      find_in<V>(NarrowEntries{table.narrow_data(), table.base()}, pos, pend, diag, slot, text_length, query_length, dc,
              l, dc_slot);
    else
      find_in<V>(WideEntries{table.wide_data()}, pos, pend, diag, slot, text_length, query_length, dc, l, dc_slot);
  }

  template <Variant V, class Entries>
  void find_in(const Entries& entries, int pos, int pend, int diag, uint32_t slot, int text_length, int query_length,
            int& dc, int& l, uint32_t& dc_slot) {
    if constexpr (Entries::kNarrow) {
      if ((pend != narrow_pend_ || entries.base != narrow_base_) && lanes_ <= 32) narrow_bounds(pend, entries.base);
    } else if (pend != pend_ && lanes_ <= 32) {
      pend_ = pend;
      for (int k = 0; k < lanes_; ++k) below_[k] = std::max({0, pend - rho_, pend - rho_ + k - delta_}) - 1;
    }
    const int lo = V == Variant::Forward ? 0 : pend;
    const int hi = V == Variant::Forward ? pos : pos + (V == Variant::Reverse ? text_length : query_length);
    dc = -1;
    l = -1;
    const int nearest = diag - delta_;
    const uint32_t nearest_slot = slots_.step(slot, -delta_);
    if (lanes_ <= 32 && nearest >= lo && diag + delta_ <= hi &&
        size_t{nearest_slot} + static_cast<size_t>(2 * delta_) < size_t{slots_.size()}) {
      // No candidate needs clamping and their slots are contiguous: test all of them at once
      // against the per-shift bounds, then take the first compatible one in shift order.
      const int groups = (lanes_ + Entries::kGroup - 1) / Entries::kGroup;
      const bool whole = size_t{nearest_slot} + static_cast<size_t>(groups * Entries::kGroup) <= size_t{slots_.size()};
      uint32_t compatible;
      if constexpr (Entries::kNarrow) compatible = entries.above(nearest_slot, narrow_below_, lanes_, whole);
      else compatible = entries.above(nearest_slot, below_, lanes_, whole);
      if (compatible) {
        // The first compatible lane in shift order (0, -1, +1, -2, +2, ...): the nearest one to
        // the hit's own diagonal, the lower one on a tie.
        const uint32_t at_or_below = compatible & ((uint32_t{2} << delta_) - 1);
        const uint32_t above = compatible >> delta_ >> 1;
        const int down = at_or_below ? delta_ - (31 - __builtin_clz(at_or_below)) : 64;
        const int up = above ? __builtin_ctz(above) + 1 : 64;
        const int lane = down <= up ? delta_ - down : delta_ + up;
        dc = diag + lane - delta_;
        dc_slot = nearest_slot + static_cast<uint32_t>(lane);
        l = entries.get(dc_slot);
      }
      return;
    }
    for (int j = 0; j < shifts_; ++j) {
      const int c = std::clamp(diag + gv_delta_shift[j], lo, hi);
      const uint32_t cs = slots_.of(c);
      const int lc = entries.get(cs);
      if (lc >= 0 && lc >= pend - rho_ && lc - c >= pend - diag - rho_) {
        dc = c;
        l = lc;
        dc_slot = cs;
        return;
      }
    }
  }

 private:
  DiagSlots slots_;
  int rho_ = gv_rho;
  int delta_ = gv_delta;
  int shifts_ = 2 * gv_delta + 1;
  int lanes_ = scan_detail::force_plain_candidate_search ? 33 : 2 * gv_delta + 1;
  // For the window end pend_, one less than the smallest entry compatible with each shift
  // s = k - delta: an entry L on diagonal diag + s chains when L >= 0, L >= pend - rho and
  // L >= pend - rho + s. Lanes past the shifts stay at INT_MAX, which no entry passes.
  alignas(16) int below_[32] = {INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX,
                                INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX,
                                INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX,
                                INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX};
  int pend_ = -1;
  // below_ as the entries of a narrow table with base narrow_base_ for the window end
  // narrow_pend_ (narrow_base_ INT_MIN: not computed); lanes past the shifts hold 32767.
  alignas(16) uint16_t narrow_below_[32] = {};
  int narrow_pend_ = -1;
  int narrow_base_ = INT_MIN;

  // Lane k of a narrow bound is max(0, pend - rho, pend - rho + k - delta) - base, clamped to
  // [0, 32767]: the larger of the first two terms, and the third, which grows by one a lane,
  // taken from a saturated start.
  void narrow_bounds(int pend, int base) {
    narrow_pend_ = pend;
    narrow_base_ = base;
    const int64_t a = int64_t{pend} - rho_ - base;
    const int64_t flat = std::clamp<int64_t>(std::max<int64_t>(a, -int64_t{base}), 0, 32767);
    const int64_t start = std::clamp<int64_t>(a - delta_, -32768, 32767);
    const int groups = (lanes_ + 7) / 8;
#if defined(__SSE2__)
    static constexpr short kRamp[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const __m128i ramp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRamp));
    const __m128i low = _mm_set1_epi16(static_cast<short>(flat));
    for (int g = 0; g < groups; ++g) {
      const __m128i v = _mm_adds_epi16(_mm_set1_epi16(static_cast<short>(std::min<int64_t>(start + 8 * g, 32767))), ramp);
      const __m128i pad = _mm_load_si128(reinterpret_cast<const __m128i*>(padding_ + 8 * g));
      _mm_store_si128(reinterpret_cast<__m128i*>(narrow_below_ + 8 * g), _mm_max_epi16(_mm_max_epi16(v, low), pad));
    }
#else
    for (int k = 0; k < groups * 8; ++k)
      narrow_below_[k] = static_cast<uint16_t>(
          std::max<int64_t>({flat, std::clamp<int64_t>(start + k, 0, 32767), int64_t{padding_[k]}}));
#endif
  }
  // 0 for the lanes of the shifts, 32767 past them.
  alignas(16) int16_t padding_[32] = {};
};

// Walks the windows at positions [from, to) of a text in order and reports every seed hit as a
// plain window-by-window scan finds them: on_position(pc) before the hits of position pc (false
// stops the walk), on_hit(pc, query_position, seed) for each hit. The keys of a window are
// computed kKeyAhead positions early and the memory it needs is requested in stages (its key's
// entry, then its run of occurrences), so that each load has arrived when the window is reached.
template <Variant V, class OnPosition, class OnHit>
void for_each_hit(const std::vector<SeedIndex>& seeds, const unsigned char* text, int text_length,
                  int from, int to, int tandem, OnPosition&& on_position, OnHit&& on_hit) {
  MaskTracker masks(text, text_length, from);
  LetterWord letters(text, text_length, from);
  const int nseeds = static_cast<int>(seeds.size());
  int keys[kKeyRing][kMaxSeeds];
  int starts[kKeyRing][kMaxSeeds];  // run starts of the seeds indexed on a map
  for (int ahead = from - kKeyAhead; ahead < to; ++ahead) {
    const int pa = ahead + kKeyAhead;
    if (pa >= from && pa < to) {
      const uint64_t word = letters.advance();
      for (int si = 0; si < nseeds; ++si) {
        const SeedIndex& s = seeds[static_cast<size_t>(si)];
        int key = -1;
        if (pa <= text_length - s.span && masks.window_clear(pa, s.span))
          key = s.layout.blocks.empty() ? layout_key(s.layout, text + pa) : word_key(s.layout, word);
        keys[pa % kKeyRing][si] = key;
        if (key >= 0) __builtin_prefetch(s.map ? static_cast<const void*>(s.map->slot_address(static_cast<uint32_t>(key))) : s.first + key);
      }
    }
    const int pb = ahead + kKeyAhead / 2;  // its run of occurrences
    if (pb >= from && pb < to)
      for (int si = 0; si < nseeds; ++si) {
        const SeedIndex& s = seeds[static_cast<size_t>(si)];
        const int key = keys[pb % kKeyRing][si];
        if (s.map) {
          const int start = key >= 0 ? s.map->run_begin(static_cast<uint32_t>(key)) : -1;
          starts[pb % kKeyRing][si] = start;
          if (start >= 0) __builtin_prefetch(s.positions.address(static_cast<size_t>(start)));
        } else if (key >= 0 && s.first[key] >= 0) {
          // Runs average a few dozen entries: their second line is requested too.
          const unsigned char* const run = s.positions.address(static_cast<size_t>(s.first[key]));
          __builtin_prefetch(run);
          __builtin_prefetch(run + 64);
        }
      }
    const int pc = ahead;
    if (pc < from) continue;
    if (!on_position(pc)) return;
    for (int si = 0; si < nseeds; ++si) {
      const SeedIndex& s = seeds[static_cast<size_t>(si)];
      const int key = keys[pc % kKeyRing][si];
      if (key < 0) continue;
      // A run on a map always ends with a -1.
      int i = s.map ? starts[pc % kKeyRing][si] : s.first[key];
      const int end = s.map ? -1 : s.first[key + 1];
      if (i < 0 || i == end) continue;
      const int pend = pc + s.span;
      const size_t stride = s.positions.stride();
      for (const unsigned char* at = s.positions.address(static_cast<size_t>(i)); i != end; ++i, at += stride) {
        const int g = s.positions.read(at);
        if (g < 0) break;
        if (V == Variant::Forward && !(g < pend - tandem)) break;
        if (V == Variant::Reverse && !(g < text_length - pend)) break;
        on_hit(pc, g, si);
      }
    }
  }
}

}  // namespace vesk::scan_core
