/*
 * Allocates and frees hit tuples, singly or as a chain linked through next, and the lists for
 * them; a failed allocation goes to allocation_error instead of throwing.
 */
#include "hits/tuple.hpp"

#include <new>

#include "cli/messages.hpp"

namespace vesk {

tuple* CreateTuple(int text_end, int diag, int size) {
  tuple* t = new (std::nothrow) tuple{nullptr, text_end, diag, size};
  if (!t) allocation_error("__tuple_tmp__", "CreateTuple()");
  return t;
}

void release_tuple(tuple* t) { delete t; }

void release_tuple_chain(tuple* t) {
  while (t) {
    // Read next before the delete invalidates t.
    tuple* next = t->next;
    delete t;
    t = next;
  }
}

tuple_list* CreateTupleList() {
  tuple_list* tl = new (std::nothrow) tuple_list{nullptr, nullptr};
  if (!tl) allocation_error("tl", "CreateTupleList()");
  return tl;
}

void release_tuple_list(tuple_list* tl) { delete tl; }

}  // namespace vesk
