/*
 * Turns a pairwise MAF report into the chunks and segments of a dot plot. Lines are fed in one at
 * a time: an "a" line opens a block, its "s" lines are stored with their line numbers, and a blank
 * line, the next "a" line or the end of input closes it. Only then are the two rows parsed,
 * checked against each other, filtered and cut into ungapped runs. Finishing is a required last
 * step, since it closes the final block and reorders the second axis; it moves the result out, so
 * a reader serves one report.
 */
#include "maf_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <vector>

namespace dotplot {
namespace {

// Runs of blanks and tabs count as one separator, so no word is empty. The views point into the
// line, which has to outlive them.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (true) {
    i = line.find_first_not_of(" \t", i);
    if (i == std::string_view::npos) return out;
    const size_t end = std::min(line.find_first_of(" \t", i), line.size());
    out.push_back(line.substr(i, end - i));
    i = end;
  }
}

// std::from_chars accepts a minus sign and stops quietly at the first foreign character, so both
// are tested here: "-0" and "12x" are refused.
bool parse_count(std::string_view text, int64_t& value) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && text[0] != '-' && ec == std::errc() && ptr == text.data() + text.size();
}

// The views point into the stored lines and are valid only until finish_block clears them.
struct Row {
  std::string_view name;
  int64_t start = 0, size = 0, src_size = 0;
  char strand = '+';
  std::string_view text;
};

class Reader {
 public:
  Reader(const std::string& source, const AlignmentFilter& filter) : source_(source), filter_(filter) {}

  void line(std::string text) {
    ++line_;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const std::vector<std::string_view> cols = words(text);
    // Repeated blank lines do no harm, because finish_block returns at once when no block is open.
    if (cols.empty()) return finish_block();
    if (text[0] == '#') return;
    if (cols[0] == "a") {
      finish_block();
      start_block(cols);
    } else if (cols[0] == "s") {
      if (!in_block_) fail("an \"s\" line outside an alignment block (no \"a\" line before it)");
      // The words in cols point into text, so they must not be read after this move.
      lines_.push_back(std::move(text));
      row_lines_.push_back(line_);
    } else if (cols[0] != "i" && cols[0] != "e" && cols[0] != "q") {
      fail("unexpected line starting with \"" + std::string(cols[0].substr(0, 20)) + "\"");
    }
  }

  PslData finish() {
    finish_block();
    order_texts_like_queries(data_);
    return std::move(data_);
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw InputError(source_ + ":" + std::to_string(line_) + ": " + what);
  }

  void start_block(const std::vector<std::string_view>& cols) {
    in_block_ = true;
    block_line_ = line_;
    // NaN marks a block without an E-value. It compares false with any limit, so such a block
    // passes when no E-value filter is set.
    evalue_ = std::nan("");
    for (size_t i = 1; i < cols.size(); ++i) {
      if (cols[i].substr(0, 2) != "E=") continue;
      const std::string value(cols[i].substr(2));
      char* end = nullptr;
      evalue_ = std::strtod(value.c_str(), &end);
      // Refusing NaN here keeps it free to mean "missing" only.
      if (value.empty() || *end != '\0' || !(evalue_ >= 0)) fail("E-value \"" + value + "\" is not a number");
    }
  }

  Row row(size_t k) {
    const int64_t saved = line_;
    // Errors should name the "s" line itself, not the line that closed the block, so the line
    // number is switched for the checks and put back at the end.
    line_ = row_lines_[k];
    const std::vector<std::string_view> cols = words(lines_[k]);
    if (cols.size() != 7) fail("an \"s\" line has 7 fields, this one " + std::to_string(cols.size()));
    Row r;
    r.name = cols[1];
    if (!parse_count(cols[2], r.start) || !parse_count(cols[3], r.size) || !parse_count(cols[5], r.src_size))
      fail("start, size and source size of an \"s\" line are non-negative integers");
    if (cols[4] != "+" && cols[4] != "-") fail("the strand of an \"s\" line is + or -");
    r.strand = cols[4][0];
    r.text = cols[6];
    if (r.start + r.size > r.src_size) fail("the aligned letters run past the source size");
    // Gaps do not count: "AC--G" holds 3 letters and needs a size of 3.
    int64_t letters = 0;
    for (const char c : r.text) letters += c != '-';
    if (letters != r.size)
      fail("the text holds " + std::to_string(letters) + " letters, the size is " + std::to_string(r.size));
    line_ = saved;
    return r;
  }

