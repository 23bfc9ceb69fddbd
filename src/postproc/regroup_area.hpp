// Work area of regrouping and its bookkeeping operations: the window queue of records ordered by
// text end, the per-record tree nodes kept in the buckets of the end-key tree, and the link tables
// that remember the four best partners on each side (customers: later records that would gain by
// being appended; producers: earlier records they would be appended to).
#pragma once

#include <map>

#include "records/ma.hpp"
#include "postproc/bucket_tree.hpp"
#include "records/feature.hpp"

namespace vesk {

inline constexpr int kLinkTableSize = 4;

struct LinkEntry {
  TreeNode* node;
  int score;  // score of the joined pair (or, after a join, the new record's score)
};

// At most four entries by score descending; among equal scores the older entry comes first.
struct LinkTable {
  LinkEntry entry[kLinkTableSize];
  int count = 0;
};

struct TreeNode;

struct WindowNode;
// Text end -> node, in queue order (a multimap puts a new key after the equal ones): finds the
// place of a new node without walking the queue, which can hold many records that are due but
// wait for their turn behind a join.
using WindowIndex = std::multimap<int, WindowNode*>;

// One record of the window, in the queue ordered by text end.
struct WindowNode {
  MA* ma = nullptr;
  TreeNode* tree_node = nullptr;
  WindowNode* prev = nullptr;
  WindowNode* next = nullptr;
  WindowIndex::iterator slot;
};

struct WindowQueue {
  WindowNode* first = nullptr;
  WindowNode* last = nullptr;
  WindowIndex index;
};

// One record of the window in the bucket of its end key, with its link tables.
struct TreeNode {
  MA* ma = nullptr;
  WindowNode* window_node = nullptr;
  Bucket* bucket = nullptr;
  TreeNode* prev = nullptr;  // bucket queue, by text end ascending
  TreeNode* next = nullptr;
  const tuple* last_anchor = nullptr;  // the record's anchors do not change while it is here
  LinkTable customer;
  LinkTable producer;
};

struct RegroupArea {
  long long window = 0;
  long long deletion_bound = 0;
  WindowQueue queue;
  BucketTree tree;
};

// The record's end key and start key (negated diagonals at its two ends).
inline int end_key(const MA* x) { return x->query_right - x->text_right; }
inline int start_key(const MA* x) { return x->query_left - x->text_left; }

// Allocates f->regroup on first use.
RegroupArea& regroup_area(feature* f);

// Appends `node` to t, or, when t is full, replaces its last entry if `score` is greater; the
// evicted node loses its reverse link to `owner` (t is one of owner's tables). Returns whether
// the node went in.
bool table_MA_insert(LinkTable& t, TreeNode* node, int score, TreeNode* owner);
// Removes the first entry of `node`; warns when there is none.
void table_MA_delete(LinkTable& t, TreeNode* node);

// Window queue operations.
WindowNode* queue_push_and_sort_MA(WindowQueue& q, MA* ma);
void queue_extract_MA(WindowQueue& q, WindowNode* node);

// Puts a record into the window (queue and tree); returns its new tree node with empty tables.
TreeNode* window_insert(RegroupArea& area, MA* ma);
// Takes the record's tree node out of its bucket (dropping the bucket when it empties).
TreeNode* tree_q_delete(RegroupArea& area, TreeNode* node);

void grouping_tests(TreeNode* n, feature* f);
void window_deleter(long long d, feature* f);
void clear_tree(feature* f);

// Finds where the anchors of `a` (kept) and `b` (appended) meet: *pa in a, *pb in b.
bool junction_search(const MA* a, const MA* b, tuple** pa, tuple** pb);

// One window pass over the text-chunk run whose first record *run_link points to. Absorbed
// records are unlinked and released afterwards (*run_link included). Returns the link that
// points to the first record of the next run.
MA** main_regroup(MA** run_link, feature* f);

}  // namespace vesk
