/*
 * Turns tab-separated alignment lines, blast6 or PAF, into the chunks, segments and counts that
 * the plot draws. tabular_kind picks the format from the first data line; read_tabular then feeds
 * the lines one by one to a TabularReader, which converts both layouts to 0-based half-open
 * forward intervals and passes them through one shared filter. Segments refer to chunks by index,
 * so any reordering of an axis has to renumber them. read_chunk_list and order_axis do that as an
 * optional later step, replacing one axis by a given list.
 */
#include "tabular_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <sstream>
#include <unordered_map>

namespace dotplot {
namespace {

// Empty fields between tabs are kept, so columns hold their positions, but an empty last field is
// lost: "a\t\tb" gives three fields, "a\t" only one.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) out.push_back(field);
  return out;
}

// Used by tabular_kind and by the reader, so both agree on which line is the first with data.
bool skipped(const std::string& line) {
  return line.find_first_not_of(" \t\r") == std::string::npos || line[0] == '#' ||
         line.rfind("track", 0) == 0 || line.rfind("browser", 0) == 0;
}

// from_chars accepts no leading space or plus sign and reports overflow through ec. The ptr test
// refuses trailing text: "12a" stops after 2 characters.
bool integer(const std::string& text, int64_t& value) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size() && value >= 0;
}

// The empty field needs its own test: strtod would leave end at the terminator and it would pass
// as 0.
bool real(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0';
}

// The chunks of one axis with the largest end seen on each, or the size a line gives.
class AxisChunks {
 public:
  explicit AxisChunks(std::vector<Chunk>& chunks) : chunks_(chunks) {}
  // A size only grows: ends of 500, 900 and 300 on one name leave 900. The index stays valid
  // because chunks are only appended while reading.
  int intern(const std::string& name, int64_t size) {
    const auto [it, added] = index_.emplace(name, static_cast<int>(chunks_.size()));
    if (added) chunks_.push_back({name, 0});
    // Taken after push_back, which may move the elements.
    Chunk& c = chunks_[static_cast<size_t>(it->second)];
    c.size = std::max(c.size, size);
    return it->second;
  }

 private:
  std::vector<Chunk>& chunks_;
  std::unordered_map<std::string, int> index_;
};

// Serves one report: line for each input line in order, then finish once, which moves the result
// out.
class TabularReader {
 public:
  TabularReader(const std::string& source, TabularKind kind, const AlignmentFilter& filter)
      : source_(source), kind_(kind), filter_(filter), first_(data_.queries), second_(data_.texts) {}

  void line(std::string text) {
    // Skipped lines count too, so error messages give the position in the file.
    ++line_;
    // Without this, a ZE:f tag ending a CRLF line would keep the '\r' and fail to parse as a
    // number.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (skipped(text)) return;
    const std::vector<std::string> f = fields_of(text);
    // Checked before any column is read, since the parsers index up to column 11 without further
    // tests.
    if (f.size() < 12) fail("has " + std::to_string(f.size()) + " columns, at least 12 expected");
    if (kind_ == TabularKind::blast6)
      blast6(f);
    else
      paf(f);
  }

  PslData finish() {
    order_texts_like_queries(data_);
    return std::move(data_);
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw InputError(source_ + ":" + std::to_string(line_) + ": " + what);
  }
  // column is 0-based; the message counts from 1.
  int64_t number(const std::vector<std::string>& f, size_t column) const {
    int64_t value = 0;
    if (!integer(f[column], value))
      fail("column " + std::to_string(column + 1) + " \"" + f[column] + "\" is not a non-negative integer");
    return value;
  }

  // qseqid sseqid pident length mismatch gapopen qstart qend sstart send evalue bitscore:
  // 1-based inclusive, the subject's ends falling on the minus strand.
  void blast6(const std::vector<std::string>& f) {
    // For example, qstart 5, qend 10, sstart 200, send 101 become [4, 10) and [100, 200), reversed
    // since 200 > 101. The line gives no sequence lengths, so the larger ends, 10 and 200, stand
    // in as sizes.
    const int64_t q1 = number(f, 6), q2 = number(f, 7), s1 = number(f, 8), s2 = number(f, 9);
    double evalue = 0;
    if (!real(f[10], evalue)) fail("column 11 \"" + f[10] + "\" is not an E-value");
    const bool reverse = s1 > s2;
    add(f[0], std::max(q1, q2), f[1], std::max(s1, s2), std::min(q1, q2) - 1, std::max(q1, q2),
        std::min(s1, s2) - 1, std::max(s1, s2), reverse, evalue, true);
  }

