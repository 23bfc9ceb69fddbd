// Run driver: reads the sequences, checks them against the seeds, prepares the composition and the
// statistics, creates the eight strand states, runs four workers (one or two strand threads each
// per chunk), then sorts, reports and summarises. Also owns the progress dots and step texts.
#pragma once

#include <vector>

#include "seed/feature.hpp"

namespace vesk {

// The rest of main after the command line; returns the exit status.
int run_driver();

// Releases what a run left behind (records, sequence sets, progress state) so that a program that
// embeds the driver (the fuzz targets) can start another run in the same process.
void release_run_data();

// Dots to write per first-file chunk when every chunk is searched.
std::vector<int> ComputeDotsTable(int nbchunks, const std::vector<int>& chunksize);
extern std::vector<int> dots;

// Called by the hit scan as it advances: position reached, length scanned.
void dot_writer(long position, long length, feature* f);

}  // namespace vesk
