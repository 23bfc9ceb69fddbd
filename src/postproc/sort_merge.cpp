// Placeholder until this stage is built.
#include "postproc/sort_merge.hpp"

namespace vesk {

MA* gv_MA_list = nullptr;
MA* gv_MA_list_tail = nullptr;
int MA_score_key(const MA*) { return 0; }
int MA_chunk_key(const MA*) { return 0; }
void use_query_chunk_key() {}
void RadixSort_MAList(MA**, MA**, int, int) {}
void Sort_strand_MAList(feature*) {}
void MergeSort_forward_reverse(feature*, feature*, MA** head, MA** tail) { *head = nullptr; *tail = nullptr; }
void MergeSort_MALists(MA*, MA*) {}

}  // namespace vesk
