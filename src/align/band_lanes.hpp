// Gap alignments side by side: up to sixteen banded X-drop gap alignments run together in the
// sixteen-bit lanes of one vector, each lane following the recurrence of alignment_Xdrop.
#pragma once

namespace vesk {

// The arguments of one alignment_Xdrop call (its work rows aside).
struct GapBand {
  const unsigned char* query;
  int p1, L1;
  const unsigned char* text;
  int p2, L2;
  int X;
};

// For every band it can run in lanes, stores in results[i] the value alignment_Xdrop returns on
// it and sets done[i]; the other bands (done[i] false) are left to alignment_Xdrop. Bands run in
// lanes when the processor has AVX2, their letters are bases, their letters of the two sequences
// never share an address, their band and length are small and the costs let sixteen-bit cells
// stand for the 32-bit ones.
void alignment_Xdrop_lanes(const GapBand* bands, int n, int* results, bool* done);

}  // namespace vesk
