/*
 * Parses PSL reports into the chunks and segments of a dot plot, and supplies the chunk table,
 * strand conversion and axis ordering that the MAF reader also uses. Each record has its columns
 * parsed and its chunks registered before the length filter is applied; the blocks of a kept
 * record are then checked and converted one by one. A failure throws with the source and line, so
 * the caller gets no partial result. Finishing comes after the last line, because it detects a
 * cut-off header and renumbers the second axis, after which the table indexes no longer apply.
 */
#include "psl_reader.hpp"

#include <charconv>
#include <string_view>

namespace dotplot {
namespace {

constexpr int kColumns = 21;
constexpr int64_t kMaxValue = 4294967295;  // PSL columns are unsigned 32-bit numbers
constexpr int kMaxHeaderLines = 6;          // psLayout header: the version line up to the dashes

// Indexed by the zero-based column numbers used throughout the parser, so the order must match the
// columns of a PSL line.
const char* const kColumnNames[kColumns] = {
    "matches", "misMatches", "repMatches", "nCount",   "qNumInsert", "qBaseInsert", "tNumInsert",
    "tBaseInsert", "strand", "qName",     "qSize",    "qStart",     "qEnd",        "tName",
    "tSize",   "tStart",     "tEnd",      "blockCount", "blockSizes", "qStarts",   "tStarts"};

// Holds the position in the input so that every error names the source and the line.
struct Where {
  const std::string& source;
  int64_t line = 0;

