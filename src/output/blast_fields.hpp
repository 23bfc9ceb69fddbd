// The columns of `--format "blast6 FIELDS"`: blastn's tabular field names, in the order given, each
// written as blastn writes it; `std` stands for the twelve columns of plain blast6.
#pragma once

#include <string>
#include <vector>

#include "output/record_values.hpp"
#include "records/ma.hpp"

namespace vesk {

enum class BlastField {
  qseqid, sseqid, pident, length, mismatch, gapopen, qstart, qend, sstart, send, evalue,
  bitscore, qlen, slen, qcovs, qcovhsp, nident, gaps, score, sstrand,
};

// Reads blank-separated field names; false (and `bad` set to the first unknown name) when one is
// not a field.
bool parse_blast_fields(const std::string& text, std::vector<BlastField>* fields, std::string* bad);

// Letters of each first-file chunk covered by the alignments of a chunk pair, over the list.
class QueryCoverage {
 public:
  // Over the first `limit` records of the list.
  void build(const MA* head, long limit);
  long covered(const MA* ma) const;

 private:
  std::vector<std::pair<std::pair<int, int>, long>> covered_;  // sorted by chunk pair
};

// blastn's integer percentage of coverage: rounded, but never up to 100.
int blast_coverage_percent(long covered, long length);

// The line of one record: the fields separated by tabs, then a newline.
std::string blast_fields_line(const MA* ma, const RecordValues& v,
                              const std::vector<BlastField>& fields, const QueryCoverage& coverage,
                              const std::string& first_name, const std::string& second_name);

}  // namespace vesk
