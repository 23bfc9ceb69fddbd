// AVX2 form of the banded X-drop kernel: the same cells, values and recorded positions as the
// portable kernel of xdrop.cpp, eight 32-bit cells at a time. Only this file's kernel functions
// use AVX2 instructions, and they run only when the processor reports AVX2.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "align/band_kernel.hpp"
#include "align/cpu_features.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VESK_BAND_AVX2 1
#else
#define VESK_BAND_AVX2 0
#endif

namespace vesk::band_detail {

KernelChoice kernel_choice = KernelChoice::automatic;
bool narrow_cells = true;

#if VESK_BAND_AVX2

namespace {

bool avx2_supported() { return cpu_has_avx2(); }

// Value of the cells outside the band in the vector form. The portable kernel keeps NEG there,
// but reads those cells only at the start diagonal, where this form uses NEG explicitly. kOut
// lies far below every value a cell inside the band takes, so max() never picks it, and gap
// costs are bounded (see run_band_vector) so that adding a few of them to it cannot wrap.
constexpr int kOut = INT_MIN / 2 - (1 << 28);
constexpr int64_t kCostLimit = int64_t{1} << 24;

}  // namespace

VESK_AVX2_BEGIN

namespace {

// Lane m of the result is lane m + 1 of v; lane 7 is lane 0 of next.
inline __m256i shift_down(__m256i v, __m256i next) {
  return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, next, 0x21), v, 4);
}

// Lane m of the result is lane m - 1 of v; lane 0 is lane 7 of prev.
inline __m256i shift_up(__m256i v, __m256i prev) {
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(prev, v, 0x21), 12);
}

// Lane m of the result is the maximum of lanes 0 .. m.
inline __m256i prefix_max(__m256i x) {
  x = _mm256_max_epi32(x, _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 1, 0, 0)));
  x = _mm256_max_epi32(x, _mm256_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 0, 0)));
  return _mm256_max_epi32(x, _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(0, 0, 0, 0, 3, 3, 3, 3)));
}

inline unsigned lane_bits(__m256i mask) {
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
}

// Lanes whose index within the side (8 v + lane) is at most `last`.
inline __m256i lanes_upto(int last, int v) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(last + 1 - 8 * v), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Letters x .. x + 7 of a sequence of `length` letters read in direction Dir from its letter 1
// at `first`, as eight 32-bit codes. Only letters 1 .. length are read: near the end the last
// eight letters are loaded and moved into place, and the lanes past the end repeat the last
// letter (their cells are outside the rows and never written).
template <int Dir>
inline __m256i load_letters(const unsigned char* first, int x, int length) {
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  uint64_t bytes;
  int shift = 0;
  if (length >= 8) {
    const int from_x = std::min(x, length - 7);
    shift = x - from_x;
    std::memcpy(&bytes, Dir > 0 ? first + (from_x - 1) : first - (from_x - 1) - 7, 8);
  } else {
    unsigned char tmp[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int t = 0; t < length - x + 1; ++t) tmp[Dir > 0 ? t : 7 - t] = first[Dir * (x - 1 + t)];
    std::memcpy(&bytes, tmp, 8);
  }
  const __m256i codes = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(bytes)));
  // Lane t takes letter from_x + min(t + shift, 7), stored at byte min(t + shift, 7) rightwards
  // and at byte 7 - min(t + shift, 7) leftwards.
  const __m256i at = _mm256_min_epi32(_mm256_add_epi32(lane, _mm256_set1_epi32(shift)), _mm256_set1_epi32(7));
  return _mm256_permutevar8x32_epi32(codes, Dir > 0 ? at : _mm256_sub_epi32(_mm256_set1_epi32(7), at));
}

// One half of the band in the vector form. The portable kernel's cell b sits at lane
// m = b0 - b of the low side (S letter j + m against T letter j) and at lane m = b - b0 of the
// high side (S letter j against T letter j + m); both sides hold the start diagonal b0 at lane 0.
// In these coordinates both sides follow the same recurrences. Lanes past the extent `e` (the
// last cell the X-drop has not cut) hold kOut.
template <int N>
struct Side {
  __m256i Hs[N];    // values of two rows back: what the portable kernel's rows keep where not written
  __m256i Hp[N];    // previous row
  __m256i Hc[N];    // this row
  __m256i F[N];     // gap values of the previous row, then of this row
  __m256i keep[N];  // lanes 0 .. e
  __m256i alive;    // all ones while e > 0
  int e;
};

