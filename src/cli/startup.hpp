// Start state of a run: every setting at its default, the default seeds, the default code masks
// and the default substitution matrix. The program, the unit tests and the fuzz targets all start
// a run (or the next one in the same process) through it.
#pragma once

namespace vesk {

// Brings the run configuration to its start state (the matrix is allocated on the first call).
void start_run_configuration();

}  // namespace vesk
