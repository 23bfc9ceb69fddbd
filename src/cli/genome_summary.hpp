// Genome comparison summary (--summary FILE): from the one-to-one set of the final alignment
// list, the letters of each file that are aligned and their share, the number of one-to-one
// alignments, their identity weighted by the letters they hold, and the breakpoints of each file
// (alignment ends that are not at an end of a record), one tab-separated line per figure.
#pragma once

#include "records/ma.hpp"

namespace vesk {

// Refuses a summary file that is an input file or the report file, before the search starts.
void check_summary_file();

// Writes the summary of `head` (a one-to-one list when --one-to-one is in use; otherwise the
// one-to-one set of a copy of it is taken first) to the --summary file.
void write_genome_summary(const MA* head);

}  // namespace vesk
