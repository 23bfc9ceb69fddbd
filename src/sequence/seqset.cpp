/*
 * Defines the sequence sets, empty at start, and the reverse-complement pointer.
 */
#include "sequence/seqset.hpp"

namespace vesk {

SeqSet gv_seqset[2];
unsigned char* data_rev = nullptr;

}  // namespace vesk
