// The jump extensions with a block walk: sixteen steps of one shifted diagonal per round, their
// pair scores looked up in one shuffle, summed by a prefix sum and tested against the drop and
// the best at once; the steps left over (the last few of a diagonal, letters other than the four
// bases) are walked one by one as in the portable form. Only this file's functions use AVX2
// instructions, and they run only when the processor reports AVX2.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "align/cpu_features.hpp"
#include "align/jump_kernel.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VESK_JUMP_AVX2 1
#else
#define VESK_JUMP_AVX2 0
#endif

namespace vesk::jump_detail {

JumpChoice jump_choice = JumpChoice::automatic;

// Running scores, bests and drops stay within +-kValueLimit so that a block's sums (at most
// sixteen 8-bit scores) never leave 16 bits.
constexpr int kValueLimit = 30000;

#if VESK_JUMP_AVX2

namespace {

bool avx2_supported() { return cpu_has_avx2(); }

// Whether the block walk may run with drop X (checked before any AVX2 instruction runs).
bool blocks_allowed(int X) {
  return jump_choice != JumpChoice::portable && avx2_supported() && X >= -kValueLimit && X <= kValueLimit;
}

}  // namespace

VESK_AVX2_BEGIN

namespace {

// Scores of the pairs of codes 0..3 (A C G T), 4 * query code + text code, packed with
// saturation; false when one of them does not fit in 8 bits (the packed bytes then differ from
// the scores they came from).
bool pair_table(const int* matrix, int8_t* table) {
  __m128i rows[4];
  for (int q = 0; q < 4; ++q) rows[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(matrix + 32 * q));
  const __m128i packed = _mm_packs_epi16(_mm_packs_epi32(rows[0], rows[1]), _mm_packs_epi32(rows[2], rows[3]));
  const __m128i back[4] = {_mm_cvtepi8_epi32(packed), _mm_cvtepi8_epi32(_mm_srli_si128(packed, 4)),
                           _mm_cvtepi8_epi32(_mm_srli_si128(packed, 8)), _mm_cvtepi8_epi32(_mm_srli_si128(packed, 12))};
  __m128i same = _mm_set1_epi32(-1);
  for (int q = 0; q < 4; ++q) same = _mm_and_si128(same, _mm_cmpeq_epi32(back[q], rows[q]));
  _mm_store_si128(reinterpret_cast<__m128i*>(table), packed);
  return _mm_movemask_epi8(same) == 0xFFFF;
}

// Largest of the 16-bit lanes and the first lane holding it.
inline void first_max(__m256i v, int& value, int& lane) {
  // 32767 - x turns the signed maximum into the unsigned minimum, which minpos finds with its
  // lowest lane.
  const __m128i top = _mm_set1_epi16(INT16_MAX);
  const __m128i lo = _mm_minpos_epu16(_mm_sub_epi16(top, _mm256_castsi256_si128(v)));
  const __m128i hi = _mm_minpos_epu16(_mm_sub_epi16(top, _mm256_extracti128_si256(v, 1)));
  const int vl = INT16_MAX - _mm_extract_epi16(lo, 0);
  const int vh = INT16_MAX - _mm_extract_epi16(hi, 0);
  if (vl >= vh) {
    value = vl;
    lane = _mm_extract_epi16(lo, 1);
  } else {
    value = vh;
    lane = 8 + _mm_extract_epi16(hi, 1);
  }
}

template <int Dir>
inline void walk_blocks_avx2(const unsigned char* q0, const unsigned char* t0, int end, int X,
                             const int8_t* table, ShiftWalk& w) {
  if (w.score < -kValueLimit || w.score > kValueLimit) return;
  const __m128i pairs = _mm_load_si128(reinterpret_cast<const __m128i*>(table));
  const __m128i high_codes = _mm_set1_epi8(static_cast<char>(0xFC));
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m256i last_of_lane = _mm256_setr_epi8(14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15,
                                                14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15);
  const __m256i lanes = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i floor = _mm256_set1_epi16(static_cast<int16_t>(-X));
  while (w.step + 16 <= end && w.best <= kValueLimit) {
    __m128i q, t;
    if (Dir > 0) {
      q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q0 + w.step));
      t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t0 + w.step));
    } else {
      q = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q0 - w.step - 15)), reverse);
      t = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t0 - w.step - 15)), reverse);
    }
    if (!_mm_testz_si128(_mm_or_si128(q, t), high_codes)) return;
    const __m128i pair = _mm_or_si128(_mm_slli_epi16(q, 2), t);
    __m256i x = _mm256_cvtepi8_epi16(_mm_shuffle_epi8(pairs, pair));
    // Prefix sums within each half, then the first half's total carried into the second.
    x = _mm256_add_epi16(x, _mm256_slli_si256(x, 2));
    x = _mm256_add_epi16(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi16(x, _mm256_slli_si256(x, 8));
    const __m256i totals = _mm256_shuffle_epi8(x, last_of_lane);
    x = _mm256_add_epi16(x, _mm256_permute2x128_si256(totals, totals, 0x08));
    const __m256i values = _mm256_add_epi16(x, _mm256_set1_epi16(static_cast<int16_t>(w.score)));

    const unsigned drops = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(floor, values)));
    const int e = drops ? __builtin_ctz(drops) / 2 : 16;  // steps walked before the drop
    const unsigned walked = e == 16 ? 0xFFFFFFFFu : (1u << (2 * e)) - 1;
    const __m256i best = _mm256_set1_epi16(static_cast<int16_t>(w.best));
    if (static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi16(values, best))) & walked) {
      const __m256i in_walk = _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<int16_t>(e)), lanes);
      int value, lane;
      first_max(_mm256_blendv_epi8(_mm256_set1_epi16(INT16_MIN), values, in_walk), value, lane);
      w.best = value;
      w.best_step = w.step + lane;
    }
    if (e < 16) {
      w.step += e;
      w.ended = true;
      return;
    }
    w.score = static_cast<int16_t>(_mm256_extract_epi16(values, 15));
    w.step += 16;
  }
}

