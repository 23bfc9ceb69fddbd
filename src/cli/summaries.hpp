// Run summaries written to standard error after the report: the input files and search parameters,
// then the statistical parameters, the per-worker counters, processor times and elapsed time.
#pragma once

namespace vesk {

extern int gv_wall_time;

void display_parameters();
void display_statistics();

}  // namespace vesk