  [[noreturn]] void fail(const std::string& what) const {
    throw InputError(source + ":" + std::to_string(line) + ": " + what);
  }
  [[noreturn]] void fail_column(int column, const std::string& what) const {
    // Messages count columns from 1: index 10 is reported as "column 11 (qSize)".
    fail("column " + std::to_string(column + 1) + " (" + kColumnNames[column] + ") " + what);
  }
};

// Quotes input for a message and cuts it after 40 bytes, so that a huge field cannot swamp the
// error text.
std::string shown(std::string_view text) {
  constexpr size_t kMax = 40;
  std::string s(text.substr(0, kMax));
  if (text.size() > kMax) s += "...";
  return "\"" + s + "\"";
}

// The word must end at a blank, a tab or the end of the line: "track name=x" matches "track",
// while "tracks" does not.
bool starts_with_word(std::string_view line, std::string_view word) {
  if (line.substr(0, word.size()) != word) return false;
  return line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t';
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// An empty line does not count as dashes, so a blank line within the header cannot end it early.
bool is_dashes(std::string_view line) {
  return !line.empty() && line.find_first_not_of('-') == std::string_view::npos;
}

// Keeps empty fields, so columns hold their positions: "a,,b" gives three pieces and an empty text
// gives one empty piece. The views point into the line.
std::vector<std::string_view> split(std::string_view line, char sep) {
  std::vector<std::string_view> out;
  size_t begin = 0;
  while (true) {
    const size_t end = line.find(sep, begin);
    if (end == std::string_view::npos) {
      out.push_back(line.substr(begin));
      return out;
    }
    out.push_back(line.substr(begin, end - begin));
    begin = end + 1;
  }
}

// Plain decimal digits only: a sign, blanks or trailing characters are malformed input.
bool parse_number(std::string_view text, int64_t& value) {
  // The largest allowed value has 10 digits, so longer texts are refused before conversion,
  // including those padded with zeros. The limit itself is tested below, which stops values such
  // as 9999999999.
  if (text.empty() || text.size() > 10) return false;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size() && text[0] != '-' &&
         value <= kMaxValue;
}

// Also called only for its check, with the result dropped, on columns that the plot does not use.
int64_t number_column(const std::vector<std::string_view>& cols, int column, const Where& at) {
  int64_t value = 0;
  if (!parse_number(cols[column], value))
    at.fail_column(column, shown(cols[column]) + " is not a non-negative integer");
  return value;
}

// A comma-separated list with an optional trailing comma, as PSL writers produce it.
std::vector<int64_t> list_column(const std::vector<std::string_view>& cols, int column,
                                 int64_t count, const Where& at) {
  std::string_view text = cols[column];
  // Only one comma is removed: "10,20," gives two values, while "10,," leaves an empty piece that
  // is refused.
  if (!text.empty() && text.back() == ',') text.remove_suffix(1);
  std::vector<int64_t> values;
  // Splitting an empty text would give one empty piece and a misleading message about a bad
  // number; skipping it reports 0 values against blockCount instead.
  if (!text.empty()) {
    for (const std::string_view piece : split(text, ',')) {
      int64_t value = 0;
      if (!parse_number(piece, value))
        at.fail_column(column, shown(piece) + " is not a non-negative integer");
      values.push_back(value);
    }
  }
  // The caller walks the three block lists with one index, which relies on their having exactly
  // count entries.
  if (static_cast<int64_t>(values.size()) != count)
    at.fail_column(column, "holds " + std::to_string(values.size()) + " values, blockCount is " +
                               std::to_string(count));
  return values;
}

// Interns a chunk name; the same name must always come with the same size.
int chunk_index(ChunkTable& table, std::string_view name, int64_t size, int size_column,
                const Where& at) {
  const int index = table.intern(name, size);
  if (index < 0)
    at.fail_column(size_column, "gives " + std::string(name) + " the size " + std::to_string(size) +
                                    ", an earlier line gave " + std::to_string(table.size_of(name)));
  return index;
}

class Reader {
 public:
  Reader(const std::string& source, const AlignmentFilter& filter) : at_{source}, filter_(filter) {}

  void line(std::string_view text) {
    ++at_.line;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    // Header lines are handled before anything else, since their column titles would otherwise be
    // parsed as a record. The version line sets the counter to 6, so the dashes must come within
    // the next six lines; a sixth line that is not dashes is an error.
    if (header_lines_left_ > 0) {
      --header_lines_left_;
      if (is_dashes(text)) header_lines_left_ = 0;
      else if (header_lines_left_ == 0) at_.fail("psLayout header does not end with a line of dashes");
      return;
    }
    if (starts_with_word(text, "psLayout")) {
      header_lines_left_ = kMaxHeaderLines;
      return;
    }
    // The blank test comes first, which guarantees that text[0] exists.
    if (is_blank(text) || text[0] == '#' || starts_with_word(text, "track") ||
        starts_with_word(text, "browser"))
      return;
    record(text);
  }

  PslData finish() {
    // The input ended inside a header, before its line of dashes.
    if (header_lines_left_ > 0) at_.fail("psLayout header does not end with a line of dashes");
    order_texts_like_queries(data_);
    return std::move(data_);
  }

 private:
  void record(std::string_view text) {
    std::vector<std::string_view> cols = split(text, '\t');
    if (cols.size() == kColumns + 1 && cols.back().empty()) cols.pop_back();  // trailing tab
    if (cols.size() != kColumns)
      at_.fail("expected 21 tab-separated columns, found " + std::to_string(cols.size()));

    // These counts are not drawn, but a bad one still marks the line as malformed.
    for (int c = 0; c < 8; ++c) number_column(cols, c, at_);
    const std::string_view strand = cols[8];
    const bool strand_ok = (strand.size() == 1 || strand.size() == 2) &&
                           (strand[0] == '+' || strand[0] == '-') &&
                           (strand.size() == 1 || strand[1] == '+' || strand[1] == '-');
    if (!strand_ok) at_.fail_column(8, shown(strand) + " is not +, -, ++, +-, -+ or --");
    const char q_strand = strand[0];
    // A single strand character describes the query only; the text is then on the forward strand.
    const char t_strand = strand.size() == 2 ? strand[1] : '+';

    const Side q = side(cols, 9, q_strand);
    const Side t = side(cols, 13, t_strand);
    const int64_t count = number_column(cols, 17, at_);
    // Zero blocks with three empty lists would pass the length checks below, so the case is
    // refused here.
    if (count == 0) at_.fail_column(17, "is 0: an alignment has at least one block");
    const std::vector<int64_t> sizes = list_column(cols, 18, count, at_);
    const std::vector<int64_t> q_starts = list_column(cols, 19, count, at_);
    const std::vector<int64_t> t_starts = list_column(cols, 20, count, at_);

    // Registered before the filter, so that the axes do not depend on --min-length and size
    // conflicts are found in filtered records too.
    const int qi = chunk_index(queries_, q.name, q.size, 10, at_);
    const int ti = chunk_index(texts_, t.name, t.size, 14, at_);
    // The length is the span of the query interval, including query letters between blocks. With
    // 100 to 160 it is 60, so a minimum of 60 keeps the record. A record dropped here does not
    // have its block positions checked.
    if (q.end - q.start < filter_.min_length) {
      ++data_.filtered_out;
      return;
    }
    for (int64_t b = 0; b < count; ++b) {
      // Both sides are checked before the segment is built, so each stored segment lies inside its
      // chunks.
      check_block(q, q_starts[b], sizes[b], 19, b);
      check_block(t, t_starts[b], sizes[b], 20, b);
      Segment seg = block_segment(q_starts[b], t_starts[b], sizes[b], q.size, t.size, q_strand,
                                  t_strand);
      seg.query_chunk = qi;
      seg.text_chunk = ti;
      data_.segments.push_back(seg);
    }
    // Counted once per record, however many blocks it has.
    ++data_.alignments;
    // Equal strands count as forward, so "--" is a forward alignment just like "++".
    if (q_strand == t_strand) ++data_.forward_alignments;
    else ++data_.reverse_alignments;
  }

  // Start and end are forward positions whatever the strand, unlike the block starts, which are
  // counted along the strand.
  struct Side {
    std::string_view name;
    int64_t size, start, end;
    char strand;
  };

  // Reads name, size, start and end of one sequence (columns first .. first + 3).
  Side side(const std::vector<std::string_view>& cols, int first, char strand) const {
    if (cols[first].empty()) at_.fail_column(first, "is empty");
    // A braced list is evaluated from left to right, so when several columns are bad the leftmost
    // one is reported.
    Side s{cols[first], number_column(cols, first + 1, at_), number_column(cols, first + 2, at_),
           number_column(cols, first + 3, at_), strand};
    if (s.start > s.end)
      at_.fail_column(first + 2, std::to_string(s.start) + " is greater than the end " +
                                     std::to_string(s.end));
    // Together with the test above this ensures start <= end <= size, which the block checks build
    // on.
    if (s.end > s.size)
      at_.fail_column(first + 3, std::to_string(s.end) + " is beyond the sequence size " +
                                     std::to_string(s.size));
    return s;
  }

  // A block must lie inside the aligned interval, which is given in forward positions.
  void check_block(const Side& s, int64_t start, int64_t size, int column, int64_t block) const {
    const std::string which = "block " + std::to_string(block + 1) + " (start " +
                              std::to_string(start) + ", size " + std::to_string(size) + ") ";
    // Tested before the conversion so that a minus-strand block cannot get a negative forward
    // start.
    if (start + size > s.size)
      at_.fail_column(column, which + "runs past the sequence size " + std::to_string(s.size));
    // Block starts are turned to forward positions first, because the interval they are compared
    // with is always forward.
    const int64_t begin = forward_block_start(start, size, s.size, s.strand);
    if (begin < s.start || begin + size > s.end)
      at_.fail_column(column, which + "lies outside the aligned interval " +
                                  std::to_string(s.start) + "-" + std::to_string(s.end) +
                                  (s.strand == '-' ? " (minus-strand starts are counted on the "
                                                     "reverse complement)"
                                                   : ""));
  }

  Where at_;
  const AlignmentFilter& filter_;
  // Lines that may still belong to the current header; 0 means the reader is outside one.
  int header_lines_left_ = 0;
  PslData data_;
  // The tables write into data_ through references, so the indexes they hand out are valid
  // positions in its chunk lists until finish() reorders the texts.
  ChunkTable queries_{data_.queries}, texts_{data_.texts};
};

}  // namespace

int ChunkTable::intern(std::string_view name, int64_t size) {
  // For a new name the stored index is the current chunk count, which is where the next line
  // appends it. For a known name nothing is inserted; if the size differs the result is -1 and the
  // table stays as it was.
  const auto [it, inserted] = index_.try_emplace(std::string(name), static_cast<int>(chunks_.size()));
  if (inserted) chunks_.push_back({std::string(name), size});
  return chunks_[it->second].size == size ? it->second : -1;
}

int64_t ChunkTable::size_of(std::string_view name) const {
  const auto it = index_.find(std::string(name));
  return it == index_.end() ? -1 : chunks_[it->second].size;
}

// With queries A, B, C and texts C, X, A of matching sizes, the order becomes A, C, X. A segment
// that pointed to C as text 0 then points to 1.
void order_texts_like_queries(PslData& data) {
  std::unordered_map<std::string, int> text_index;
  for (size_t i = 0; i < data.texts.size(); ++i) text_index.emplace(data.texts[i].name, static_cast<int>(i));
  std::vector<int> order;
  std::vector<bool> placed(data.texts.size(), false);
  for (const Chunk& q : data.queries) {
    const auto it = text_index.find(q.name);
    // A shared name with a different size is not treated as the same sequence; it keeps its place
    // among the remaining texts.
    if (it != text_index.end() && data.texts[it->second].size == q.size) {
      order.push_back(it->second);
      placed[it->second] = true;
    }
  }
  for (size_t i = 0; i < data.texts.size(); ++i)
    if (!placed[i]) order.push_back(static_cast<int>(i));
  // The inverse of order: order gives the old index for each new place, while the segments need
  // the new place for each old index.
  std::vector<int> new_index(order.size());
  std::vector<Chunk> texts;
  for (size_t k = 0; k < order.size(); ++k) {
    new_index[order[k]] = static_cast<int>(k);
    texts.push_back(std::move(data.texts[order[k]]));
  }
  data.texts = std::move(texts);
  // Has to cover all segments, so the function runs once the last one has been added.
  for (Segment& s : data.segments) s.text_chunk = new_index[s.text_chunk];
}

// Counts from the other end: in a sequence of 100, a minus-strand block at 10 with size 20 begins
// at 100 - 10 - 20 = 70. Applying it twice gives the start back.
int64_t forward_block_start(int64_t start, int64_t size, int64_t seq_size, char strand) {
  return strand == '-' ? seq_size - start - size : start;
}

Segment block_segment(int64_t q_start, int64_t t_start, int64_t size, int64_t q_size,
                      int64_t t_size, char q_strand, char t_strand) {
  // Walk the block along the text in forward direction; the query runs the same way when both
  // strands agree and the opposite way otherwise.
  const int64_t q_begin = forward_block_start(q_start, size, q_size, q_strand);
  const int64_t t_begin = forward_block_start(t_start, size, t_size, t_strand);
  Segment seg;
  seg.reverse = q_strand != t_strand;
  // A double holds whole numbers exactly up to 2^53, far above the 32-bit positions of a PSL
  // report.
  seg.t0 = static_cast<double>(t_begin);
  seg.t1 = static_cast<double>(t_begin + size);
  // A query block covering 70 to 90 against text 40 to 60 on opposite strands is drawn from (90,
  // 40) to (70, 60), so it falls while the text rises.
  seg.q0 = static_cast<double>(seg.reverse ? q_begin + size : q_begin);
  seg.q1 = static_cast<double>(seg.reverse ? q_begin : q_begin + size);
  return seg;
}

PslData read_psl(std::istream& in, const std::string& source, const AlignmentFilter& filter) {
  Reader reader(source, filter);
  std::string text;
  while (std::getline(in, text)) reader.line(text);
  // Reaching the end of input also stops the loop, so only badbit is taken as a failure; it is
  // tested before finish() so that a broken read is not reported as a cut-off header.
  if (in.bad()) throw InputError(source + ": read error");
  return reader.finish();
}

}  // namespace dotplot
