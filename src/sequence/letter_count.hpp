// Streaming letter count: counts, piece by piece as bytes are read or inflated, the letters that
// the FASTA or FASTQ reader will store (header lines, '+' lines and qualities excluded), so that
// an input holding more letters than the sequence store accepts is refused before it is kept.
#pragma once

#include <cstddef>

namespace vesk {

class LetterCount {
 public:
  // Adds the letters of the next `size` bytes of the input.
  void add(const unsigned char* bytes, size_t size);
  long long letters() const { return letters_; }
  // True once the bytes that are not letters (header lines, qualities, line ends, NUL bytes,
  // blank lines, invalid characters) outgrow what any sequence file of that many letters holds:
  // eight per letter, plus 64 MiB. Keeps a file without letters from filling the memory.
  bool too_many_other_bytes() const { return bytes_ - letters_ > 8 * letters_ + (1LL << 26); }
  // Unix line number of the last byte added.
  long long line() const { return line_; }

 private:
  enum class State : unsigned char {
    Start,          // nothing but line ends and blanks yet: the format is not known
    FastaLine,      // FASTA: inside a sequence line
    FastaLineStart, // FASTA: at the first column of a line
    FastaHeader,    // FASTA: inside a header line
    QHeader,        // FASTQ: inside the '@' line
    QSeqStart,      // FASTQ: at the first column of a sequence line (or of the '+' line)
    QSeq,           // FASTQ: inside a sequence line
    QPlus,          // FASTQ: inside the '+' line
    QQual,          // FASTQ: inside the quality lines
    QRecordStart,   // FASTQ: between records
  };
  void add_byte(unsigned char c);

  State state_ = State::Start;
  long long letters_ = 0;
  long long bytes_ = 0;
  long long line_ = 1;
  long long sequence_ = 0;  // characters of the current FASTQ sequence
  long long quality_ = 0;   // characters of its quality so far
};

}  // namespace vesk
