// Sixteen gap alignments in the sixteen-bit lanes of AVX2 vectors. Lane l of every vector holds
// band l: cell b of the work rows of alignment_Xdrop's portable kernel is vector b of each row
// here, so each lane goes through exactly the cells, cuts and end tests of that kernel, with its
// own lengths, band width, drop and extent. The bands stream through the lanes in order of width:
// a lane whose band ends takes the next band at once, so that the lanes stay busy while their
// bands die after different numbers of rows.
//
// The cells saturate as in the vector kernel's sixteen-bit form, with the same bounds: NEG is the
// lowest cell value, a cell whose value differs from the 32-bit one came from a clamped value and
// stays below -32768 + P * LS (P the largest pair score, LS the rows), under the drop's floor, so
// the cuts and deaths are those of the 32-bit cells; an end value that low is left to the
// portable kernel.
#include "align/band_lanes.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "align/cpu_features.hpp"
#include "align/scoring.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VESK_LANES_AVX2 1
#else
#define VESK_LANES_AVX2 0
#endif

namespace vesk {

#if VESK_LANES_AVX2

namespace {

constexpr int kLanes = 16;
constexpr int kMaxWidth = 64;   // cells of the widest band run in lanes
constexpr int kMaxRows = 1024;  // rows of the longest band run in lanes
constexpr int kLow16 = -32768;
constexpr int kRowGain = 8000;   // P * LS at most: the rise of a clamped value over the whole band
constexpr int kLowScore = -4096; // gap open cost, in magnitude, at most
constexpr int kCostBound = 1000; // pair scores and gap extension cost, in magnitude, at most

// One band in lane form: S is the shorter side (the text on a tie), as in alignment_Xdrop.
struct Lane {
  int index;
  const unsigned char* s_first;
  const unsigned char* t_first;
  int LS, LT, W, X;
  bool s_is_query;
};

// Bands taken per call of the lane runner: its work lists live on the stack.
constexpr int kBandsPerCall = 256;

// The letters of the bands in the lanes and their work rows. A band loaded into lane l at step g0
// (its row 0) has its letter x of each side at entry (g0 + x) mod kRing of column l, so that at
// step g every lane finds the letters of its row g - g0 in the same entries. The high byte of an
// entry holds the part of the pair index (query code * 4 + text code) its letter gives, the low
// byte 0x80, so that a byte shuffle of the two parts' union puts the pair score, times 256, in
// the sixteen bits of the lane.
constexpr int kRing = 2048;  // above kMaxRows + kMaxWidth: a band's letters never wrap onto each other
struct LaneRows {
  alignas(32) uint16_t s[kRing][kLanes];
  alignas(32) uint16_t t[kRing][kLanes];
  alignas(32) int16_t h[2][kMaxWidth][kLanes];
  alignas(32) int16_t f[2][kMaxWidth][kLanes];
};

bool fits16(const Scoring& sc, int P, int LS, int X) {
  const int E = sc.gap_extend, G = sc.gap_open;
  return P <= kCostBound && static_cast<int64_t>(P) * LS <= kRowGain && E <= 0 && E >= -kCostBound && G <= 0 &&
         G >= kLowScore && X >= -kRowGain && X <= 2 * kRowGain;
}

// The set-up alignment_Xdrop makes of a band, when the band runs in lanes.
bool to_lane(const GapBand& g, const Scoring& sc, int P, Lane& lane) {
  const int L1 = std::max(g.L1, 0), L2 = std::max(g.L2, 0);
  lane.s_is_query = L1 < L2;
  lane.LS = std::min(L1, L2);
  lane.LT = std::max(L1, L2);
  if (lane.LS == 0 || lane.LS > kMaxRows) return false;
  const int64_t width = static_cast<int64_t>(lane.LT) - lane.LS + 2 * static_cast<int64_t>(sc.delta) + 3;
  if (width > kMaxWidth) return false;
  lane.W = static_cast<int>(width);
  lane.X = g.X;
  if (!fits16(sc, P, lane.LS, g.X)) return false;
  const unsigned char* q_first = g.query + g.p1;
  const unsigned char* t_first = g.text + g.p2;
  lane.s_first = lane.s_is_query ? q_first : t_first;
  lane.t_first = lane.s_is_query ? t_first : q_first;
  const unsigned char* s_last = lane.s_first + (lane.LS - 1);
  const unsigned char* t_last = lane.t_first + (lane.LT - 1);
  return std::less<>()(s_last, lane.t_first) || std::less<>()(t_last, lane.s_first);
}

}  // namespace

VESK_AVX2_BEGIN

namespace {

inline __m256i load(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }
inline void store(void* p, __m256i v) { _mm256_store_si256(static_cast<__m256i*>(p), v); }
inline __m256i max16(__m256i a, __m256i b) { return _mm256_max_epi16(a, b); }
inline __m256i adds(__m256i a, __m256i b) { return _mm256_adds_epi16(a, b); }
inline __m256i gt(__m256i a, __m256i b) { return _mm256_cmpgt_epi16(a, b); }
inline __m256i sv(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
inline uint32_t bits(__m256i mask) { return static_cast<uint32_t>(_mm256_movemask_epi8(mask)); }

// Writes letters 1 .. length of one side of lane l, read from `first`, at entries g0 + x, sixteen
// letters at a time where it can. Returns false when a letter is not a base.
bool fill_side(uint16_t (*side)[kLanes], int l, int g0, const unsigned char* first, int length, int shift) {
  const auto entry = [shift](unsigned code) { return static_cast<uint16_t>(((code & 3u) << shift) << 8 | 0x80u); };
  __m128i seen = _mm_setzero_si128();
  const __m128i count = _mm_cvtsi32_si128(shift + 8);
  alignas(32) uint16_t entries[16];
  int x = 0;
  for (; x + 16 <= length; x += 16) {
    const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + x));
    seen = _mm_or_si128(seen, codes);
    const __m256i wide = _mm256_and_si256(_mm256_cvtepu8_epi16(codes), _mm256_set1_epi16(3));
    store(entries, _mm256_or_si256(_mm256_sll_epi16(wide, count), _mm256_set1_epi16(0x80)));
    for (int t = 0; t < 16; ++t) side[(g0 + x + 1 + t) & (kRing - 1)][l] = entries[t];
  }
  unsigned rest = 0;
  for (; x < length; ++x) {
    const unsigned code = first[x];
    rest |= code;
    side[(g0 + x + 1) & (kRing - 1)][l] = entry(code);
  }
  return _mm_testz_si128(seen, _mm_set1_epi8(static_cast<char>(~3))) && (rest & ~3u) == 0;
}

// Runs the bands order[0 .. count - 1] through the lanes: value[n] takes the result of band
// order[n] and ok[n] whether it holds the 32-bit kernel's value.
void run_stream(const Lane* const* order, int count, const Scoring& sc, int P, __m256i table, LaneRows& r,
                int* value, char* ok) {
  const int b0 = sc.delta + 1;
  // Per lane: its band's rows, the length of its longer side, the drop's floor, the extent k .. i
  // and the row; band[l] is the position in `order` of the band in lane l.
  alignas(32) int16_t ls[kLanes], lt[kLanes], floor[kLanes], k[kLanes], i[kLanes], row[kLanes];
  int band[kLanes];
  const __m256i out = sv(kLow16);
  int16_t gap0[kMaxWidth];  // the gap values of row 0
  int widest = 0;
  for (int n = 0; n < count; ++n) widest = std::max(widest, order[n]->W);
  for (int b = 0; b < widest; ++b) {
    gap0[b] = static_cast<int16_t>(b == b0 ? kLow16 : std::max<int64_t>(sc.gap_run(std::abs(b - b0)), kLow16));
    for (int c = 0; c < 2; ++c) {
      store(r.h[c][b], out);
      store(r.f[c][b], out);
    }
  }
  // Cells past a lane's band hold NEG: the cells below `width` are set when a band is loaded,
  // and those above were last set at the start, as bands come in order of width.
  int next = 0, width = 0, c = 0;
  uint32_t busy = 0;  // two bits for each lane holding a band
  // Loads the next band, if any, into lane l at step g: its row 1 is computed at step g + 1 into
  // buffer c from its row 0 in buffer c ^ 1.
  const auto load_lane = [&](int l, int g) {
    band[l] = -1;
    ls[l] = lt[l] = floor[l] = k[l] = i[l] = row[l] = 0;
    if (next == count) return;
    const Lane& lane = *order[next];
    band[l] = next++;
    width = std::max(width, lane.W);
    const bool s_fine = fill_side(r.s, l, g, lane.s_first, lane.LS, lane.s_is_query ? 2 : 0);
    const bool t_fine = fill_side(r.t, l, g, lane.t_first, lane.LT, lane.s_is_query ? 0 : 2);
    ok[band[l]] = s_fine && t_fine;  // a band with other letters runs, but its value is not taken
    for (int b = 0; b < width; ++b) {
      r.h[c][b][l] = r.f[c][b][l] = kLow16;
      r.h[c ^ 1][b][l] = static_cast<int16_t>(b == b0 ? 0 : kLow16);
      r.f[c ^ 1][b][l] = b < lane.W ? gap0[b] : static_cast<int16_t>(kLow16);
    }
    ls[l] = static_cast<int16_t>(lane.LS);
    lt[l] = static_cast<int16_t>(lane.LT);
    floor[l] = static_cast<int16_t>(-lane.X - 1);
    i[l] = static_cast<int16_t>(lane.W - 1);
    busy |= 3u << (2 * l);
  };
  for (int l = 0; l < kLanes; ++l) load_lane(l, 0);

  const __m256i vE = sv(sc.gap_extend);
  const __m256i vG = sv(sc.gap_open);
  const __m256i vb0 = sv(b0);
  const __m256i one = sv(1);
  auto* H = reinterpret_cast<__m256i(*)[kMaxWidth]>(r.h);
  auto* F = reinterpret_cast<__m256i(*)[kMaxWidth]>(r.f);
  constexpr int kMask = kRing - 1;

  for (int g = 1; busy; ++g) {
    __m256i* Hc = H[c];
    __m256i* Hp = H[c ^ 1];
    __m256i* Fc = F[c];
    __m256i* Fp = F[c ^ 1];
    const __m256i vrow = _mm256_add_epi16(load(row), one);
    store(row, vrow);
    const __m256i vls = load(ls);
    const __m256i vlt = load(lt);
    const __m256i vfloor = load(floor);
    __m256i vk = load(k);
    __m256i vi = load(i);
    // The cells of the row that have letters on both sides.
    const __m256i lo = max16(vk, _mm256_sub_epi16(_mm256_add_epi16(vrow, vb0), vls));
    const __m256i hi = _mm256_min_epi16(vi, _mm256_sub_epi16(_mm256_add_epi16(vlt, vb0), vrow));
    // Each cell's match value, and whether the cell is live (this row or the previous one at
    // least -X) for the X-drop cuts: k moves up to the first live cell of the low side, i down to
    // the last live cell of the high side, and the cells passed are cut from every row. Cells
    // outside k .. i hold NEG in both rows, below every floor, so they are never live. The cell
    // numbers b run in a vector beside the loops.
    const auto cell = [&](int b, __m256i bv, __m256i pair) {
      const __m256i looked = _mm256_shuffle_epi8(table, pair);
      const __m256i score = _mm256_srai_epi16(looked, 8);
      const __m256i hp = Hp[b];
      const __m256i h = _mm256_blendv_epi8(adds(score, max16(hp, Fp[b])), Hc[b], _mm256_or_si256(gt(lo, bv), gt(bv, hi)));
      Hc[b] = h;
      return _mm256_or_si256(gt(h, vfloor), gt(hp, vfloor));
    };
    __m256i k2 = vb0;
    __m256i i2 = vb0;
    {
      const __m256i tj = load(r.t[g & kMask]);
      __m256i bv = _mm256_sub_epi16(vb0, one);
      for (int b = b0 - 1; b >= 0; --b, bv = _mm256_sub_epi16(bv, one))
        k2 = _mm256_blendv_epi8(k2, bv, cell(b, bv, _mm256_or_si256(load(r.s[(g + b0 - b) & kMask]), tj)));
      const __m256i sj = load(r.s[g & kMask]);
      cell(b0, vb0, _mm256_or_si256(sj, tj));
      bv = _mm256_add_epi16(vb0, one);
      for (int b = b0 + 1; b < width; ++b, bv = _mm256_add_epi16(bv, one))
        i2 = _mm256_blendv_epi8(i2, bv, cell(b, bv, _mm256_or_si256(sj, load(r.t[(g + b - b0) & kMask]))));
    }
    const auto cut = [&](int b, __m256i m) {
      Hc[b] = _mm256_blendv_epi8(Hc[b], out, m);
      Hp[b] = _mm256_blendv_epi8(Hp[b], out, m);
      Fc[b] = _mm256_blendv_epi8(Fc[b], out, m);
      Fp[b] = _mm256_blendv_epi8(Fp[b], out, m);
    };
    if (bits(_mm256_cmpeq_epi16(k2, vk)) != ~0u)
      for (int b = 0; b < b0; ++b) cut(b, gt(k2, sv(b)));
    if (bits(_mm256_cmpeq_epi16(i2, vi)) != ~0u)
      for (int b = b0 + 1; b < width; ++b) cut(b, gt(sv(b), i2));
    vk = k2;
    vi = i2;
    store(k, vk);
    store(i, vi);
    // A band that died ends with -X, unless it has one letter on each side.
    const uint32_t died =
        bits(_mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi16(vk, vb0), _mm256_cmpeq_epi16(vi, vb0)), gt(vlt, one))) &
        busy;
    for (uint32_t d = died; d; d &= d - 1) {
      const int l = __builtin_ctz(d) / 2;
      d &= ~(1u << (2 * l));
      value[band[l]] = -order[band[l]]->X;
    }

