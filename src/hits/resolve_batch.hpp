// Resolution of a batch of finished tuple lists on a small shared pool of threads, with exactly
// the records, counts, thresholds and messages of resolving them one after the other in chain
// order: lists are resolved speculatively in parallel against the -O threshold as it stood when
// the batch started, then committed in order on the calling thread.
#pragma once

#include <cstdint>
#include <vector>

#include "hits/tuple.hpp"
#include "seed/feature.hpp"

namespace vesk {

// Resolves every list (each holding at least one tuple, in chain order, taken off the feature's
// chain; `tuples` tuples in all) and releases it. Runs on one thread per feature at a time.
void resolve_batch(const std::vector<tuple_list*>& lists, int64_t tuples, const unsigned char* query,
                   int query_length, const unsigned char* text, int text_length, feature* f);

namespace resolve_detail {

// For tests: resolve every batch on the calling thread alone, list by list.
extern bool force_sequential;
// For tests: the number of helper threads a batch may use (-1: from the thread budget).
extern int helpers_override;

}  // namespace resolve_detail

}  // namespace vesk
