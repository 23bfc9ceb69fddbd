// Internal interface of the banded X-drop kernels: the set-up of one banded run, shared by the
// portable kernel (xdrop.cpp) and its AVX2 form (band_avx2.cpp), which is chosen at run time.
#pragma once

#include <cstdint>

#include "align/scoring.hpp"

namespace vesk::band_detail {

// Everything one banded run needs, its scores included: the kernels read nothing else. S is the
// sequence with the smaller room (the text on a tie), T the other; rows advance over S, the band
// spreads over offsets xT - xS, and cell b0 = delta + 1 of a row lies on the start diagonal.
struct BandSetup {
  Scoring sc;
  const unsigned char* s_first;  // letter 1 of S (letter x sits at s_first[dir * (x - 1)])
  const unsigned char* t_first;
  int s_pos, t_pos;  // start positions of S and T (recorded positions are pos + dir * x)
  int LS, LT;
  int W;
  int X;
  int b0() const { return sc.delta + 1; }
};

// Which kernel runs a band. By default the vectorised kernel runs the gap form only: on the
// border extensions, whose bands the drop soon narrows to a few cells, the portable kernel is
// faster. Tests choose either kernel for every form.
enum class KernelChoice { automatic, portable, vector };
extern KernelChoice kernel_choice;

// Whether the vectorised gap form may run in sixteen-bit cells where its limits allow (default);
// tests turn it off to check the 32-bit cells on the same bands.
extern bool narrow_cells;

// True when this processor runs the vectorised kernel.
bool vector_kernel_available();

// Runs the vectorised kernel on a band whose S and T letters never share an address, when
// kernel_choice picks it for this form, the processor has AVX2 and the band and costs are
// within what it handles: stores the value the
// portable kernel returns in *result (and updates *best and the positions as it does) and
// returns true. Returns false, touching nothing, when the portable kernel must run instead.
template <int Dir, bool SIsQuery, bool Global>
bool run_band_vector(const BandSetup& st, int* best, int* out_query, int* out_text, int* result);

}  // namespace vesk::band_detail