    // Gap values: the start diagonal from the previous row, then each side outwards from it.
    // Saturating sums keep their order, so E + max(a, b) is max(E + a, E + b) here too; the cells
    // outside k .. i keep NEG.
    Fc[b0] = max16(adds(vE, max16(Fp[b0 - 1], Fp[b0 + 1])), adds(vG, max16(Hp[b0 - 1], Hp[b0 + 1])));
    {
      __m256i bv = _mm256_sub_epi16(vb0, one);
      for (int b = b0 - 1; b >= 0; --b, bv = _mm256_sub_epi16(bv, one)) {
        const __m256i f_in = b > 0 ? Fp[b - 1] : out;
        const __m256i h_in = b > 0 ? Hp[b - 1] : out;
        const __m256i nf = max16(adds(vE, max16(Fc[b + 1], f_in)), adds(vG, max16(h_in, Hc[b + 1])));
        Fc[b] = _mm256_blendv_epi8(nf, out, gt(vk, bv));
      }
      bv = _mm256_add_epi16(vb0, one);
      for (int b = b0 + 1; b < width; ++b, bv = _mm256_add_epi16(bv, one)) {
        const __m256i f_out = b + 1 < width ? Fp[b + 1] : out;
        const __m256i h_out = b + 1 < width ? Hp[b + 1] : out;
        const __m256i nf = max16(adds(vE, max16(Fc[b - 1], f_out)), adds(vG, max16(h_out, Hc[b - 1])));
        Fc[b] = _mm256_blendv_epi8(nf, out, gt(bv, vi));
      }
    }

