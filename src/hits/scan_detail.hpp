// Switches of the hit scan, read by every search: at their defaults (hits/scan.cpp) they are the
// program's settings (pipeline workers from the thread budget, segments sized from the query, the
// segment hit cap); tests change them to check the fast paths against the plain algorithm.
#pragma once

namespace vesk::scan_detail {

// When true, the search for a recent hit on a nearby diagonal tries the candidates one by one
// instead of testing them all at once.
extern bool force_plain_candidate_search;

// The hit pipeline: workers per strand (-1: from the thread budget, 0: never), positions per
// segment (0: from the query length), what a segment may hold (in hits, a chained hit counting
// five) before the scanning thread takes over, and a hit count
// (from the start of a query chunk's scan) from which the first chained hit of each text chunk
// is treated as a mismatch of the workers' table (-1: none).
extern int pipeline_workers;
extern int pipeline_segment;
extern long pipeline_hit_cap;
extern long long pipeline_divergence_at;

// When true, the scanning thread keeps its window ends in four bytes an entry, as it does
// whenever two could not hold them.
extern bool wide_position_table;

}  // namespace vesk::scan_detail
