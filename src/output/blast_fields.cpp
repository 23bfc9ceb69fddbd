/*
 * Turns requested column names into tab-separated record lines. parse_blast_fields translates the
 * names once into an ordered list, which blast_fields_line then walks for each record, formatting
 * values already computed for it. The qcovs column depends on the whole record list rather than on
 * one record, so QueryCoverage::build has to run before lines that use it are written.
 */
#include "output/blast_fields.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "output/standard_formats.hpp"
#include "sequence/seqset.hpp"

namespace vesk {

namespace {

// Order matters: `std` expands to the first twelve entries, so further names belong after them.
const std::pair<const char*, BlastField> kNames[] = {
    {"qseqid", BlastField::qseqid},   {"sseqid", BlastField::sseqid},
    {"pident", BlastField::pident},   {"length", BlastField::length},
    {"mismatch", BlastField::mismatch}, {"gapopen", BlastField::gapopen},
    {"qstart", BlastField::qstart},   {"qend", BlastField::qend},
    {"sstart", BlastField::sstart},   {"send", BlastField::send},
    {"evalue", BlastField::evalue},   {"bitscore", BlastField::bitscore},
    {"qlen", BlastField::qlen},       {"slen", BlastField::slen},
    {"qcovs", BlastField::qcovs},     {"qcovhsp", BlastField::qcovhsp},
    {"nident", BlastField::nident},   {"gaps", BlastField::gaps},
    {"score", BlastField::score},     {"sstrand", BlastField::sstrand},
};

std::string number(long n) { return std::to_string(n); }

}  // namespace

// Appends to `fields` without clearing it and keeps repeated names as repeated columns; blank text
// succeeds and adds nothing.
bool parse_blast_fields(const std::string& text, std::vector<BlastField>* fields, std::string* bad) {
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    if (word == "std") {
      for (int i = 0; i < 12; ++i) fields->push_back(kNames[i].second);
      continue;
    }
    const auto it = std::find_if(std::begin(kNames), std::end(kNames),
                                 [&](const auto& entry) { return word == entry.first; });
    // Names read before the unknown one stay in `fields`.
    if (it == std::end(kNames)) {
      *bad = word;
      return false;
    }
    fields->push_back(it->second);
  }
  return true;
}

// Collects the first-file spans per chunk pair, then sorts and merges them so that overlapping
// alignments count once. Lengths are end minus start: spans 0-10, 5-20 and 30-40 merge into 0-20
// and 30-40, giving 20 + 10 = 30.
void QueryCoverage::build(const MA* head, long limit) {
  std::map<std::pair<int, int>, std::vector<std::pair<long, long>>> spans;
  long n = 0;
  for (const MA* ma = head; ma && n < limit; ma = ma->next, ++n) {
    const RecordValues v = values_of(ma);
    const Coords c = coords_of(ma, v.L, 4);
    spans[{ma->query_chunk, ma->text_chunk}].emplace_back(c.q1, c.q2);
  }
  covered_.clear();
  for (auto& [pair, list] : spans) {
    std::sort(list.begin(), list.end());
    // Equal start values make the first, still empty run add zero to the total.
    long total = 0, start = -1, end = -1;
    for (const auto& [a, b] : list) {
      if (a > end) {
        total += end - start;
        start = a;
        end = b;
      } else {
        // A span may lie inside the open run: after 0-50, the span 10-20 must not pull the end
        // back.
        end = std::max(end, b);
      }
    }
    // The loop adds a run only when the next one opens, so the last is added here.
    total += end - start;
    // The map iterates in key order, which leaves covered_ sorted for the binary search in
    // covered().
    covered_.emplace_back(pair, total);
  }
}

// Gives 0 for a chunk pair that had no record among those build() read.
long QueryCoverage::covered(const MA* ma) const {
  const std::pair<int, int> key{ma->query_chunk, ma->text_chunk};
  const auto it = std::lower_bound(covered_.begin(), covered_.end(), key,
                                   [](const auto& entry, const auto& k) { return entry.first < k; });
  return it != covered_.end() && it->first == key ? it->second : 0;
}

int blast_coverage_percent(long covered, long length) {
  if (length <= 0) return 0;
  double percent = 100.0 * static_cast<double>(covered) / static_cast<double>(length);
  // Only values below 99 are rounded: 98.7 becomes 99.2 and yields 99, while 99.8 is truncated to
  // 99.
  if (percent < 99.0) percent += 0.5;
  return static_cast<int>(percent);
}

std::string blast_fields_line(const MA* ma, const RecordValues& v,
                              const std::vector<BlastField>& fields, const QueryCoverage& coverage,
                              const std::string& first_name, const std::string& second_name) {
  const Coords c = coords_of(ma, v.L, 2);
  const long slen = gv_seqset[1].chunksize[static_cast<size_t>(ma->text_chunk)];
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line += '\t';
    char buf[32];
    switch (fields[i]) {
      case BlastField::qseqid: line += first_name; break;
      case BlastField::sseqid: line += second_name; break;
      case BlastField::pident:
        std::snprintf(buf, sizeof buf, "%.3f", percent_identical(v));
        line += buf;
        break;
      case BlastField::length: line += number(v.align_len); break;
      case BlastField::mismatch: line += number(v.mismatches); break;
      case BlastField::gapopen: line += number(v.gap_opens); break;
      case BlastField::qstart: line += number(c.q1); break;
      case BlastField::qend: line += number(c.q2); break;
      case BlastField::sstart: line += number(c.t1); break;
      case BlastField::send: line += number(c.t2); break;
      case BlastField::evalue: line += blast_evalue_text(v.evalue); break;
      case BlastField::bitscore: line += blast_bitscore_text(v.bits); break;
      case BlastField::qlen: line += number(v.L); break;
      case BlastField::slen: line += number(slen); break;
      // qcovs merges the pair's alignments, while qcovhsp below counts this record's query length
      // alone; both divide by v.L.
      case BlastField::qcovs: line += number(blast_coverage_percent(coverage.covered(ma), v.L)); break;
      case BlastField::qcovhsp: line += number(blast_coverage_percent(v.query_len, v.L)); break;
      case BlastField::nident: line += number(v.matches); break;
      case BlastField::gaps: line += number(v.gap_cols); break;
      case BlastField::score: line += number(ma->score); break;
      case BlastField::sstrand: line += ma->reverse ? "minus" : "plus"; break;
    }
  }
  return line + '\n';
}

}  // namespace vesk