// Row 0: only the start diagonal is reached, with 0; a gap of m columns reaches lane m.
template <int N>
inline void side_init(Side<N>& s, int e, int G, int E) {
  s.e = e;
  const __m256i out = _mm256_set1_epi32(kOut);
  const __m256i neg = _mm256_set1_epi32(NEG);
#pragma GCC unroll 4
  for (int v = 0; v < N; ++v) {
    const __m256i m = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(8 * v));
    const __m256i start = _mm256_cmpeq_epi32(m, _mm256_setzero_si256());
    // gap_run_score(m) for m >= 1; the cost bounds keep G + (m - 1) E within int.
    const __m256i gap = _mm256_max_epi32(
        _mm256_add_epi32(_mm256_set1_epi32(G), _mm256_mullo_epi32(_mm256_sub_epi32(m, _mm256_set1_epi32(1)), _mm256_set1_epi32(E))),
        neg);
    s.keep[v] = lanes_upto(e, v);
    s.Hs[v] = _mm256_blendv_epi8(out, neg, s.keep[v]);
    s.Hc[v] = s.Hs[v];
    s.Hp[v] = _mm256_blendv_epi8(s.Hs[v], _mm256_setzero_si256(), start);
    s.F[v] = _mm256_blendv_epi8(out, _mm256_blendv_epi8(gap, neg, start), s.keep[v]);
  }
  s.alive = _mm256_set1_epi32(e > 0 ? -1 : 0);
}

// The scores of a fixed letter against run letters 0 .. 7 (the bases and the commonest
// ambiguity codes): a block of eight whose run letters are all below 8 takes its scores by a
// permutation of these instead of a gather.
template <bool FixedIsQuery>
inline __m256i low_scores_of(const int* M, unsigned fixed) {
  return FixedIsQuery ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(M + (fixed << 5)))
                      : _mm256_i32gather_epi32(M + fixed, _mm256_setr_epi32(0, 32, 64, 96, 128, 160, 192, 224), 4);
}

// Scores of the fixed letter against run letters x .. x + 7, as eight 32-bit values.
template <int Dir, bool FixedIsQuery>
inline __m256i run_scores(const int* M, unsigned fixed, __m256i low_scores, const unsigned char* run_first, int x,
                          int run_length) {
  const __m256i run = load_letters<Dir>(run_first, x, run_length);
  if (_mm256_testz_si256(run, _mm256_set1_epi32(~7))) return _mm256_permutevar8x32_epi32(low_scores, run);
  const __m256i index = FixedIsQuery
                            ? _mm256_or_si256(_mm256_set1_epi32(static_cast<int>(fixed << 5)), run)
                            : _mm256_or_si256(_mm256_slli_epi32(run, 5), _mm256_set1_epi32(static_cast<int>(fixed)));
  return _mm256_i32gather_epi32(M, index, 4);
}

// Match values of row j on one side: the lanes inside the band whose letters exist (m at most
// run_length - j) take the score of their letter pair plus the better of the previous row's
// values; the others keep the values of two rows back. Returns those lanes as a bit set. The
// lanes come from the cached extent mask, so that no value waits for this row's extent.
template <int Dir, bool FixedIsQuery, int N>
[[gnu::always_inline]] inline uint32_t side_match(Side<N>& s, const int* M, unsigned fixed,
                                                  const unsigned char* run_first, int run_length, int j) {
  uint32_t written = 0;
  const __m256i low_scores = low_scores_of<FixedIsQuery>(M, fixed);
#pragma GCC unroll 4
  for (int v = 0; v < N; ++v) {
    const __m256i score = run_scores<Dir, FixedIsQuery>(M, fixed, low_scores, run_first, j + 8 * v, run_length);
    const __m256i h = _mm256_add_epi32(score, _mm256_max_epi32(s.Hp[v], s.F[v]));
    const __m256i in = _mm256_and_si256(lanes_upto(run_length - j, v), s.keep[v]);
    s.Hc[v] = _mm256_blendv_epi8(s.Hs[v], h, in);
    written |= lane_bits(in) << (8 * v);
  }
  return written;
}

