// Run driver: the pipeline of a run after the command line, stage by stage: read the sequences,
// check them, prepare the composition and the statistics, search every first-file chunk (four
// workers, one thread per strand), sort, report and summarise.
#pragma once

namespace vesk {

// The rest of main after the command line; returns the exit status.
int run_driver();

// Releases what a run left behind (records, sequence sets, progress state) so that a program that
// embeds the driver (the fuzz targets) can start another run in the same process.
void release_run_data();

}  // namespace vesk
