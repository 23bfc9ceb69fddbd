// Multi-FASTA reader: reads one file in a counting pass and a filling pass into a sequence set,
// reporting invalid characters once per byte value, misplaced header characters and empty files.
// Counts the bases and trinucleotides of the file over both strands for the composition tables.
// Content that starts with a FASTQ record is read by the FASTQ reader into the same kind of set.
#pragma once

#include <climits>
#include <string>
#include <string_view>

#include "sequence/seqset.hpp"

namespace vesk {

// How many letters a file, and each chunk of it, may hold. The indexed file keeps positions in
// ints throughout; the scanned file only within each chunk.
struct InputLimits {
  long long letters = INT_MAX;
  long long chunk_letters = INT_MAX;
};

// Reads `filename` ("-": standard input) into `set` (whose count tables must be zero). Ends the
// process on failure, with an error naming the limit that a file or a chunk of it passes.
int CreateData(const char* filename, SeqSet& set, const InputLimits& limits = {});

// The first word of a header line (the text after its header character): leading blanks are
// skipped and the word ends at the next blank; at most 1024 characters are kept. This is the name
// other tools give the sequence, and the one the standard report formats write.
std::string header_first_word(std::string_view header);

}  // namespace vesk