// Lanes of this row that beat `best` among `lanes`.
template <int N>
inline uint32_t side_better(const Side<N>& s, int best, uint32_t lanes) {
  const __m256i b = _mm256_set1_epi32(best);
  uint32_t bits = 0;
#pragma GCC unroll 4
  for (int v = 0; v < N; ++v) bits |= lane_bits(_mm256_cmpgt_epi32(s.Hc[v], b)) << (8 * v);
  return bits & lanes;
}

template <int N>
inline int side_lane(const __m256i* values, int m) {
  alignas(32) int all[8 * N];
#pragma GCC unroll 4
  for (int v = 0; v < N; ++v) _mm256_store_si256(reinterpret_cast<__m256i*>(all + 8 * v), values[v]);
  return all[m];
}

// The X-drop cut from the outer end of the side: the extent becomes the outermost lane (above 0)
// where this row or the previous one is still at least -X, or 0 when there is none; the lanes
// past it are cut from every row.
template <int N>
inline void side_cut(Side<N>& s, int X) {
  const __m256i floor = _mm256_set1_epi32(-X - 1);
  uint32_t live = 0;
#pragma GCC unroll 4
  for (int v = 0; v < N; ++v) {
    const __m256i l = _mm256_or_si256(_mm256_cmpgt_epi32(s.Hc[v], floor), _mm256_cmpgt_epi32(s.Hp[v], floor));
    live |= lane_bits(l) << (8 * v);
  }
  live &= static_cast<uint32_t>((uint64_t{2} << s.e) - 1) & ~1u;
  const int e = live ? 31 - __builtin_clz(live) : 0;
  if (e == s.e) return;
  s.e = e;
  s.alive = _mm256_set1_epi32(e > 0 ? -1 : 0);
  const __m256i out = _mm256_set1_epi32(kOut);
#pragma GCC unroll 4
  for (int v = 0; v < N; ++v) {
    s.keep[v] = lanes_upto(e, v);
    s.Hc[v] = _mm256_blendv_epi8(out, s.Hc[v], s.keep[v]);
    s.Hp[v] = _mm256_blendv_epi8(out, s.Hp[v], s.keep[v]);
    s.F[v] = _mm256_blendv_epi8(out, s.F[v], s.keep[v]);
  }
}

// Gap values of row j before the chain along the row: the terms from the previous row's cell one
// lane further out and from this row's cell one lane further in. At the extent the outer lane
// holds kOut, which leaves the inner term alone, as at the portable kernel's band edges; lane 0
// gets only the outer terms (the start diagonal is completed from both sides by the caller).
template <int N>
inline void side_gap_terms(const Side<N>& s, __m256i vE, __m256i vG, __m256i* A) {
  const __m256i out = _mm256_set1_epi32(kOut);
#pragma GCC unroll 4
  for (int v = 0; v < N; ++v) {
    const __m256i f_out = shift_down(s.F[v], v + 1 < N ? s.F[v + 1] : out);
    const __m256i h_out = shift_down(s.Hp[v], v + 1 < N ? s.Hp[v + 1] : out);
    const __m256i h_in = shift_up(s.Hc[v], v > 0 ? s.Hc[v - 1] : out);
    A[v] = _mm256_max_epi32(_mm256_add_epi32(vE, f_out), _mm256_add_epi32(vG, _mm256_max_epi32(h_out, h_in)));
  }
}

// The chain F[m] = max(A[m], E + F[m - 1]) from lane 0 outwards, as F[m] = m E + max over
// t <= m of (A[t] - t E): a prefix maximum, exact while nothing wraps.
template <int N>
inline void side_gap_chain(Side<N>& s, const __m256i* A, const __m256i* mE) {
  const __m256i out = _mm256_set1_epi32(kOut);
  __m256i carry = out;
#pragma GCC unroll 4
  for (int v = 0; v < N; ++v) {
    __m256i p = prefix_max(_mm256_sub_epi32(A[v], mE[v]));
    if (v > 0) p = _mm256_max_epi32(p, carry);
    if (v + 1 < N) carry = _mm256_permutevar8x32_epi32(p, _mm256_set1_epi32(7));
    s.F[v] = _mm256_blendv_epi8(out, _mm256_add_epi32(p, mE[v]), s.keep[v]);
  }
}

