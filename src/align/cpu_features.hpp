// What the processor supports, for the kernels that pick a vector form at run time: the vector
// forms are compiled for their instruction set and run only when the processor reports it.
#pragma once

namespace vesk {

// True when the processor runs AVX2 instructions (asked once).
inline bool cpu_has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return supported;
#else
  return false;
#endif
}

}  // namespace vesk

// Brackets the functions of a file that are compiled for AVX2 (and may run only when
// cpu_has_avx2() says so).
#if defined(__clang__)
#define VESK_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define VESK_AVX2_END _Pragma("clang attribute pop")
#else
#define VESK_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define VESK_AVX2_END _Pragma("GCC pop_options")
#endif
