/*
 * Draws one alignment record as text. display_alignment_MA gives walk_record_columns two
 * callbacks, one for runs of paired letters and one for single border columns. Both end in
 * add_column, which fills the file-wide block and prints it once it is full. The closing
 * display_flush prints what remains and leaves the block empty, so the next record starts at
 * column 0; records must therefore be drawn one after another, not interleaved.
 */
#include "output/text_display.hpp"

#include <cstdio>
#include <cstring>

#include "align/border_align.hpp"
#include "output/report.hpp"
#include "sequence/codes.hpp"
#include "sequence/seqset.hpp"

namespace vesk {

namespace {

constexpr int kColumns = 80;

// The block being drawn: five lines of 80 columns and a terminator, zero where nothing is
// written yet. Used only by the report writer, in the main thread.
struct DisplayBlock {
  char query_marks[kColumns + 1];
  char query_letters[kColumns + 1];
  char match[kColumns + 1];
  char text_letters[kColumns + 1];
  char text_marks[kColumns + 1];
  // Next free column; between calls it stays in 0..79, because add_column flushes as soon as it
  // reaches 80.
  int count;
};

DisplayBlock block = {};

constexpr long kNoLetter = -1;

// A mark takes one column for the bar plus its digits, and its terminator must still fit at index
// 80. Position 1230 at column 75 gives 4 + 75 = 79 and fills columns 75 to 79; at column 76 it is
// dropped. A blank is stored only over a zero, so the digits of an earlier mark survive while
// later columns are added.
void put_mark(char* line, int col, long shown) {
  if (shown != kNoLetter && shown % 10 == 0 && digit_count(shown) + col <= kColumns - 1) {
    std::snprintf(line + col, static_cast<size_t>(kColumns + 1 - col), "|%ld", shown);
  } else if (line[col] == 0) {
    line[col] = ' ';
  }
}

// A mark whose digits run past the last column is removed with the space before it.
void cut_overrun(char* line, int n) {
  // Only a partly filled block can have text here. With n = 12 and "|100" starting at column 10,
  // column 12 holds a digit, so the search goes back to the blank at column 9 and ends the line
  // there. A mark that starts at column 0 leaves an empty line.
  if (line[n] == 0) return;
  int k = n - 1;
  while (k > 0 && line[k] != ' ') --k;
  line[k] = 0;
}

void write_line(const char* line) {
  FILE* out = report_stream();
  std::fputs(line, out);
  std::fputc('\n', out);
}

void display_flush() {
  const int n = block.count;
  // Reached with nothing to print when a record's length is a multiple of 80, since add_column has
  // already flushed the last block.
  if (n == 0) return;
  cut_overrun(block.query_marks, n);
  cut_overrun(block.text_marks, n);
  block.query_marks[n] = block.query_letters[n] = block.match[n] = 0;
  block.text_letters[n] = block.text_marks[n] = 0;
  write_line(block.query_marks);
  write_line(block.query_letters);
  write_line(block.match);
  write_line(block.text_letters);
  write_line(block.text_marks);
  std::fputc('\n', report_stream());
  // The zeros matter: put_mark and cut_overrun both read a zero as a column not yet written.
  block = {};
}

// Adds one column; kNoLetter as a shown position means that side holds a gap.
void add_column(char q, long qshown, char m, char t, long tshown) {
  const int col = block.count;
  put_mark(block.query_marks, col, qshown);
  put_mark(block.text_marks, col, tshown);
  block.query_letters[col] = q;
  block.match[col] = m;
  block.text_letters[col] = t;
  block.count = col + 1;
  if (block.count == kColumns) display_flush();
}

// Compares the low four bits only, with 7 counted as 3. Equal codes give a bar and codes that
// differ only in the bit of value 2 give a colon: 0 with 2, or 7 with 1 (3 ^ 1 = 2). Other pairs,
// such as 0 with 1, give a dot.
char match_char(unsigned char a, unsigned char b) {
  int x = a % 16, y = b % 16;
  if (x == 7) x = 3;
  if (y == 7) y = 3;
  if (x == y) return '|';
  return (x ^ y) == 2 ? ':' : '.';
}

// How positions are shown: 1-based on the forward strand of each sequence.
struct ShownPositions {
  bool reverse;
  long query_size;
  // On a reverse record the numbers fall from left to right: with a size of 100, p = 0 shows 100
  // and p = 99 shows 1.
  long query(int p) const { return reverse ? query_size - p : p + 1L; }
  static long text(int p) { return p + 1L; }
};

void display_column(char q, long qshown, char m, char t, long tshown) {
  add_column(q, qshown, m, t, tshown);
}

void display_tuple_noflush(const ShownPositions& shown, const unsigned char* query, int pq,
                           const unsigned char* text, int pt, int n) {
  for (int i = 0; i < n; ++i) {
    const unsigned char a = query[pq + i], b = text[pt + i];
    display_column(gv_code_letter[a], shown.query(pq + i), match_char(a, b), gv_code_letter[b],
                   ShownPositions::text(pt + i));
  }
}

void display_border_column(const ShownPositions& shown, const BorderColumn& c) {
  switch (c.kind) {
    case ColumnKind::pair:
      display_column(gv_code_letter[c.query_code], shown.query(c.query_pos),
                     match_char(c.query_code, c.text_code), gv_code_letter[c.text_code],
                     ShownPositions::text(c.text_pos));
      break;
    case ColumnKind::query_gap:
      add_column(gv_code_letter[c.query_code], shown.query(c.query_pos), ' ', '-', kNoLetter);
      break;
    case ColumnKind::text_gap:
      add_column('-', kNoLetter, ' ', gv_code_letter[c.text_code],
                 ShownPositions::text(c.text_pos));
      break;
  }
}

const RecordMessages kDisplayMessages = {
    {"display_left_alignment_SG_Border_noflush() 1",
     "display_left_alignment_SG_Border_noflush() 2", "", ""},
    {"display_alignment_SG_Border_noflush() 1", "display_alignment_SG_Border_noflush() 2",
     "display_alignment_SG_Border_noflush() 3", "display_alignment_SG_Border_noflush()"},
    {"display_right_alignment_SG_Border_noflush() 1",
     "display_right_alignment_SG_Border_noflush() 2",
     "display_right_alignment_SG_Border_noflush() 3", "display_right_alignment_SG_Border_noflush()"},
};

}  // namespace

int digit_count(long n) {
  // The longest 64-bit value takes 20 characters with its sign, so 24 bytes are enough.
  char buf[24];
  return std::snprintf(buf, sizeof buf, "%ld", n);
}

int display_alignment_MA(const unsigned char* query, const unsigned char* text, const MA* ma) {
  // Only a reverse record needs its chunk size, to show forward positions.
  const bool reverse = ma->reverse != 0;
  const ShownPositions shown{reverse, reverse ? gv_seqset[0].chunksize[ma->query_chunk] : 0L};
  auto on_block = [&](int pq, int pt, int n) {
    display_tuple_noflush(shown, query, pq, text, pt, n);
  };
  auto on_column = [&](const BorderColumn& c) { display_border_column(shown, c); };
  walk_record_columns(query, text, *ma, kDisplayMessages, on_block, on_column);
  display_flush();
  return 0;
}

}  // namespace vesk
