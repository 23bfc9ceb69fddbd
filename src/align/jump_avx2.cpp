// Block walk of the jump extensions: sixteen steps of one shifted diagonal per round, their pair
// scores looked up in one shuffle, summed by a prefix sum and tested against the drop and the
// best at once. Only this file's walk uses AVX2 instructions, and it runs only when the
// processor reports AVX2; elsewhere the table is never usable and the step-by-step walk runs.
#include <cstdint>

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

bool avx2_supported() {
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return supported;
}

}  // namespace

PairTable pair_table(const int* matrix) {
  PairTable t;
  if (jump_choice == JumpChoice::portable || !avx2_supported()) return t;
  for (int q = 0; q < 4; ++q)
    for (int x = 0; x < 4; ++x) {
      const int v = matrix[(q << 5) | x];
      if (v < INT8_MIN || v > INT8_MAX) return t;
      t.score[4 * q + x] = static_cast<int8_t>(v);
    }
  t.usable = true;
  return t;
}

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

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
void walk_blocks_avx2(const unsigned char* q0, const unsigned char* t0, int end, int X,
                      const PairTable& table, ShiftWalk& w) {
  const __m128i pairs = _mm_load_si128(reinterpret_cast<const __m128i*>(table.score));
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

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

template <int Dir>
void walk_blocks(const unsigned char* q0, const unsigned char* t0, int end, int X,
                 const PairTable& table, ShiftWalk& w) {
  if (!table.usable || X < -kValueLimit || X > kValueLimit || w.score < -kValueLimit || w.score > kValueLimit)
    return;
  walk_blocks_avx2<Dir>(q0, t0, end, X, table, w);
}

#else

PairTable pair_table(const int*) { return {}; }

template <int Dir>
void walk_blocks(const unsigned char*, const unsigned char*, int, int, const PairTable&, ShiftWalk&) {}

#endif

template void walk_blocks<1>(const unsigned char*, const unsigned char*, int, int, const PairTable&, ShiftWalk&);
template void walk_blocks<-1>(const unsigned char*, const unsigned char*, int, int, const PairTable&, ShiftWalk&);

}  // namespace vesk::jump_detail
