// The jump extensions with a block walk: sixteen steps of one shifted diagonal per round, their
// pair scores looked up in one shuffle, summed by a prefix sum and tested against the drop and
// the best at once; the steps left over (the last few of a diagonal, letters other than the four
// bases) are walked one by one as in the portable form. Only this file's functions use AVX2
// instructions, and they run only when the processor reports AVX2.
#include <cstdint>

#include "align/cpu_features.hpp"
#include "align/jump_kernel.hpp"
#include "cli/config.hpp"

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

struct Avx2Blocks {
  const int8_t* table;
  template <int Dir>
  void walk(const unsigned char* q0, const unsigned char* t0, int end, int X, ShiftWalk& w) const {
    walk_blocks_avx2<Dir>(q0, t0, end, X, table, w);
  }
};

// The whole walk in this target, so that the block walk is inlined into it.
template <int Dir>
[[gnu::flatten]] void jump_avx2(const unsigned char* query, int p1, int L, const unsigned char* text, int p2,
                                int X, int* best, int* pos1, int* pos2, int text_limit, const int8_t* table) {
  jump<Dir, false>(query, p1, L, text, p2, X, best, pos1, pos2, text_limit, Avx2Blocks{table});
}

}  // namespace

VESK_AVX2_END

bool right_jump_blocks(const unsigned char* query, int p1, int L, const unsigned char* text, int p2, int X,
                       int* best, int* end1, int* end2) {
  alignas(16) int8_t table[16];
  if (!blocks_allowed(X) || !pair_table(gv_matrix[0], table)) return false;
  jump_avx2<1>(query, p1, L, text, p2, X, best, end1, end2, 0, table);
  return true;
}

bool left_jump_blocks(const unsigned char* query, int p1, int L, const unsigned char* text, int p2, int X,
                      int* best, int* start1, int* start2, int text_limit) {
  alignas(16) int8_t table[16];
  if (!blocks_allowed(X) || !pair_table(gv_matrix[0], table)) return false;
  jump_avx2<-1>(query, p1, L, text, p2, X, best, start1, start2, text_limit, table);
  return true;
}

#else

bool right_jump_blocks(const unsigned char*, int, int, const unsigned char*, int, int, int*, int*, int*) {
  return false;
}
bool left_jump_blocks(const unsigned char*, int, int, const unsigned char*, int, int, int*, int*, int*, int) {
  return false;
}

#endif

}  // namespace vesk::jump_detail
