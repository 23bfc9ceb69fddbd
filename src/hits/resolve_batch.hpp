// Resolution of a batch of finished tuple lists on a small shared pool of threads, with exactly
// the records, counts, thresholds and messages of resolving them one after the other in chain
// order: lists are resolved speculatively in parallel against the -O threshold as it stood when
// the batch started, then committed in order on the calling thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "records/tuple.hpp"
#include "records/feature.hpp"

namespace vesk {

namespace resolve_detail {
class ListBatch;
}

// Where the batch one thread is resolving can be joined by a thread that would otherwise only
// wait for it: a strand's scanning thread, about to join its extension thread, works on that
// thread's batch instead of idling. Joining never changes what the batch produces.
class ResolveDoor {
 public:
  // Works on the batch open behind the door, if it still has lists to hand out, until they are
  // all handed out; returns at once otherwise.
  void help();
  // For the batch's owner: the batch is open behind the door from open() until close().
  void open(resolve_detail::ListBatch* batch);
  void close();

 private:
  std::mutex mutex_;
  resolve_detail::ListBatch* batch_ = nullptr;
};

// Resolves every list (each holding at least one tuple, in chain order, taken off the feature's
// chain; `tuples` tuples in all) and releases it. Runs on one thread per feature at a time.
// With a door, the batch is opened there for the thread that may help.
void resolve_batch(const std::vector<tuple_list*>& lists, int64_t tuples, const unsigned char* query,
                   int query_length, const unsigned char* text, int text_length, feature* f,
                   ResolveDoor* door = nullptr);

}  // namespace vesk