// Sixteen letters from step `step` on, in walk order (rightwards from p, or leftwards from p).
template <int Dir>
inline __m128i block_letters(const unsigned char* p, int step) {
  if (Dir > 0) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + step));
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p - step - 15)), reverse);
}

// Whether every pair score of the bases lies within -7 .. 7: sixteen of them then sum within 8 bits.
inline bool small_pair_scores(const int8_t* table) {
  const __m128i v = _mm_abs_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
  return _mm_movemask_epi8(_mm_cmpgt_epi8(v, _mm_set1_epi8(7))) == 0;
}

// The shifts whose walk, started as things stand, falls below -X within its first sixteen steps
// without a new best: bit s + 32 stands for shift s. All shifts -delta .. delta are walked side
// by side, one 8-bit lane each, one step at a time, until all have fallen: lane m of step j
// pairs the query letter of step a + j with the text letter m places on from that of shift
// -delta (rightwards) or of shift delta (leftwards), so that one load serves every shift. The
// drop and the best become bounds on the running sums (clamped to 8 bits, which keeps every
// comparison's outcome). Nothing is settled when the shifts do not all start at step a, when the
// letters are not all bases, or when the walk has fewer than 32 steps left (the loads then stay
// within the letters the walks read).
template <int Dir>
uint64_t settled_shifts(const ShiftStart<Dir>& at, const int8_t* table) {
  const int d = at.sc.delta;
  const int a = at.a;
  const int G = at.sc.gap_open, E = at.sc.gap_extend;
  if (d > 7 || a + 32 > at.steps || G < -1000 || G > 1000 || E < -1000 || E > 1000) return 0;
  if (Dir > 0 ? at.p2 - d < -a : at.p2 + 16 > at.text_limit + a) return 0;
  const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i shift_of = Dir > 0 ? _mm_sub_epi8(lanes, _mm_set1_epi8(static_cast<char>(d)))
                                   : _mm_sub_epi8(_mm_set1_epi8(static_cast<char>(d)), lanes);
  const __m256i apart = _mm256_cvtepu8_epi16(_mm_abs_epi8(_mm_sub_epi8(shift_of, _mm_set1_epi8(static_cast<char>(at.g)))));
  // A running sum above `beat` is a new best; one below `drop` falls below -X (16-bit, then clamped).
  const __m256i beat16 = _mm256_sub_epi16(_mm256_set1_epi16(static_cast<short>(-G)),
                                          _mm256_mullo_epi16(apart, _mm256_set1_epi16(static_cast<short>(E))));
  const int64_t floor = -static_cast<int64_t>(at.X) - at.best;
  const __m256i drop16 = _mm256_adds_epi16(beat16, _mm256_set1_epi16(static_cast<short>(std::clamp<int64_t>(floor, INT16_MIN, INT16_MAX))));
  const __m128i beat = _mm_packs_epi16(_mm256_castsi256_si128(beat16), _mm256_extracti128_si256(beat16, 1));
  const __m128i drop = _mm_packs_epi16(_mm256_castsi256_si128(drop16), _mm256_extracti128_si256(drop16, 1));
  const __m128i live = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(2 * d + 1)), lanes);

  const __m128i pairs = _mm_load_si128(reinterpret_cast<const __m128i*>(table));
  const __m128i q = block_letters<Dir>(at.q0, a);
  const __m128i q4 = _mm_slli_epi16(q, 2);
  const unsigned char* const t0 = Dir > 0 ? at.text + at.p2 + a - d : at.text + at.p2 - 1 - d - a;
  __m128i seen = q, sum = _mm_setzero_si128(), fallen = _mm_setzero_si128(), beaten = _mm_setzero_si128();
  for (int j = 0; j < 16; ++j) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t0 + Dir * j));
    seen = _mm_or_si128(seen, t);
    const __m128i pair = _mm_or_si128(_mm_shuffle_epi8(q4, _mm_set1_epi8(static_cast<char>(j))), t);
    sum = _mm_add_epi8(sum, _mm_shuffle_epi8(pairs, pair));
    const __m128i below = _mm_cmpgt_epi8(drop, sum);
    beaten = _mm_or_si128(beaten, _mm_andnot_si128(_mm_or_si128(fallen, below), _mm_cmpgt_epi8(sum, beat)));
    fallen = _mm_or_si128(fallen, below);
    if ((j & 3) == 3 && _mm_testc_si128(fallen, live)) break;
  }
  if (!_mm_testz_si128(seen, _mm_set1_epi8(static_cast<char>(0xFC)))) return 0;
  const __m128i settled = _mm_andnot_si128(beaten, _mm_and_si128(fallen, live));
  if (Dir > 0) return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(settled))) << (32 - d);
  // Leftwards lane m is shift delta - m: reversed, lane 15 - m is bit delta - m + 32 - (delta + 17).
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_shuffle_epi8(settled, reverse))))
         << (d + 17);
}