template <int N>
inline void side_next_row(Side<N>& s) {
#pragma GCC unroll 4
  for (int v = 0; v < N; ++v) {
    s.Hs[v] = s.Hp[v];
    s.Hp[v] = s.Hc[v];
  }
}

template <int Dir, bool SIsQuery, bool Global, int NL, int NH>
int band_avx2(const BandSetup st, int* best, int* out_query, int* out_text) {
  const __m256i vE = _mm256_set1_epi32(st.sc.gap_extend);
  const __m256i vG = _mm256_set1_epi32(st.sc.gap_open);
  // What a side with no cell but the start diagonal gives it: the cut cells' NEG.
  const int dead_side = std::max(st.sc.gap_extend + NEG, st.sc.gap_open + NEG);

  __m256i mE[NH];
  for (int v = 0; v < NH; ++v)
    mE[v] = _mm256_mullo_epi32(_mm256_add_epi32(_mm256_set1_epi32(8 * v), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)), vE);

  Side<NL> lo;
  Side<NH> hi;
  side_init(lo, st.b0(), st.sc.gap_open, st.sc.gap_extend);
  side_init(hi, st.W - 1 - st.b0(), st.sc.gap_open, st.sc.gap_extend);

  for (int j = 1; j <= st.LS; ++j) {
    const unsigned s_letter = st.s_first[Dir * (j - 1)];
    const unsigned t_letter = st.t_first[Dir * (j - 1)];
    const uint32_t lo_written =
        side_match<Dir, !SIsQuery>(lo, st.sc.matrix, t_letter, st.s_first, st.LS, j);
    const uint32_t hi_written =
        side_match<Dir, SIsQuery>(hi, st.sc.matrix, s_letter, st.t_first, st.LT, j);

    if constexpr (!Global) {
      // The portable kernel visits the cells in band order: the low side from its outer end
      // inwards, then the start diagonal and the high side outwards; a strictly greater value
      // replaces the best.
      const uint32_t lo_better = side_better(lo, *best, lo_written & ~1u);
      const uint32_t hi_better = side_better(hi, *best, hi_written);
      if (lo_better | hi_better) {
        int v = *best, xs = 0, xt = 0;
        for (uint32_t bits = lo_better; bits != 0;) {
          const int m = 31 - __builtin_clz(bits);
          bits &= ~(1u << m);
          const int h = side_lane<NL>(lo.Hc, m);
          if (h > v) v = h, xs = j + m, xt = j;
        }
        for (uint32_t bits = hi_better; bits != 0; bits &= bits - 1) {
          const int m = __builtin_ctz(bits);
          const int h = side_lane<NH>(hi.Hc, m);
          if (h > v) v = h, xs = j, xt = j + m;
        }
        *best = v;
        const int ps = st.s_pos + Dir * xs;
        const int pt = st.t_pos + Dir * xt;
        *out_query = SIsQuery ? ps : pt;
        *out_text = SIsQuery ? pt : ps;
      }
    }

    side_cut(lo, st.X);
    side_cut(hi, st.X);
    if (lo.e == 0 && hi.e == 0) {
      if constexpr (Global) {
        if (st.LT != 1) return -st.X;
      } else {
        return 0;
      }
    }

    __m256i alo[NL], ahi[NH];
    side_gap_terms(lo, vE, vG, alo);
    side_gap_terms(hi, vE, vG, ahi);
    {
      const __m256i dead = _mm256_set1_epi32(dead_side);
      const __m256i diagonal = _mm256_max_epi32(_mm256_blendv_epi8(dead, alo[0], lo.alive),
                                                _mm256_blendv_epi8(dead, ahi[0], hi.alive));
      alo[0] = _mm256_blend_epi32(alo[0], diagonal, 1);
      ahi[0] = _mm256_blend_epi32(ahi[0], diagonal, 1);
    }
    side_gap_chain(lo, alo, mE);
    side_gap_chain(hi, ahi, mE);

    if constexpr (Global) {
      if (j == st.LS) {
        const int m = st.LT - st.LS;
        if (m > hi.e) return NEG;
        return std::max(side_lane<NH>(hi.Hc, m), side_lane<NH>(hi.F, m));
      }
    }
    side_next_row(lo);
    side_next_row(hi);
  }
  return 0;
}

