// Internal switches of the hit scan, for tests that check its fast paths against the plain
// algorithm. Not used by the program.
#pragma once

namespace vesk::scan_detail {

// When true, the search for a recent hit on a nearby diagonal tries the candidates one by one
// instead of testing them all at once.
extern bool force_plain_candidate_search;

}  // namespace vesk::scan_detail