  // query (second file) length start end strand target (first file) length start end ...:
  // 0-based half-open forward positions; the E-value in a ZE:f tag.
  void paf(const std::vector<std::string>& f) {
    if (f[4] != "+" && f[4] != "-") fail("column 5 \"" + f[4] + "\" is not a strand");
    double evalue = 0;
    bool has_evalue = false;
    // With several ZE:f tags the last one decides.
    for (size_t i = 12; i < f.size(); ++i)
      if (f[i].rfind("ZE:f:", 0) == 0) has_evalue = real(f[i].substr(5), evalue);
    if (filter_.by_evalue() && !has_evalue) fail("no ZE:f tag (E-value) to filter on");
    // The target fills the first axis and the query the second, so the column groups are passed in
    // swapped order.
    add(f[5], number(f, 6), f[0], number(f, 1), number(f, 7), number(f, 8), number(f, 2),
        number(f, 3), f[4] == "-", evalue, has_evalue);
  }

  // Both names are interned before the filter, so chunks of dropped alignments stay on the axes.
  // Limits are inclusive: with min_length 100, a span of 100 is kept and 99 is dropped.
  void add(const std::string& first_name, int64_t first_size, const std::string& second_name,
           int64_t second_size, int64_t q0, int64_t q1, int64_t t0, int64_t t1, bool reverse,
           double evalue, bool has_evalue) {
    const int qi = first_.intern(first_name, first_size);
    const int ti = second_.intern(second_name, second_size);
    if (q1 - q0 < filter_.min_length || (has_evalue && evalue > filter_.max_evalue)) {
      ++data_.filtered_out;
      return;
    }
    Segment s;
    s.query_chunk = qi;
    s.text_chunk = ti;
    s.q0 = static_cast<double>(q0);
    s.q1 = static_cast<double>(q1);
    // A reverse alignment over [100, 200) runs from 200 down to 100 while q rises.
    s.t0 = static_cast<double>(reverse ? t1 : t0);
    s.t1 = static_cast<double>(reverse ? t0 : t1);
    s.reverse = reverse;
    data_.segments.push_back(s);
    ++data_.alignments;
    ++(reverse ? data_.reverse_alignments : data_.forward_alignments);
  }

  const std::string& source_;
  TabularKind kind_;
  AlignmentFilter filter_;
  // Declared before first_ and second_, which bind to its vectors, because members are constructed
  // in declaration order.
  PslData data_;
  AxisChunks first_, second_;
  int64_t line_ = 0;
};

}  // namespace

// PSL lines have 21 columns and so give none here. The strand test comes first because the blast6
// test would accept PAF lines as well.
TabularKind tabular_kind(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (skipped(line)) continue;
    const std::vector<std::string> f = fields_of(line);
    if (f.size() >= 12 && f.size() != 21 && (f[4] == "+" || f[4] == "-")) return TabularKind::paf;
    if (f.size() >= 12 && f.size() != 21) return TabularKind::blast6;
    return TabularKind::none;
  }
  return TabularKind::none;
}

PslData read_tabular(std::istream& in, const std::string& source, TabularKind kind,
                     const AlignmentFilter& filter) {
  TabularReader reader(source, kind, filter);
  std::string line;
  while (std::getline(in, line)) reader.line(line);
  // getline also stops on a read failure; only badbit tells that from the end of the input.
  if (in.bad()) throw InputError(source + ": read error");
  return reader.finish();
}

// Keeps the lines marked "chunk" with file number 1, taking the size from the fourth field and the
// name from the sixth; other lines are passed over.
std::vector<Chunk> read_chunk_list(std::istream& in, const std::string& source) {
  std::vector<Chunk> chunks;
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = fields_of(line);
    if (f.size() < 6 || f[0] != "chunk" || f[1] != "1") continue;
    int64_t size = 0;
    if (!integer(f[3], size)) throw InputError(source + ": chunk line with a bad letter count");
    chunks.push_back({f[5], size});
  }
  if (chunks.empty()) throw InputError(source + ": no chunk line: not a vesk --list-chunks list");
  return chunks;
}

// moved maps old indexes to new ones: axis B, A with list A, B, C gives {1, 0}, and C appears
// without segments. An unlisted chunk throws before any segment changes.
void order_axis(PslData& data, bool first_axis, const std::vector<Chunk>& listed,
                const std::string& source) {
  std::vector<Chunk>& axis = first_axis ? data.queries : data.texts;
  std::unordered_map<std::string, int> position;
  for (size_t i = 0; i < listed.size(); ++i) position.emplace(listed[i].name, static_cast<int>(i));
  std::vector<int> moved(axis.size());
  for (size_t i = 0; i < axis.size(); ++i) {
    const auto it = position.find(axis[i].name);
    if (it == position.end())
      throw InputError(source + ": the chunk list has no chunk " + axis[i].name);
    moved[i] = it->second;
  }
  for (Segment& s : data.segments) {
    int& chunk = first_axis ? s.query_chunk : s.text_chunk;
    chunk = moved[static_cast<size_t>(chunk)];
  }
  // The listed sizes come along, replacing the furthest ends that blast6 lines supplied.
  axis = listed;
}

}  // namespace dotplot
