// Standard report formats chosen with --format: BLAST tabular (blast6), PAF, MAF, PSL and BED,
// written so that the usual readers take them as they are, with sequence names cut at the first
// blank of their header.
#pragma once

#include <string>

#include "run/config.hpp"
#include "records/ma.hpp"
#include "sequence/seqset.hpp"

namespace vesk {

// Lines written before the first record (MAF and SAM have them).
void write_standard_header(ReportFormat format);
// Computes what the format needs from the list's first `limit` records, the ones written
// (mapping roles, coverage per subject), before the first record is written.
void prepare_standard_records(const MA* head, long limit, ReportFormat format);
// One record, with everything the format writes for it.
void write_standard_record(const MA* ma, ReportFormat format);

// printf to the report stream; failures show on the stream's error flag.
void standard_out(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The name other tools give chunk k of a set: the first word of its header. A header without a
// word gets "chunk" and the chunk's 1-based number, so that no column is ever empty.
std::string standard_name(const SeqSet& set, int k);

// Number forms shared with blastn's tabular output, so that lines of both tools look and sort
// alike.
std::string blast_evalue_text(double evalue);
std::string blast_bitscore_text(double bits);
// BED score column: the bit score truncated to an integer and clamped to 0..1000.
int bed_score(double bits);

}  // namespace vesk
