// X-drop gapped extension: ungapped border extensions that may jump to neighbouring diagonals,
// and banded X-drop dynamic programming with affine gaps (one gap state) for the two borders of a
// chain and for the gap between two blocks. The banded forms keep their work rows in `work`, a
// buffer of the calling thread holding four rows of the band (DpArea::rows sizes one).
// Each call reads the scores of the run configuration once (run_scoring) and hands them to the
// kernels, which read no global.
// see: Altschul et al., Nucleic Acids Res 1997; Zhang et al., J Comput Biol 2000
#pragma once

#include "records/feature.hpp"

namespace vesk {

// Ints of the DP rows handed to the X-drop routines by callers outside a search (buffer01).
inline constexpr int kDpBufferSize = 4194304;
// Widest band (in cells) whose four work rows fit in the work buffer. A call needing a wider band is
// refused: the extensions leave best and the positions unchanged, alignment_Xdrop returns -X
// (as when the band dies), so no caller ever joins blocks across such a gap.
inline constexpr int kMaxBandWidth = (kDpBufferSize + 1) / 4;

void left_alignment_Xdrop(const unsigned char* query, int p1, int L1, const unsigned char* text,
                          int p2, int L2, int X, int* best, int* start1, int* start2, int* work);
void right_alignment_Xdrop(const unsigned char* query, int p1, int L1, const unsigned char* text,
                           int p2, int L2, int X, int* best, int* end1, int* end2, int* work);
int alignment_Xdrop(const unsigned char* query, int p1, int L1, const unsigned char* text, int p2,
                    int L2, int X, int* work);

// The shifted diagonals of a jump extension start up to delta (the band half-width) letters on
// the near side of the text start, inside the anchoring block. The right form never reads a text
// letter before position 0; the left form never reads one at or past text_length (when
// text_length is negative it reads nothing at or past p2). Steps that would read outside are not
// walked.
void left_alignment_jump(const unsigned char* query, int p1, int L1, const unsigned char* text,
                         int p2, int L2, int X, int* best, int* start1, int* start2,
                         int text_length = -1);
void right_alignment_jump(const unsigned char* query, int p1, int L1, const unsigned char* text,
                          int p2, int L2, int X, int* best, int* end1, int* end2);

}  // namespace vesk
