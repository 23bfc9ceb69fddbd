// The sequence store: one set per input file, all letters of the file coded and laid end to end,
// cut into chunks; plus data_rev, the reverse complement of the first set chunk by chunk.
// The letter arrays are allocated once and live until the process ends; with one input file
// both sets point to the same array (self comparisons rely on the shared addresses).
// Totals and chunk starts are 64-bit so that a scanned file may hold more than 2^31 letters;
// every chunk holds at most INT_MAX letters, so positions within a chunk stay ints.
#pragma once

#include <string>
#include <vector>

namespace vesk {

struct SeqSet {
  unsigned char* data = nullptr;  // nucleotide codes, `datasize` bytes
  long long datasize = 0;
  int nbchunks = 0;
  std::vector<std::string> chunkname;
  std::vector<std::string> chunkid;  // first word of each header: the name other tools use
  std::vector<int> chunksize;
  std::vector<long long> chunkstart;
  long long basecount[4] = {0, 0, 0, 0};
  long long tricount[64] = {};
};

extern SeqSet gv_seqset[2];
extern unsigned char* data_rev;

}  // namespace vesk