    // Bands at their last row end with the value of their end cell.
    const uint32_t ends = bits(_mm256_cmpeq_epi16(vls, vrow)) & busy & ~died;
    for (uint32_t d = ends; d; d &= d - 1) {
      const int l = __builtin_ctz(d) / 2;
      d &= ~(1u << (2 * l));
      const Lane& lane = *order[band[l]];
      const int b_end = b0 + lane.LT - lane.LS;
      if (b_end > i[l]) {
        value[band[l]] = NEG;
        continue;
      }
      const int v = std::max(r.h[c][b_end][l], r.f[c][b_end][l]);
      if (v < kLow16 + P * lane.LS + 1) ok[band[l]] = false;
      value[band[l]] = v;
    }
    c ^= 1;
    for (uint32_t d = died | ends; d; d &= d - 1) {
      const int l = __builtin_ctz(d) / 2;
      d &= ~(1u << (2 * l));
      busy &= ~(3u << (2 * l));
      load_lane(l, g);
    }
  }
}

void lanes_avx2(const GapBand* bands, int n, int* results, bool* done) {
  const Scoring sc = run_scoring();
  const int P = std::max(1, sc.max_abs_score);
  // Pair scores of the bases, indexed by query code * 4 + text code, in both halves.
  alignas(32) int8_t pairs[32];
  for (int q = 0; q < 4; ++q) {
    for (int t = 0; t < 4; ++t) {
      const int s = sc.pair(static_cast<unsigned>(q), static_cast<unsigned>(t));
      if (s < -P || s > P || s < -128 || s > 127) return;
      pairs[q * 4 + t] = pairs[16 + q * 4 + t] = static_cast<int8_t>(s);
    }
  }
  const __m256i table = load(pairs);

  // Everything on the stack: no allocation that could fail, and no thread_local whose
  // destructor registration could abort a thread under a memory limit.
  LaneRows rows;
  Lane lanes[kBandsPerCall];
  const Lane* order[kBandsPerCall];
  int values[kBandsPerCall];
  char fine[kBandsPerCall];
  int count = 0;
  for (int i = 0; i < n; ++i) {
    Lane lane;
    lane.index = i;
    if (to_lane(bands[i], sc, P, lane)) lanes[count++] = lane;
  }
  // In order of width (counting sort; the order within a width is the caller's).
  int starts[kMaxWidth + 2] = {};
  for (int k = 0; k < count; ++k) ++starts[lanes[k].W + 1];
  for (int w = 1; w <= kMaxWidth + 1; ++w) starts[w] += starts[w - 1];
  for (int k = 0; k < count; ++k) order[starts[lanes[k].W]++] = &lanes[k];
  run_stream(order, count, sc, P, table, rows, values, fine);
  for (int k = 0; k < count; ++k) {
    if (!fine[k]) continue;
    results[order[k]->index] = values[k];
    done[order[k]->index] = true;
  }
}

}  // namespace

VESK_AVX2_END

void alignment_Xdrop_lanes(const GapBand* bands, int n, int* results, bool* done) {
  std::fill(done, done + n, false);
  if (!cpu_has_avx2()) return;
  for (int i = 0; i < n; i += kBandsPerCall)
    lanes_avx2(bands + i, std::min(kBandsPerCall, n - i), results + i, done + i);
}

#else

void alignment_Xdrop_lanes(const GapBand*, int n, int*, bool* done) { std::fill(done, done + n, false); }

#endif

}  // namespace vesk
