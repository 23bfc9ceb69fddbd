// Bounds of the regrouping work that hold whatever the options: the growth of the window from
// one pass to the next, the diagonal range a record's grouping tests visit, and a refusal of
// window settings that would need an unreasonable number of passes.
#pragma once

namespace vesk {

// The window size after `w`: w times the -w coefficient truncated (w + 1 when that is w itself).
// Capped just above the int range, since the upper bound of the windows is an int.
long long next_window(long long w);

// Half-width of the range of end keys around a record's start key whose candidates can gain by
// a join with a record of this score: each diagonal of shift costs one gap extension. With free
// extensions the score bounds nothing; the distance test (`distance_limit` on both sequences)
// still bounds the shift by 2 * distance_limit, and that bound is used then.
long long grouping_key_range(long long score, long long distance_limit);

// Most window passes a run of records may get.
constexpr long long kMaxRegroupPasses = 1000;

// Refuses (error, status 1) window settings (-W, -w) that would need more than
// kMaxRegroupPasses passes over every run of records.
void check_regroup_passes();

}  // namespace vesk
