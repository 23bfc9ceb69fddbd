// Placeholder until this stage is built.
#include "align/xdrop.hpp"

namespace vesk {

void left_alignment_Xdrop(const unsigned char*, int, int, const unsigned char*, int, int, int, int*, int*, int*, feature*) {}
void right_alignment_Xdrop(const unsigned char*, int, int, const unsigned char*, int, int, int, int*, int*, int*, feature*) {}
int alignment_Xdrop(const unsigned char*, int, int, const unsigned char*, int, int, int X, feature*) { return -X; }
void left_alignment_jump(const unsigned char*, int, int, const unsigned char*, int, int, int, int*, int*, int*) {}
void right_alignment_jump(const unsigned char*, int, int, const unsigned char*, int, int, int, int*, int*, int*) {}

}  // namespace vesk