// The gap form in sixteen-bit cells. Lanes 0 .. 7 of vector v hold the low side's lanes
// 8v .. 8v + 7 and lanes 8 .. 15 the high side's, so that every shift and prefix stays within a
// 128-bit half and both sides follow their recurrences together: two vectors a row where the
// 32-bit form needs three, for the usual bands.
//
// Sums saturate, so a cell never holds less than its 32-bit value, and a cell whose value differs
// from it came from a clamped value and grew since by at most one pair score a row: below
// kLow16 + P * LS (P the largest pair score) wherever the two forms differ. The limits checked
// before the run (limits16) keep that floor below -X - 1, the X-drop test's bound, and keep every
// value at or above it exact, so the cuts and the deaths of the band are the same as in the
// 32-bit form. A pair score of a magnitude beyond the assumed bound, or an end value below the
// floor, hands the band to the 32-bit form.
namespace narrow {

constexpr int kLow16 = INT16_MIN;
constexpr int kRowGain = 8000;   // P * LS at most: the rise of a clamped value over the whole band
constexpr int kLowScore = -4096; // pair scores, gap costs and drops keep exact values off the clamp
constexpr int kCostBound = 1000;

inline __m256i half_lanes() { return _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7); }

// Lanes of vector v whose index within their side is at most lo_last (low half) or hi_last (high half).
[[gnu::always_inline]] inline __m256i lanes_upto2(int lo_last, int hi_last, int v) {
  const short lo = static_cast<short>(std::clamp(lo_last + 1 - 8 * v, -1, 100));
  const short hi = static_cast<short>(std::clamp(hi_last + 1 - 8 * v, -1, 100));
  return _mm256_cmpgt_epi16(_mm256_setr_m128i(_mm_set1_epi16(lo), _mm_set1_epi16(hi)), half_lanes());
}

// Within each half: lane m of the result is lane m + 1 of v, lane 7 is lane 0 of next.
inline __m256i down(__m256i v, __m256i next) { return _mm256_alignr_epi8(next, v, 2); }
// Within each half: lane m of the result is lane m - 1 of v, lane 0 is lane 7 of prev.
inline __m256i up(__m256i v, __m256i prev) { return _mm256_alignr_epi8(v, prev, 14); }

// Within each half: lane m of the result is the maximum of lanes 0 .. m.
inline __m256i prefix_max(__m256i x, __m256i out) {
  x = _mm256_max_epi16(x, _mm256_alignr_epi8(x, out, 14));
  x = _mm256_max_epi16(x, _mm256_alignr_epi8(x, out, 12));
  return _mm256_max_epi16(x, _mm256_alignr_epi8(x, out, 8));
}

// Within each half: every lane takes lane 7.
inline __m256i last_lane(__m256i x) {
  return _mm256_shuffle_epi8(x, _mm256_set1_epi16(0x0F0E));
}

// Bits 2m and 2m + 1 of the result stand for lane m of the low (high) side.
template <int N>
inline void live_bits(const __m256i* Hc, const __m256i* Hp, __m256i floor, uint64_t& lo, uint64_t& hi) {
  lo = 0;
  hi = 0;
#pragma GCC unroll 4
  for (int v = 0; v < N; ++v) {
    const __m256i l = _mm256_or_si256(_mm256_cmpgt_epi16(Hc[v], floor), _mm256_cmpgt_epi16(Hp[v], floor));
    const uint32_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(l));
    lo |= static_cast<uint64_t>(bits & 0xFFFF) << (16 * v);
    hi |= static_cast<uint64_t>(bits >> 16) << (16 * v);
  }
}

// The outermost lane above 0 and at most e whose bits are set, or 0.
inline int extent(uint64_t bits, int e) {
  bits &= ((uint64_t{1} << (2 * e + 2)) - 1) & ~uint64_t{3};
  return bits ? (63 - __builtin_clzll(bits)) / 2 : 0;
}

