// Multi-FASTA reader: reads one file in a counting pass and a filling pass into a sequence set,
// reporting invalid characters once per byte value, misplaced header characters and empty files.
// Counts the bases and trinucleotides of the file over both strands for the composition tables.
// Content that starts with a FASTQ record is read by the FASTQ reader into the same kind of set.
#pragma once

#include <string>
#include <string_view>

#include "sequence/seqset.hpp"

namespace vesk {

// Reads `filename` ("-": standard input) into `set` (whose count tables must be zero). Ends the
// process on failure.
int CreateData(const char* filename, SeqSet& set);

// The first word of a header line (the text after its header character): leading blanks are
// skipped and the word ends at the next blank; at most 1024 characters are kept. This is the name
// other tools give the sequence, and the one the standard report formats write.
std::string header_first_word(std::string_view header);

}  // namespace vesk
