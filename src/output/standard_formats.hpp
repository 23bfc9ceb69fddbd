// Standard report formats chosen with --format: BLAST tabular (blast6), PAF, MAF, PSL and BED,
// written so that the usual readers take them as they are, with sequence names cut at the first
// blank of their header.
#pragma once

#include <string>

#include "run/config.hpp"
#include "records/ma.hpp"

namespace vesk {

// Lines written before the first record (only MAF has one).
void write_standard_header(ReportFormat format);
// One record, with everything the format writes for it.
void write_standard_record(const MA* ma, ReportFormat format);

// Number forms shared with blastn's tabular output, so that lines of both tools look and sort
// alike.
std::string blast_evalue_text(double evalue);
std::string blast_bitscore_text(double bits);
// BED score column: the bit score truncated to an integer and clamped to 0..1000.
int bed_score(double bits);

}  // namespace vesk
