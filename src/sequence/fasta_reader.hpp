// Multi-FASTA reader: reads one file in a counting pass and a filling pass into a sequence set,
// reporting invalid characters once per byte value, misplaced header characters and empty files.
// Counts the bases and trinucleotides of the file over both strands for the composition tables.
#pragma once

#include "sequence/seqset.hpp"

namespace vesk {

// Reads `filename` into `set` (whose count tables must be zero). Ends the process on failure.
int CreateData(const char* filename, SeqSet& set);

}  // namespace vesk
