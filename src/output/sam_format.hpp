// SAM report (--format sam): the first file's records are the reference sequences (@SQ), the
// second file's records the reads. CIGARs run along the reference's forward strand with = and X
// (M with --sam-cigar-m), I for read letters against a gap, D for reference letters against one;
// the unaligned ends of a read are hard-clipped, so each line holds only the aligned letters (a
// whole genome given as one read would otherwise be repeated on every line). Reverse alignments
// carry flag 16 and the read reverse-complemented; secondary (256) and supplementary (2048)
// alignments and the mapping quality follow output/mapping_quality. Tags: NM (edit distance),
// AS (score), ZE (E-value), ZB (bit score).
#pragma once

#include <string>

#include "output/mapping_quality.hpp"
#include "output/record_values.hpp"
#include "records/ma.hpp"

namespace vesk {

void write_sam_header();

std::string sam_line(const MA* ma, const RecordValues& v, const MappingInfo& info,
                     const std::string& first_name, const std::string& second_name);

}  // namespace vesk
