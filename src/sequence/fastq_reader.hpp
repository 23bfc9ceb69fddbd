// FASTQ reader: reads FASTQ records (one or several sequence and quality lines each, plain or
// inflated by the input buffer) as sequences, one chunk per record named from its '@' line by
// the FASTA header rule; qualities are checked for their length and otherwise ignored.
// A malformed record ends the run with its line number; invalid sequence characters are
// reported once per byte value, as in FASTA files.
#pragma once

#include <vector>

#include "sequence/chunk_filler.hpp"

namespace vesk {

// True when the first byte that is neither a blank nor a line end is '@'.
bool looks_like_fastq(const std::vector<unsigned char>& bytes);

struct FastqCensus {
  long long letters = 0;  // letters of all sequence lines
  long long records = 0;
};

// Checking pass: validates every record (ends the process with status 1 on a malformed one),
// counts letters and records, and warns about invalid sequence characters.
FastqCensus check_fastq(const std::vector<unsigned char>& bytes, const char* filename);

// Filling pass over checked content: one chunk per record, through `filler` (whose set has the
// letter array and chunk tables of the census sizes).
void fill_fastq(const std::vector<unsigned char>& bytes, const char* filename, ChunkFiller& filler);

}  // namespace vesk