// Whether the run's parameters let the sixteen-bit cells stand for the 32-bit ones; P is then
// the largest pair score assumed.
inline bool limits16(const BandSetup& st, int& P) {
  P = std::max(1, st.sc.max_abs_score);
  const int E = st.sc.gap_extend, G = st.sc.gap_open;
  return P <= kCostBound && st.LS >= 1 && static_cast<int64_t>(P) * st.LS <= kRowGain && E <= 0 &&
         E >= -kCostBound && G <= 0 && G >= kLowScore && st.X >= -kRowGain && st.X <= 2 * kRowGain;
}

// The scores of run letters 0 .. 7 against a fixed text letter (a column of the matrix), gathered
// once per letter and band rather than once per row.
struct ColumnCache {
  alignas(32) int column[32][8];
  uint32_t have = 0;
  __m256i of(const int* M, unsigned letter) {
    if (!(have >> letter & 1)) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(column[letter]), low_scores_of<false>(M, letter));
      have |= 1u << letter;
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(column[letter]));
  }
};

template <int Dir, bool SIsQuery, int N, int NLO>
bool band16(const BandSetup st, int P, int* result) {
  const __m256i out = _mm256_set1_epi16(static_cast<short>(kLow16));
  const __m256i vE = _mm256_set1_epi16(static_cast<short>(st.sc.gap_extend));
  const __m256i vG = _mm256_set1_epi16(static_cast<short>(st.sc.gap_open));
  const __m256i floor = _mm256_set1_epi16(static_cast<short>(-st.X - 1));
  // The largest magnitude of the pair scores added, unsigned (the packing clamps larger ones to
  // 32767 or -32768, whose magnitudes stay above every bound).
  __m256i seen = _mm256_setzero_si256();
  const auto scores_fit = [&] {
    const __m256i over = _mm256_cmpeq_epi16(_mm256_max_epu16(seen, _mm256_set1_epi16(static_cast<short>(P))),
                                            _mm256_set1_epi16(static_cast<short>(P)));
    return static_cast<uint32_t>(_mm256_movemask_epi8(over)) == 0xFFFFFFFFu;
  };

  ColumnCache columns;
  __m256i Hs[N], Hp[N], Hc[N], F[N], keep[N], mE[N];
  int e_lo = st.b0();
  int e_hi = st.W - 1 - st.b0();
#pragma GCC unroll 4
  for (int v = 0; v < N; ++v) {
    const __m256i m = _mm256_add_epi16(half_lanes(), _mm256_set1_epi16(static_cast<short>(8 * v)));
    mE[v] = _mm256_mullo_epi16(m, vE);
    const __m256i start = _mm256_cmpeq_epi16(m, _mm256_setzero_si256());
    const __m256i gap = _mm256_adds_epi16(vG, _mm256_mullo_epi16(_mm256_sub_epi16(m, _mm256_set1_epi16(1)), vE));
    keep[v] = lanes_upto2(e_lo, e_hi, v);
    Hs[v] = out;
    Hc[v] = out;
    Hp[v] = _mm256_blendv_epi8(out, _mm256_setzero_si256(), start);
    F[v] = _mm256_blendv_epi8(out, _mm256_blendv_epi8(gap, out, start), keep[v]);
  }

  for (int j = 1; j <= st.LS; ++j) {
    const unsigned s_letter = st.s_first[Dir * (j - 1)];
    const unsigned t_letter = st.t_first[Dir * (j - 1)];
    // The low side pairs S letters j + m with T letter j, the high side T letters j + m with S letter j.
    const __m256i lo_low =
        SIsQuery ? columns.of(st.sc.matrix, t_letter) : low_scores_of<true>(st.sc.matrix, t_letter);
    const __m256i hi_low =
        SIsQuery ? low_scores_of<true>(st.sc.matrix, s_letter) : columns.of(st.sc.matrix, s_letter);
#pragma GCC unroll 4
    for (int v = 0; v < N; ++v) {
      const __m256i lo32 =
          v < NLO ? run_scores<Dir, !SIsQuery>(st.sc.matrix, t_letter, lo_low, st.s_first, j + 8 * v, st.LS)
                  : _mm256_setzero_si256();
      const __m256i hi32 =
          run_scores<Dir, SIsQuery>(st.sc.matrix, s_letter, hi_low, st.t_first, j + 8 * v, st.LT);
      const __m256i score = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo32, hi32), 0xD8);
      seen = _mm256_max_epu16(seen, _mm256_abs_epi16(score));
      const __m256i h = _mm256_adds_epi16(score, _mm256_max_epi16(Hp[v], F[v]));
      const __m256i in = _mm256_and_si256(lanes_upto2(st.LS - j, st.LT - j, v), keep[v]);
      Hc[v] = _mm256_blendv_epi8(Hs[v], h, in);
    }

    uint64_t lo_bits, hi_bits;
    live_bits<N>(Hc, Hp, floor, lo_bits, hi_bits);
    const int new_lo = extent(lo_bits, e_lo);
    const int new_hi = extent(hi_bits, e_hi);
    if (new_lo != e_lo || new_hi != e_hi) {
      e_lo = new_lo;
      e_hi = new_hi;
#pragma GCC unroll 4
      for (int v = 0; v < N; ++v) {
        keep[v] = lanes_upto2(e_lo, e_hi, v);
        Hc[v] = _mm256_blendv_epi8(out, Hc[v], keep[v]);
        Hp[v] = _mm256_blendv_epi8(out, Hp[v], keep[v]);
        F[v] = _mm256_blendv_epi8(out, F[v], keep[v]);
      }
    }
    if (e_lo == 0 && e_hi == 0 && st.LT != 1) {
      if (!scores_fit()) return false;
      *result = -st.X;
      return true;
    }

    // The terms from the previous row come first: they do not wait for this row's values, nor
    // does the start diagonal (lane 0 of each half), which takes the better of both sides' outer
    // terms. A side cut down to the start diagonal holds the floor in every other lane, so its
    // terms are the floor, as a dead side's are in the 32-bit form.
    __m256i A[N];
