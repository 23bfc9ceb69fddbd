// Test hooks of the batch resolver: settings that fix how a batch is shared between its owner
// and its helpers, so that tests can drive every split. The program never sets them.
#pragma once

namespace vesk::resolve_detail {

// For tests: resolve every batch on the calling thread alone, list by list.
extern bool force_sequential;
// For tests: the number of helper threads a batch may use (-1: from the thread budget).
extern int helpers_override;
// For tests: the most runs the owner resolves from the front before it leaves the rest to the
// helpers (-1: no limit), which fixes the boundary between live and speculative lists.
extern int owner_runs;

}  // namespace vesk::resolve_detail
