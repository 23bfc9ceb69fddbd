// Run driver: reads the sequences, checks them against the seeds, prepares the composition and the
// statistics, creates the eight strand states, runs four workers (one or two strand threads each
// per chunk), then sorts, reports and summarises. Also owns the progress dots and step texts.
#pragma once

#include <vector>

#include "seed/feature.hpp"

namespace vesk {

// The rest of main after the command line; returns the exit status.
int run_driver();

// Dots to write per first-file chunk when every chunk is searched.
std::vector<int> ComputeDotsTable(int nbchunks, const std::vector<int>& chunksize);
extern std::vector<int> dots;

// Called by the hit scan as it advances: position reached, length scanned.
void dot_writer(long position, long length, feature* f);

}  // namespace vesk
