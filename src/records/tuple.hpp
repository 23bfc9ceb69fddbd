// Tuples (ungapped blocks found by the hit scan) and tuple lists (chains of blocks on nearby
// diagonals). A tuple covers text [text_end - size, text_end) and, with the scan's offset off,
// query [text_end - diag + off - size, text_end - diag + off).
#pragma once

namespace vesk {

struct tuple {
  tuple* next;
  int text_end;
  int diag;
  int size;
};

struct tuple_list {
  tuple_list* next;
  tuple* tuples;
};

tuple* CreateTuple(int text_end, int diag, int size);
void release_tuple(tuple* t);
// Releases t and every tuple after it.
void release_tuple_chain(tuple* t);
tuple_list* CreateTupleList();
void release_tuple_list(tuple_list* tl);

}  // namespace vesk
