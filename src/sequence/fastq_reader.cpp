/*
 * Parses FASTQ content held in memory and passes its records to a visitor. One walker, built on a
 * cursor that cuts the bytes into lines, serves two passes: the checking pass counts records and
 * letters and warns about invalid characters, and the filling pass opens a chunk per record and
 * adds its letters. Both passes share the record grammar and letter_code, so the census matches
 * what filling adds. The filling pass is silent about invalid characters, so checking has to come
 * first.
 */
#include "sequence/fastq_reader.hpp"

#include <string>
#include <string_view>

#include "run/messages.hpp"
#include "sequence/codes.hpp"
#include "sequence/fasta_reader.hpp"

namespace vesk {

namespace {

bool is_line_end(unsigned char c) { return c == '\n' || c == '\r'; }
bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// One line: bytes [begin, end), its line number (a CR LF pair ends one line) and its Unix line
// number (every CR and every LF counts), which the invalid-character warning shows.
struct Line {
  size_t begin = 0;
  size_t end = 0;
  long number = 0;
  long unix_number = 0;
  size_t size() const { return end - begin; }
};

// A lone CR, a lone LF or a CR LF pair ends a line, and a line end at the very end of the bytes
// yields no extra empty line. The cursor keeps a reference, so the bytes must outlive it and stay
// unchanged.
class LineCursor {
 public:
  explicit LineCursor(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
  bool at_end() const { return pos_ >= bytes_.size(); }
  Line next() {
    Line line{pos_, pos_, number_, unix_number_};
    const size_t size = bytes_.size();
    while (pos_ < size && !is_line_end(bytes_[pos_])) ++pos_;
    line.end = pos_;
    if (pos_ < size) {
      // After A, CR, LF the next line has number 2 but Unix number 3.
      const bool crlf = bytes_[pos_] == '\r' && pos_ + 1 < size && bytes_[pos_ + 1] == '\n';
      pos_ += crlf ? 2 : 1;
      unix_number_ += crlf ? 2 : 1;
      ++number_;
    }
    return line;
  }

 private:
  const std::vector<unsigned char>& bytes_;
  size_t pos_ = 0;
  long number_ = 1;
  long unix_number_ = 1;
};

[[noreturn]] void record_fault(const char* filename, long line, const std::string& what) {
  error_printf("file \"%s\" : FASTQ line %ld : %s\n", filename, line, what.c_str());
  terminate_process(1);
}

bool blank_line(const std::vector<unsigned char>& bytes, const Line& line) {
  for (size_t i = line.begin; i < line.end; ++i)
    if (!is_blank(bytes[i])) return false;
  return true;
}

bool starts_with(const std::vector<unsigned char>& bytes, const Line& line, unsigned char c) {
  return line.size() > 0 && bytes[line.begin] == c;
}

// A '+' line is either bare or repeats the text of the '@' line.
bool plus_line_fits(const std::vector<unsigned char>& bytes, const Line& plus, const Line& head) {
  if (plus.size() == 1) return true;
  if (plus.size() != head.size()) return false;
  // Column 0 is skipped because it holds '+' in one line and '@' in the other.
  for (size_t i = 1; i < plus.size(); ++i)
    if (bytes[plus.begin + i] != bytes[head.begin + i]) return false;
  return true;
}

// Walks every record: `visitor.record(head)` at its '@' line, `visitor.sequence_char(c, line, i)`
// for each sequence character (i: its column). Ends the process on a malformed record.
template <typename Visitor>
void walk_fastq(const std::vector<unsigned char>& bytes, const char* filename, Visitor& visitor) {
  LineCursor cursor(bytes);
  while (!cursor.at_end()) {
    const Line head = cursor.next();
    if (blank_line(bytes, head)) continue;
    if (!starts_with(bytes, head, '@')) record_fault(filename, head.number, "a record must start with '@'");
    visitor.record(head);
    // Counts every character of the sequence lines, blanks and invalid ones included, because the
    // quality has to match that length and not the number of letters.
    long long sequence = 0;
    Line line;
    while (true) {
      if (cursor.at_end())
        record_fault(filename, head.number, "the record ends before its '+' line");
      line = cursor.next();
      if (starts_with(bytes, line, '+')) break;
      if (starts_with(bytes, line, '@'))
        record_fault(filename, line.number, "a new record starts before the '+' line of the previous one");
      for (size_t i = line.begin; i < line.end; ++i)
        visitor.sequence_char(bytes[i], line, static_cast<long>(i - line.begin) + 1);
      sequence += static_cast<long long>(line.size());
    }
    if (!plus_line_fits(bytes, line, head))
      record_fault(filename, line.number, "the '+' line does not repeat the name of the '@' line");
    long long quality = 0;
    // Length alone decides where the quality ends, since its lines may begin with '@' or '+'. For
    // 10 sequence characters, quality lines of 6 and 4 complete the record, while 6 and 5 give 11
    // and a fault. An empty sequence reads no quality line here; a blank one that follows is
    // skipped as a gap between records.
    while (quality < sequence) {
      if (cursor.at_end())
        record_fault(filename, head.number, "the record ends before its quality is complete");
      line = cursor.next();
      quality += static_cast<long long>(line.size());
    }
    if (quality != sequence)
      record_fault(filename, line.number,
                   "quality length " + std::to_string(quality) + " differs from sequence length " +
                       std::to_string(sequence));
  }
}

struct Checker {
  const char* filename;
  FastqCensus census;
  bool reported[256] = {};

  void record(const Line&) { ++census.records; }
  void sequence_char(unsigned char c, const Line& line, long column) {
    // Blanks are neither counted as letters nor warned about.
    if (letter_code(c) >= 0) {
      ++census.letters;
    } else if (!is_blank(c) && !reported[c]) {
      reported[c] = true;
      warn_invalid_character(filename, c, line.unix_number, column);
    }
  }
};

struct Filler {
  const std::vector<unsigned char>& bytes;
  ChunkFiller& chunks;

  void record(const Line& head) {
    std::string name;
    read_chunk_name(bytes, head.begin + 1, name);
    // The length cannot underflow: walk_fastq calls this only for a line that starts with '@'.
    const std::string_view header(reinterpret_cast<const char*>(bytes.data()) + head.begin + 1,
                                  head.size() - 1);
    chunks.open_chunk(std::move(name), header_first_word(header));
  }
  void sequence_char(unsigned char c, const Line&, long) {
    const int code = letter_code(c);
    if (code >= 0) chunks.add_letter(code);
  }
};

}  // namespace

bool looks_like_fastq(const std::vector<unsigned char>& bytes) {
  for (const unsigned char c : bytes)
    if (!is_line_end(c) && !is_blank(c)) return c == '@';
  // Content with nothing but blanks and line ends, or with no bytes, is not taken as FASTQ.
  return false;
}

FastqCensus check_fastq(const std::vector<unsigned char>& bytes, const char* filename) {
  Checker checker{filename, {}, {}};
  walk_fastq(bytes, filename, checker);
  return checker.census;
}

void fill_fastq(const std::vector<unsigned char>& bytes, const char* filename, ChunkFiller& filler) {
  Filler visitor{bytes, filler};
  walk_fastq(bytes, filename, visitor);
  filler.finish();
}

}  // namespace vesk