struct Avx2Blocks {
  const int8_t* table;
  bool small_pairs;  // every pair score of the bases within -7 .. 7
  template <int Dir>
  uint64_t settled(const ShiftStart<Dir>& at) const {
    return small_pairs ? settled_shifts<Dir>(at, table) : 0;
  }
  template <int Dir>
  void walk(const unsigned char* q0, const unsigned char* t0, int end, int X, ShiftWalk& w) const {
    walk_blocks_avx2<Dir>(q0, t0, end, X, table, w);
  }
};

// The whole walk in this target, so that the block walk is inlined into it.
template <int Dir>
[[gnu::flatten]] void jump_avx2(const Scoring& sc, const unsigned char* query, int p1, int L, const unsigned char* text,
                                int p2, int X, int* best, int* pos1, int* pos2, int text_limit, const int8_t* table) {
  jump<Dir, false>(sc, query, p1, L, text, p2, X, best, pos1, pos2, text_limit,
                   Avx2Blocks{table, small_pair_scores(table)});
}

}  // namespace

VESK_AVX2_END

bool right_jump_blocks(const Scoring& sc, const unsigned char* query, int p1, int L, const unsigned char* text,
                       int p2, int X, int* best, int* end1, int* end2) {
  alignas(16) int8_t table[16];
  if (!blocks_allowed(X) || !pair_table(sc.matrix, table)) return false;
  jump_avx2<1>(sc, query, p1, L, text, p2, X, best, end1, end2, 0, table);
  return true;
}

bool left_jump_blocks(const Scoring& sc, const unsigned char* query, int p1, int L, const unsigned char* text,
                      int p2, int X, int* best, int* start1, int* start2, int text_limit) {
  alignas(16) int8_t table[16];
  if (!blocks_allowed(X) || !pair_table(sc.matrix, table)) return false;
  jump_avx2<-1>(sc, query, p1, L, text, p2, X, best, start1, start2, text_limit, table);
  return true;
}

#else

bool right_jump_blocks(const Scoring&, const unsigned char*, int, int, const unsigned char*, int, int, int*, int*,
                       int*) {
  return false;
}
bool left_jump_blocks(const Scoring&, const unsigned char*, int, int, const unsigned char*, int, int, int*, int*,
                      int*, int) {
  return false;
}

#endif

}  // namespace vesk::jump_detail