  void finish_block() {
    if (!in_block_) return;
    in_block_ = false;
    const int64_t saved = line_;
    // Errors about the block as a whole point to its "a" line.
    line_ = block_line_;
    if (lines_.size() != 2)
      fail("a pairwise alignment block holds two \"s\" lines, this one " + std::to_string(lines_.size()));
    const Row q = row(0), t = row(1);
    if (q.text.size() != t.text.size()) fail("the two \"s\" lines have texts of different lengths");
    // Both names are registered before the filter, so the chunks of a filtered alignment stay on
    // the axes and conflicting sizes are still reported.
    intern(queries_, q);
    intern(texts_, t);
    if (filter_.by_evalue() && std::isnan(evalue_)) fail("the \"a\" line has no E-value (E=) to filter by");
    if (q.size < filter_.min_length || evalue_ > filter_.max_evalue) {
      ++data_.filtered_out;
    } else {
      add_segments(q, t);
    }
    // The rows q and t point into these lines, so they are cleared only after the segments are
    // built.
    lines_.clear();
    row_lines_.clear();
    line_ = saved;
  }

  void intern(ChunkTable& table, const Row& r) {
    if (table.intern(r.name, r.src_size) < 0)
      fail("gives " + std::string(r.name) + " the size " + std::to_string(r.src_size) +
           ", an earlier block gave " + std::to_string(table.size_of(r.name)));
  }

  // Every run of columns with letters on both sides is one block.
  void add_segments(const Row& q, const Row& t) {
    // Both chunks are already registered by finish_block; these calls only look up their indexes.
    const int qi = queries_.intern(q.name, q.src_size), ti = texts_.intern(t.name, t.src_size);
    // With "ACG-T" over "A-GTT", both starting at 0, the runs begin at (0,0), (2,1) and (3,3),
    // each one letter long.
    int64_t qpos = q.start, tpos = t.start, run = 0;
    const auto close_run = [&] {
      if (run == 0) return;
      // The positions have already moved past the run, so its length is taken off to get the
      // start.
      Segment seg = block_segment(qpos - run, tpos - run, run, q.src_size, t.src_size, q.strand, t.strand);
      seg.query_chunk = qi;
      seg.text_chunk = ti;
      data_.segments.push_back(seg);
      run = 0;
    };
    for (size_t i = 0; i < q.text.size(); ++i) {
      const bool qa = q.text[i] != '-', ta = t.text[i] != '-';
      if (qa && ta) {
        ++run;
      } else {
        close_run();
      }
      qpos += qa;
      tpos += ta;
    }
    // A run that reaches the last column has no gap after it to close it.
    close_run();
    ++data_.alignments;
    if (q.strand == t.strand) ++data_.forward_alignments;
    else ++data_.reverse_alignments;
  }

  const std::string& source_;
  const AlignmentFilter& filter_;
  int64_t line_ = 0;
  int64_t block_line_ = 0;
  bool in_block_ = false;
  double evalue_ = 0;
  std::vector<std::string> lines_;
  std::vector<int64_t> row_lines_;
  PslData data_;
  // The tables append straight to data_, so the indexes they return are positions in its chunk
  // lists.
  ChunkTable queries_{data_.queries}, texts_{data_.texts};
};

}  // namespace

bool looks_like_maf(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string_view> cols = words(line);
    if (cols.empty()) continue;
    return line.rfind("##maf", 0) == 0 || cols[0] == "a";
  }
  return false;
}

PslData read_maf(std::istream& in, const std::string& source, const AlignmentFilter& filter) {
  Reader reader(source, filter);
  std::string text;
  while (std::getline(in, text)) reader.line(std::move(text));
  // The loop also stops at the normal end of input; only badbit tells a real read failure.
  if (in.bad()) throw InputError(source + ": read error");
  return reader.finish();
}

}  // namespace dotplot
