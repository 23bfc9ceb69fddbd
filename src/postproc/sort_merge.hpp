// Sorting and merging of alignment lists: stable most-significant-bit radix sorts on the -s score
// key (optionally moving runs of equal chunk key together), the per-strand sort, the merge of the
// two strands of a chunk and the merge of a worker's list into the global list.
#pragma once

#include <mutex>

#include "records/ma.hpp"
#include "records/feature.hpp"

namespace vesk {

extern MA* gv_MA_list;
extern MA* gv_MA_list_tail;

int MA_score_key(const MA* ma);
int MA_chunk_key(const MA* ma);
// Makes the chunk key the first-file chunk (final sort of -s 6x).
void use_query_chunk_key();
// Restores the chunk key of the sort mode (for runs of several configurations in one process).
void use_default_chunk_key();

void RadixSort_MAList(MA** head, MA** tail, int bit, int grouped);
void Sort_strand_MAList(feature* f);
void MergeSort_forward_reverse(feature* forward, feature* reverse, MA** head, MA** tail);
// The one lock of gv_MA_list and of whatever a caller keeps beside it for its merges.
std::mutex& global_list_lock();
// Merges the list into gv_MA_list under the list lock.
void MergeSort_MALists(MA* head, MA* tail);
// The same merge for a caller that holds global_list_lock().
void MergeSort_MALists_locked(MA* head, MA* tail);

}  // namespace vesk
