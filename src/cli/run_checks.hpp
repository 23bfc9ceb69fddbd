// Checks of a run before its search starts: the selected chunk exists, every chunk is long enough
// for the seeds, the key tables fit in memory, and no alignment score can leave the int range.
// Each failed check ends the process with its error; the milder cases only warn.
#pragma once

namespace vesk {

// The sequences against the seeds and the -S selection, and the memory of the seed index over
// the longest first-file chunk.
void check_sequences();

// The scores (-C, -M) against the gap costs (-G), decided before any input is read: scorings
// under which unrelated sequences align with a score growing with their length are refused when
// the inputs may hold more than kMaxLinearPairs letter pairs, and warned about otherwise. The
// refusal or warning is given at once when -L sets lambda; otherwise it is held until lambda has
// been computed (report_gap_check), so that a scoring without lambda gets the lambda error alone.
void check_gap_costs();
// True while a refusal is held: the run ends with an error whatever follows, so its -o files are
// left as they are.
bool gap_refusal_pending();
// Gives the held refusal (status 1) or warning, if any; once lambda is known, or before a run
// that computes no statistics (the chunk list).
void report_gap_check();
constexpr long long kMaxLinearPairs = 4000000000LL;

// The largest matrix value against the chunk lengths (once the matrix is final).
void check_score_range();

}  // namespace vesk
