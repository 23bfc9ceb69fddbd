#include "output/standard_formats.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "output/blast_fields.hpp"
#include "output/mapping_quality.hpp"
#include "output/record_columns.hpp"
#include "output/record_values.hpp"
#include "output/report.hpp"
#include "output/sam_format.hpp"
#include "sequence/codes.hpp"
#include "sequence/seqset.hpp"

namespace vesk {

namespace {

// Values over the whole list that some formats need per record: the mapping roles of PAF and
// SAM, the per-subject query coverage of blast6 columns.
MappingTable g_mapping;
QueryCoverage g_coverage;
std::vector<BlastField> g_blast_fields;

void out(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vfprintf(report_stream(), format, ap);  // failures show on the stream's error flag
  va_end(ap);
}

MappingInfo mapping_of(const MA* ma) {
  const auto it = g_mapping.find(ma);
  return it != g_mapping.end() ? it->second : MappingInfo{MappingRole::representative, 60};
}

std::string first_name(const MA* ma) { return standard_name(gv_seqset[0], ma->query_chunk); }
std::string second_name(const MA* ma) { return standard_name(gv_seqset[1], ma->text_chunk); }

char letter(unsigned char code) { return gv_code_letter[code]; }

void write_blast6(const MA* ma, const RecordValues& v) {
  out("%s", blast_fields_line(ma, v, g_blast_fields, g_coverage, first_name(ma), second_name(ma)).c_str());
}

// CIGAR of the alignment along the forward strand of the first file (the PAF target): M for a
// letter pair, I for a letter of the second file against a gap, D for a letter of the first file
// against a gap. A reverse record's columns run backwards along the first file's forward strand.
std::string cigar_of(const MA* ma) {
  const std::vector<Column> columns = record_columns(ma);
  std::string cigar;
  char op = 0;
  long run = 0;
  auto flush = [&] {
    if (run > 0) cigar += std::to_string(run) + op;
  };
  auto add = [&](const Column& c) {
    const char o = c.query_pos < 0 ? 'I' : c.text_pos < 0 ? 'D' : 'M';
    if (o != op) {
      flush();
      op = o;
      run = 0;
    }
    ++run;
  };
  if (ma->reverse)
    std::for_each(columns.rbegin(), columns.rend(), add);
  else
    std::for_each(columns.begin(), columns.end(), add);
  flush();
  return cigar;
}

void write_paf(const MA* ma, const RecordValues& v) {
  const Coords c = coords_of(ma, v.L, 4);
  const MappingInfo info = mapping_of(ma);
  out("%s\t%ld\t%ld\t%ld\t%c\t%s\t%ld\t%ld\t%ld\t%d\t%d\t%d\t", second_name(ma).c_str(),
      static_cast<long>(gv_seqset[1].chunksize[ma->text_chunk]), c.t1, c.t2,
      ma->reverse ? '-' : '+', first_name(ma).c_str(), static_cast<long>(v.L), c.q1, c.q2,
      v.matches, v.align_len, info.mapq);
  out("tp:A:%c\t", info.role == MappingRole::secondary ? 'S' : 'P');
  out("NM:i:%d\tAS:i:%d\tZE:f:%.3g\tZB:f:%.1f\tcg:Z:%s\n", v.mismatches + v.gap_cols, ma->score,
      v.evalue, v.bits, cigar_of(ma).c_str());
}

// A MAF block: the first file's chunk always on the + strand, so a reverse record is written
// with both rows reverse-complemented (the second file's row on the - strand).
void write_maf(const MA* ma, const RecordValues& v) {
  const std::vector<Column> columns = record_columns(ma);
  const unsigned char* query = query_stretch(ma);
  const unsigned char* text = text_stretch(ma);
  std::string first_row, second_row;
  first_row.reserve(columns.size());
  second_row.reserve(columns.size());
  if (!ma->reverse) {
    for (const Column& c : columns) {
      first_row += c.query_pos < 0 ? '-' : letter(query[c.query_pos]);
      second_row += c.text_pos < 0 ? '-' : letter(text[c.text_pos]);
    }
  } else {
    // Position p of the reverse complement is position L - 1 - p of the chunk as read.
    const unsigned char* forward = gv_seqset[0].data + gv_seqset[0].chunkstart[ma->query_chunk];
    for (auto it = columns.rbegin(); it != columns.rend(); ++it) {
      first_row += it->query_pos < 0 ? '-' : letter(forward[v.L - 1 - it->query_pos]);
      second_row += it->text_pos < 0 ? '-' : letter(gv_code_complement[text[it->text_pos]]);
    }
  }
  const Coords c = coords_of(ma, v.L, 4);
  const long text_size = gv_seqset[1].chunksize[ma->text_chunk];
  const long second_start = ma->reverse ? text_size - c.t2 : c.t1;
  const std::string name1 = first_name(ma), name2 = second_name(ma);
  const long size1 = c.q2 - c.q1, size2 = c.t2 - c.t1;
  // Fields are aligned in columns, as in LAST's output; readers split on blanks.
  const auto width = [](long a, long b) {
    return static_cast<int>(std::max(std::to_string(a).size(), std::to_string(b).size()));
  };
  const int wn = static_cast<int>(std::max(name1.size(), name2.size()));
  const int ws = width(c.q1, second_start), wz = width(size1, size2), wl = width(v.L, text_size);
  out("a score=%d E=%.2g\n", ma->score, v.evalue);
  out("s %-*s %*ld %*ld + %*ld %s\n", wn, name1.c_str(), ws, c.q1, wz, size1, wl,
      static_cast<long>(v.L), first_row.c_str());
  out("s %-*s %*ld %*ld %c %*ld %s\n\n", wn, name2.c_str(), ws, second_start, wz, size2,
      ma->reverse ? '-' : '+', wl, text_size, second_row.c_str());
}

void write_psl(const MA* ma, const RecordValues& v) {
  write_psl_line(ma, v, coords_of(ma, v.L, 5), first_name(ma).c_str(), second_name(ma).c_str());
}

void write_bed(const MA* ma, const RecordValues& v) {
  const Coords c = coords_of(ma, v.L, 4);
  out("%s\t%ld\t%ld\t%s:%ld-%ld\t%d\t%c\t%.1f\t%.3g\t%.3f\n", first_name(ma).c_str(), c.q1, c.q2,
      second_name(ma).c_str(), c.t1, c.t2, bed_score(v.bits), ma->reverse ? '-' : '+', v.bits,
      v.evalue, percent_identical(v));
}

}  // namespace

std::string blast_evalue_text(double evalue) {
  char buf[64];
  if (evalue < 1.0e-180)
    return "0.0";
  else if (evalue < 0.0009)
    std::snprintf(buf, sizeof buf, "%.2e", evalue);
  else if (evalue < 0.1)
    std::snprintf(buf, sizeof buf, "%.3f", evalue);
  else if (evalue < 1.0)
    std::snprintf(buf, sizeof buf, "%.2f", evalue);
  else if (evalue < 10.0)
    std::snprintf(buf, sizeof buf, "%.1f", evalue);
  else
    std::snprintf(buf, sizeof buf, "%.0f", evalue);
  return buf;
}

std::string blast_bitscore_text(double bits) {
  char buf[64];
  if (bits > 99999)
    std::snprintf(buf, sizeof buf, "%.3e", bits);
  else if (bits > 99.9)  // truncated, three wide: 99.95 is written " 99" as blastn does
    std::snprintf(buf, sizeof buf, "%3ld", static_cast<long>(bits));
  else
    std::snprintf(buf, sizeof buf, "%4.1f", bits);
  return buf;
}

int bed_score(double bits) {
  if (!(bits > 0)) return 0;
  if (bits >= 1000) return 1000;
  return static_cast<int>(bits);
}

void standard_out(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vfprintf(report_stream(), format, ap);
  va_end(ap);
}

std::string standard_name(const SeqSet& set, int k) {
  const size_t i = static_cast<size_t>(k);
  if (i < set.chunkid.size() && !set.chunkid[i].empty()) return set.chunkid[i];
  if (i >= set.chunkid.size() && i < set.chunkname.size() && !set.chunkname[i].empty())
    return set.chunkname[i];
  return "chunk" + std::to_string(k + 1);
}

void write_standard_header(ReportFormat format) {
  if (format == ReportFormat::Maf) out("##maf version=1 scoring=vesk\n");
  if (format == ReportFormat::Sam) write_sam_header();
}

void prepare_standard_records(const MA* head, long limit, ReportFormat format) {
  g_mapping.clear();
  if (format == ReportFormat::Paf || format == ReportFormat::Sam) g_mapping = mapping_roles(head, limit);
  g_blast_fields.clear();
  std::string bad;
  parse_blast_fields(gp_blast6_fields.empty() ? "std" : gp_blast6_fields, &g_blast_fields, &bad);
  if (format == ReportFormat::Blast6 &&
      std::find(g_blast_fields.begin(), g_blast_fields.end(), BlastField::qcovs) != g_blast_fields.end())
    g_coverage.build(head, limit);
}

void write_standard_record(const MA* ma, ReportFormat format) {
  const RecordValues v = values_of(ma);
  switch (format) {
    case ReportFormat::Blast6: write_blast6(ma, v); break;
    case ReportFormat::Paf: write_paf(ma, v); break;
    case ReportFormat::Maf: write_maf(ma, v); break;
    case ReportFormat::Psl: write_psl(ma, v); break;
    case ReportFormat::Bed: write_bed(ma, v); break;
    case ReportFormat::Sam:
      out("%s", sam_line(ma, v, mapping_of(ma), first_name(ma), second_name(ma)).c_str());
      break;
    case ReportFormat::Display: break;
  }
}

}  // namespace vesk
