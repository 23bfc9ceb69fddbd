/*
 * Follows the structure of FASTA or FASTQ content to count its letters without keeping the input.
 * The first byte that is neither a blank nor a line end picks the format, and the state and
 * counters persist between calls, so a piece may end anywhere, even inside a line. Nothing is
 * validated here: a malformed record only steers the states, and reporting it is left to the
 * reader.
 */
#include "sequence/letter_count.hpp"

#include <algorithm>

#include "sequence/codes.hpp"

namespace vesk {

namespace {

bool is_line_end(unsigned char c) { return c == '\n' || c == '\r'; }
bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }
bool is_header_char(unsigned char c) { return c == '>' || c == '#' || c == ':'; }

struct LetterTable {
  unsigned char is_letter[256];
  LetterTable() {
    for (int c = 0; c < 256; ++c) is_letter[c] = letter_code(static_cast<unsigned char>(c)) >= 0;
  }
};

}  // namespace

// Sequence and quality lines are long: their runs up to the line end are counted in tight loops,
// everything else goes through the state machine one byte at a time.
void LetterCount::add(const unsigned char* bytes, size_t size) {
  static const LetterTable kLetters;
  bytes_ += static_cast<long long>(size);
  line_ += std::count(bytes, bytes + size, static_cast<unsigned char>('\n'));
  size_t i = 0;
  while (i < size) {
    // The first character of a sequence line goes through add_byte, which sets the state that lets
    // this loop take the rest. For a FASTQ line of four characters, add_byte counts one and the
    // run adds three.
    if (state_ == State::FastaLine || state_ == State::QSeq || state_ == State::QQual) {
      const size_t from = i;
      long long run_letters = 0;
      while (i < size && !is_line_end(bytes[i])) run_letters += kLetters.is_letter[bytes[i++]];
      const long long run = static_cast<long long>(i - from);
      if (state_ == State::QQual) {
        quality_ += run;
      } else {
        letters_ += run_letters;
        if (state_ == State::QSeq) sequence_ += run;
      }
      // The line may go on in the next piece, so the state is kept and there is no line end to
      // pass on yet.
      if (i == size) return;
    }
    add_byte(bytes[i++]);
  }
}

void LetterCount::add_byte(unsigned char c) {
  switch (state_) {
    case State::Start:
      if (is_line_end(c) || is_blank(c)) return;
      if (c == '@') {
        state_ = State::QHeader;
        return;
      }
      state_ = State::FastaLineStart;
      [[fallthrough]];
    case State::FastaLineStart:
      if (is_header_char(c)) {
        state_ = State::FastaHeader;
        return;
      }
      [[fallthrough]];
    case State::FastaLine:
      if (is_line_end(c)) {
        state_ = State::FastaLineStart;
        return;
      }
      state_ = State::FastaLine;
      if (letter_code(c) >= 0) ++letters_;
      return;
    case State::FastaHeader:
      if (is_line_end(c)) state_ = State::FastaLineStart;
      return;
    case State::QHeader:
      if (is_line_end(c)) {
        state_ = State::QSeqStart;
        sequence_ = 0;
      }
      return;
    case State::QSeqStart:
      if (c == '+') {
        state_ = State::QPlus;
        return;
      }
      if (is_line_end(c)) return;
      state_ = State::QSeq;
      [[fallthrough]];
    case State::QSeq:
      if (is_line_end(c)) {
        state_ = State::QSeqStart;
        return;
      }
      ++sequence_;
      if (letter_code(c) >= 0) ++letters_;
      return;
    case State::QPlus:
      // An empty read has no quality line to wait for: what follows is the next record.
      if (is_line_end(c)) {
        state_ = sequence_ == 0 ? State::QRecordStart : State::QQual;
        quality_ = 0;
      }
      return;
    case State::QQual:
      // After a '+' line ended by CR LF, the LF arrives here with quality 0 and a sequence above
      // 0, so the state stays and the quality line is still awaited.
      if (!is_line_end(c)) {
        ++quality_;
      } else if (quality_ >= sequence_) {
        state_ = State::QRecordStart;
      }
      return;
    case State::QRecordStart:
      // Whatever byte comes first is taken as the start of a header; walk_fastq is what insists on
      // '@'.
      if (!is_line_end(c) && !is_blank(c)) state_ = State::QHeader;
      return;
  }
}

}  // namespace vesk
