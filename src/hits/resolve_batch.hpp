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
// With `open_to_scan` (an extension thread), the feature's scanning thread may take part through
// help_resolution while it waits for this thread.
void resolve_batch(const std::vector<tuple_list*>& lists, int64_t tuples, const unsigned char* query,
                   int query_length, const unsigned char* text, int text_length, feature* f,
                   bool open_to_scan = false);

// Called by a scanning thread before it joins its extension thread: works on the lists of the
// batch that thread resolves, if items are left, instead of waiting idle. Never adds a runnable
// thread: the caller would otherwise block.
void help_resolution(const feature* f);

namespace resolve_detail {

// For tests: resolve every batch on the calling thread alone, list by list.
extern bool force_sequential;
// For tests: the number of helper threads a batch may use (-1: from the thread budget).
extern int helpers_override;

}  // namespace resolve_detail

}  // namespace vesk