#pragma GCC unroll 4
    for (int v = 0; v < N; ++v) {
      const __m256i f_out = down(F[v], v + 1 < N ? F[v + 1] : out);
      const __m256i h_out = down(Hp[v], v + 1 < N ? Hp[v + 1] : out);
      A[v] = _mm256_max_epi16(_mm256_adds_epi16(vE, f_out), _mm256_adds_epi16(vG, h_out));
    }
    const __m256i diagonal = _mm256_max_epi16(A[0], _mm256_permute2x128_si256(A[0], A[0], 0x01));
#pragma GCC unroll 4
    for (int v = 0; v < N; ++v)
      A[v] = _mm256_max_epi16(A[v], _mm256_adds_epi16(vG, up(Hc[v], v > 0 ? Hc[v - 1] : out)));
    A[0] = _mm256_blend_epi16(A[0], diagonal, 0x01);
    __m256i carry = out;
#pragma GCC unroll 4
    for (int v = 0; v < N; ++v) {
      __m256i p = prefix_max(_mm256_subs_epi16(A[v], mE[v]), out);
      if (v > 0) p = _mm256_max_epi16(p, carry);
      if (v + 1 < N) carry = last_lane(p);
      F[v] = _mm256_blendv_epi8(out, _mm256_adds_epi16(p, mE[v]), keep[v]);
    }

    if (j == st.LS) {
      if (!scores_fit()) return false;
      const int m = st.LT - st.LS;
      if (m > e_hi) {
        *result = NEG;
        return true;
      }
      alignas(32) short h[16], f[16];
      _mm256_store_si256(reinterpret_cast<__m256i*>(h), Hc[m / 8]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(f), F[m / 8]);
      const int value = std::max(h[8 + m % 8], f[8 + m % 8]);
      if (value < kLow16 + static_cast<int>(P) * st.LS + 1) return false;
      *result = value;
      return true;
    }
#pragma GCC unroll 4
    for (int v = 0; v < N; ++v) {
      Hs[v] = Hp[v];
      Hp[v] = Hc[v];
    }
  }
  return false;
}

