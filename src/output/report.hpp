// Report writer: writes the final alignment list in one of six formats (positions, positions with
// text alignments and statistics, BLAST-like tabular, light tabular, BED, PSL) to the report
// stream, which is the -o file or standard output. Failed writes are detected when it is closed.
#pragma once

#include <cstdio>

#include "output/record_values.hpp"
#include "records/ma.hpp"

namespace vesk {

// The stream every report byte goes to.
FILE* report_stream();
// Flushes and closes the report stream; a report that could not be written completely is an
// error (message and exit status 1).
void close_report_stream();

void display_MA_list(MA* head);
// Writes the PSL line of a record (21 columns and a newline) with the given sequence names.
void write_psl_line(const MA* ma, const RecordValues& v, const Coords& c, const char* qname,
                    const char* tname);
int count_lowercase(const unsigned char* codes, int offset, int n);
int count_N(const unsigned char* codes, int offset, int n);

}  // namespace vesk
