// Building blocks of the hit scan shared by the scanning thread and the hit pipeline's workers:
// large-page tables, the per-seed query index, the search for a chainable recent hit on a nearby
// diagonal, and the window-by-window walk that reports every seed hit of a text stretch.
// Internal to src/hits.
#pragma once

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cli/config.hpp"
#include "hits/scan.hpp"
#include "hits/scan_detail.hpp"
#include "seed/key_hash.hpp"
#include "seed/key_index.hpp"
#include "seed/motifs.hpp"
#include "seed/window_keys.hpp"

namespace vesk::scan_core {

constexpr int kKeyAhead = 8;   // positions between a window's key computation and its examination
constexpr int kKeyRing = 16;   // key ring size: a power of two above kKeyAhead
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

// The search for a recent hit on a nearby diagonal: the first candidate diagonal, in shift
// order, whose last recorded window end is recent enough to chain with the window being examined.
// Only entries at or after pend - rho can ever match, which is what lets the hit pipeline rebuild
// an equivalent table from the last few hundred positions alone.
class CandidateSearch {
 public:
  explicit CandidateSearch(DiagSlots slots) : slots_(slots) {}

  void reset() { pend_ = -1; }

  // The hit at window end pend on diagonal diag (in `slot`): dc, its entry l and the slot of dc
  // when a candidate is found, dc = l = -1 otherwise.
  template <Variant V>
  void find(const int* last_pos, int pos, int pend, int diag, uint32_t slot, int text_length, int query_length,
            int& dc, int& l, uint32_t& dc_slot) {
    if (pend != pend_ && lanes_ <= 32) {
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
      const int* p = last_pos + nearest_slot;
      const uint32_t compatible =
          compatible_lanes(p, size_t{nearest_slot} + static_cast<size_t>(groups_ * 4) <= size_t{slots_.size()});
      if (compatible) {
        // The first compatible lane in shift order (0, -1, +1, -2, +2, ...): the nearest one to
        // the hit's own diagonal, the lower one on a tie.
        const uint32_t at_or_below = compatible & ((uint32_t{2} << delta_) - 1);
        const uint32_t above = compatible >> delta_ >> 1;
        const int down = at_or_below ? delta_ - (31 - __builtin_clz(at_or_below)) : 64;
        const int up = above ? __builtin_ctz(above) + 1 : 64;
        const int lane = down <= up ? delta_ - down : delta_ + up;
        dc = diag + lane - delta_;
        l = p[lane];
        dc_slot = nearest_slot + static_cast<uint32_t>(lane);
      }
      return;
    }
    for (int j = 0; j < shifts_; ++j) {
      const int c = std::clamp(diag + gv_delta_shift[j], lo, hi);
      const uint32_t cs = slots_.of(c);
      const int lc = last_pos[cs];
      if (lc >= 0 && lc >= pend - rho_ && lc - c >= pend - diag - rho_) {
        dc = c;
        l = lc;
        dc_slot = cs;
        return;
      }
    }
  }

 private:
  // Bit k set when entry p[k] is compatible with its shift; `whole_groups` when the loads of
  // whole groups of four stay inside the table.
  uint32_t compatible_lanes(const int* p, bool whole_groups) const {
#if defined(__SSE2__)
    if (whole_groups) {
      uint32_t bits = 0;
      for (int g = 0; g < groups_; ++g) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * g));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(below_ + 4 * g));
        bits |= static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(v, b)))) << (4 * g);
      }
      return bits;
    }
#else
    (void)whole_groups;
#endif
    uint32_t bits = 0;
    for (int k = 0; k < lanes_; ++k) bits |= static_cast<uint32_t>(p[k] > below_[k]) << k;
    return bits;
  }

  DiagSlots slots_;
  int rho_ = gv_rho;
  int delta_ = gv_delta;
  int shifts_ = 2 * gv_delta + 1;
  int lanes_ = scan_detail::force_plain_candidate_search ? 33 : 2 * gv_delta + 1;
  int groups_ = (std::min(lanes_, 32) + 3) / 4;
  // For the window end pend_, one less than the smallest entry compatible with each shift
  // s = k - delta: an entry L on diagonal diag + s chains when L >= 0, L >= pend - rho and
  // L >= pend - rho + s. Lanes past the shifts stay at INT_MAX, which no entry passes.
  alignas(16) int below_[32] = {INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX,
                                INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX,
                                INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX,
                                INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX};
  int pend_ = -1;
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
  const int nseeds = static_cast<int>(seeds.size());
  int keys[kKeyRing][kMaxSeeds];
  int starts[kKeyRing][kMaxSeeds];  // run starts of the seeds indexed on a map
  for (int ahead = from - kKeyAhead; ahead < to; ++ahead) {
    const int pa = ahead + kKeyAhead;
    if (pa >= from && pa < to) {
      for (int si = 0; si < nseeds; ++si) {
        const SeedIndex& s = seeds[static_cast<size_t>(si)];
        int key = -1;
        if (pa <= text_length - s.span && masks.window_clear(pa, s.span)) key = layout_key(s.layout, text + pa);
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
          __builtin_prefetch(s.positions.address(static_cast<size_t>(s.first[key])));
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