// Runs the gap form in sixteen-bit cells when the band fits three vectors and the limits hold.
template <int Dir, bool SIsQuery>
bool dispatch16(const BandSetup& st, int* result) {
  int P = 0;
  if (!narrow_cells || !limits16(st, P)) return false;
  const int lanes_lo = st.b0() + 1;
  const int lanes_hi = st.W - st.b0();
  const int nlo = (lanes_lo + 7) / 8;
  const int n = std::max(nlo, (lanes_hi + 7) / 8);
  if (n == 1) return band16<Dir, SIsQuery, 1, 1>(st, P, result);
  if (n == 2) return nlo == 1 ? band16<Dir, SIsQuery, 2, 1>(st, P, result) : band16<Dir, SIsQuery, 2, 2>(st, P, result);
  if (n == 3 && nlo <= 2)
    return nlo == 1 ? band16<Dir, SIsQuery, 3, 1>(st, P, result) : band16<Dir, SIsQuery, 3, 2>(st, P, result);
  return false;
}

}  // namespace narrow

template <int Dir, bool SIsQuery, bool Global>
bool band_avx2_dispatch(const BandSetup& st, int* best, int* out_query, int* out_text, int* result) {
  if constexpr (Global) {
    if (narrow::dispatch16<Dir, SIsQuery>(st, result)) return true;
  }
  const int lanes_lo = st.b0() + 1;  // cells b0 - m for m = 0 .. b0
  const int lanes_hi = st.W - st.b0();  // cells b0 + m for m = 0 .. W - 1 - b0
  const int nl = (lanes_lo + 7) / 8;
  const int nh = (lanes_hi + 7) / 8;
  auto run = [&](auto nl_c, auto nh_c) {
    *result = band_avx2<Dir, SIsQuery, Global, decltype(nl_c)::value, decltype(nh_c)::value>(st, best, out_query,
                                                                                             out_text);
    return true;
  };
  using One = std::integral_constant<int, 1>;
  using Two = std::integral_constant<int, 2>;
  using Four = std::integral_constant<int, 4>;
  if (nl == 1 && nh == 1) return run(One{}, One{});
  if (nl == 1 && nh == 2) return run(One{}, Two{});
  if (nl == 1 && nh <= 4) return run(One{}, Four{});
  if (nl == 2 && nh == 2) return run(Two{}, Two{});
  if (nl == 2 && nh <= 4) return run(Two{}, Four{});
  return false;
}

}  // namespace

VESK_AVX2_END

template <int Dir, bool SIsQuery, bool Global>
bool run_band_vector(const BandSetup& st, int* best, int* out_query, int* out_text, int* result) {
  if (kernel_choice == KernelChoice::portable || !avx2_supported()) return false;
  if (kernel_choice == KernelChoice::automatic && !Global) return false;
  // Bounds under which no sum of the vector form wraps where the portable kernel's does not.
  const int64_t E = st.sc.gap_extend, G = st.sc.gap_open;
  if (E < -kCostLimit || E > kCostLimit || G < -kCostLimit || G > kCostLimit) return false;
  if (st.X < -(1 << 29) || st.X > (1 << 29)) return false;
  return band_avx2_dispatch<Dir, SIsQuery, Global>(st, best, out_query, out_text, result);
}

bool vector_kernel_available() { return avx2_supported(); }

#else

bool vector_kernel_available() { return false; }

template <int Dir, bool SIsQuery, bool Global>
bool run_band_vector(const BandSetup&, int*, int*, int*, int*) {
  return false;
}

#endif

template bool run_band_vector<1, true, true>(const BandSetup&, int*, int*, int*, int*);
template bool run_band_vector<1, false, true>(const BandSetup&, int*, int*, int*, int*);
template bool run_band_vector<1, true, false>(const BandSetup&, int*, int*, int*, int*);
template bool run_band_vector<1, false, false>(const BandSetup&, int*, int*, int*, int*);
template bool run_band_vector<-1, true, true>(const BandSetup&, int*, int*, int*, int*);
template bool run_band_vector<-1, false, true>(const BandSetup&, int*, int*, int*, int*);
template bool run_band_vector<-1, true, false>(const BandSetup&, int*, int*, int*, int*);
template bool run_band_vector<-1, false, false>(const BandSetup&, int*, int*, int*, int*);

}  // namespace vesk::band_detail
