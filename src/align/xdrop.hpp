// X-drop gapped extension: ungapped border extensions that may jump to neighbouring diagonals,
// and banded X-drop dynamic programming with affine gaps (one gap state) for the two borders of a
// chain and for the gap between two blocks. Work rows live in the feature's buffer01.
#pragma once

#include "seed/feature.hpp"

namespace vesk {

void left_alignment_Xdrop(const unsigned char* query, int p1, int L1, const unsigned char* text,
                          int p2, int L2, int X, int* best, int* start1, int* start2, feature* f);
void right_alignment_Xdrop(const unsigned char* query, int p1, int L1, const unsigned char* text,
                           int p2, int L2, int X, int* best, int* end1, int* end2, feature* f);
int alignment_Xdrop(const unsigned char* query, int p1, int L1, const unsigned char* text, int p2,
                    int L2, int X, feature* f);
void left_alignment_jump(const unsigned char* query, int p1, int L1, const unsigned char* text,
                         int p2, int L2, int X, int* best, int* start1, int* start2);
void right_alignment_jump(const unsigned char* query, int p1, int L1, const unsigned char* text,
                          int p2, int L2, int X, int* best, int* end1, int* end2);

}  // namespace vesk
