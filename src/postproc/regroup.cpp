#include "postproc/regroup.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

#include "run/config.hpp"
#include "run/messages.hpp"
#include "records/ma.hpp"
#include "records/tuple.hpp"
#include "postproc/regroup_area.hpp"
#include "postproc/regroup_limits.hpp"
#include "sequence/seqset.hpp"

namespace vesk {
namespace {

// The area of the grouping tests: two pieces whose gap, weighted by the band width plus their
// diagonal shift, exceeds it are never tested further; joined pieces whose anchors are farther
// apart than the junction limit (product of the two gaps) are not joined there.
constexpr long long kGroupingArea = 131072;
constexpr long long kJunctionLimit = 524288;

// Anchor geometry: an anchor covers text [text_end - size, text_end) and query
// [text_end - diag - size, text_end - diag).
int text_start(const tuple* t) { return t->text_end - t->size; }
int query_end(const tuple* t) { return t->text_end - t->diag; }
int query_start(const tuple* t) { return query_end(t) - t->size; }
bool ends_before(const tuple* a, const tuple* b) {
  return a->text_end <= b->text_end && query_end(a) <= query_end(b);
}

const tuple* last_anchor(const MA* x) {
  const tuple* t = x->tuples;
  while (t && t->next) t = t->next;
  return t;
}

int clamp_to_int(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

// Score change of appending `later` to `earlier`: a gap opening, the shift between the end
// diagonal of one and the start diagonal of the other, and the distance between them (an
// overlap costs twice the largest matrix score per position, a gap the largest score).
long long join_penalty(const MA* earlier, const MA* later) {
  const long long m = std::min(static_cast<long long>(later->text_left) - earlier->text_right,
                               static_cast<long long>(later->query_left) - earlier->query_right);
  const long long per_position = m < 0 ? 2LL * gv_max_abs_score : -static_cast<long long>(gv_max_abs_score);
  const long long shift = std::llabs((static_cast<long long>(earlier->text_right) - earlier->query_right) -
                                     (static_cast<long long>(later->text_left) - later->query_left));
  return gp_gap_open + shift * gp_gap_extend + per_position * m;
}

// Sorted insertion by text end, walking back from the end (a bucket's records arrive nearly in
// text order); a node with an end equal to existing ones goes after them.
template <class Node>
void insert_by_text_end(Node*& first, Node*& last, Node* n) {
  Node* after = last;
  while (after && after->ma->text_right > n->ma->text_right) after = after->prev;
  n->prev = after;
  n->next = after ? after->next : first;
  if (n->next) {
    n->next->prev = n;
  } else {
    last = n;
  }
  if (after) {
    after->next = n;
  } else {
    first = n;
  }
}

template <class Node>
void unlink_node(Node*& first, Node*& last, Node* n) {
  (n->prev ? n->prev->next : first) = n->next;
  (n->next ? n->next->prev : last) = n->prev;
  n->prev = n->next = nullptr;
}

void remove_all(LinkTable& t, const TreeNode* node) {
  int kept = 0;
  for (int i = 0; i < t.count; ++i) {
    if (t.entry[i].node != node) t.entry[kept++] = t.entry[i];
  }
  t.count = kept;
}

// Tests the candidate `m` (already in the window) as the record that `n` would be appended to,
// and links them when the joined pair scores better than either piece.
void test_candidate(TreeNode* n, TreeNode* m, long long band, long long distance_limit) {
  const MA* x = n->ma;
  const MA* y = m->ma;
  const tuple* x1 = x->tuples;
  const tuple* y_last = m->last_anchor;
  if (!y_last) return;
  if (std::llabs(static_cast<long long>(x->text_left) - y->text_right) >= distance_limit ||
      std::llabs(static_cast<long long>(x->query_left) - y->query_right) >= distance_limit) {
    return;
  }
  const long long query_gap = static_cast<long long>(query_start(x1)) - query_end(y_last);
  const long long text_gap = static_cast<long long>(text_start(x1)) - y_last->text_end;
  const long long shift = std::llabs(static_cast<long long>(x1->diag) - y_last->diag);
  const long long gap = std::min(query_gap, text_gap);
  if (gap > 0 && (gap > kGroupingArea || (band + shift) * gap > kGroupingArea)) return;
  const long long joined = static_cast<long long>(x->score) + y->score + join_penalty(y, x);
  if (joined <= std::max(x->score, y->score)) return;
  const int score = clamp_to_int(joined);
  if (table_MA_insert(m->customer, n, score, m) && !table_MA_insert(n->producer, m, score, n)) {
    table_MA_delete(m->customer, n);
  }
}

// Appends B (record of v) to A (record of n) at the anchor pair (a, b) and puts the result back
// into the window with the links of both pieces.
void join(RegroupArea& area, TreeNode* n, TreeNode* v, tuple* a, tuple* b, feature* f) {
  MA* ma_a = n->ma;
  MA* ma_b = v->ma;
  const long long penalty = join_penalty(ma_a, ma_b);

  // The anchors meet at (a, b): b loses the part that starts before a ends; an anchor left
  // empty is dropped.
  if (query_start(b) < query_end(a) || text_start(b) < a->text_end) {
    b->size = std::min({b->size, b->text_end - a->text_end, query_end(b) - query_end(a)});
  }
  release_tuple_chain(a->next);
  for (tuple* t = ma_b->tuples; t != b;) {
    tuple* next = t->next;
    release_tuple(t);
    t = next;
  }
  if (b->size > 0) {
    a->next = b;
  } else {
    a->next = b->next;
    release_tuple(b);
  }
  ma_b->tuples = nullptr;

  tree_q_delete(area, v);
  f->nb_align_linked += 1;
  queue_extract_MA(area.queue, v->window_node);
  delete v->window_node;
  v->window_node = nullptr;

  ma_a->score = clamp_to_int(ma_a->score + penalty + ma_b->score);
  ma_a->query_right = ma_b->query_right;
  ma_a->text_right = ma_b->text_right;

  // The pair's own link goes; A's other customers and B's other producers forget them.
  const LinkTable a_customers = n->customer;
  const LinkTable b_producers = v->producer;
  for (int i = 1; i < a_customers.count; ++i) table_MA_delete(a_customers.entry[i].node->producer, n);
  for (int i = 1; i < b_producers.count; ++i) table_MA_delete(b_producers.entry[i].node->customer, v);

  // The joined record inherits B's customers and A's producers. A link between the two pieces
  // themselves (B as producer of A) disappears with them.
  TreeNode* e = window_insert(area, ma_a);
  e->customer = v->customer;
  e->producer = n->producer;
  remove_all(e->customer, n);
  remove_all(e->customer, v);
  remove_all(e->producer, n);
  remove_all(e->producer, v);
  // A link that the other side refuses is dropped on this side too, so that no table keeps a
  // node that has already left the window.
  const LinkTable customers = e->customer;
  for (int i = 0; i < customers.count; ++i) {
    TreeNode* c = customers.entry[i].node;
    table_MA_delete(c->producer, v);
    if (!table_MA_insert(c->producer, e, ma_a->score, c)) table_MA_delete(e->customer, c);
  }
  const LinkTable producers = e->producer;
  for (int i = 0; i < producers.count; ++i) {
    TreeNode* p = producers.entry[i].node;
    table_MA_delete(p->customer, n);
    if (!table_MA_insert(p->customer, e, ma_a->score, p)) table_MA_delete(e->producer, p);
  }

  grouping_tests(e, f);
  delete n;
  delete v;
}

MA** end_of_run(MA** link) {
  const int chunk = (*link)->text_chunk;
  while (*link && (*link)->text_chunk == chunk) link = &(*link)->next;
  return link;
}

}  // namespace

RegroupArea& regroup_area(feature* f) {
  if (!f->regroup) {
    f->regroup = new (std::nothrow) RegroupArea;
    if (!f->regroup) allocation_error("regroup", "\"regroup_windows\"()");
  }
  return *f->regroup;
}

void release_regroup_area(feature* f) {
  delete f->regroup;
  f->regroup = nullptr;
}

bool table_MA_insert(LinkTable& t, TreeNode* node, int score, TreeNode* owner) {
  int i;
  if (t.count < kLinkTableSize) {
    i = t.count++;
  } else {
    i = kLinkTableSize - 1;
    if (t.entry[i].score >= score) return false;
    TreeNode* evicted = t.entry[i].node;
    t.entry[i] = {node, score};
    if (&t == &owner->producer) {
      table_MA_delete(evicted->customer, owner);
    } else if (&t == &owner->customer) {
      table_MA_delete(evicted->producer, owner);
    }
  }
  t.entry[i] = {node, score};
  for (; i > 0 && t.entry[i - 1].score < t.entry[i].score; --i) std::swap(t.entry[i - 1], t.entry[i]);
  return true;
}

void table_MA_delete(LinkTable& t, TreeNode* node) {
  int i = 0;
  while (i < t.count && t.entry[i].node != node) ++i;
  if (i == t.count) {
    warning("table_MA_delete() element not found");
    return;
  }
  for (; i + 1 < t.count; ++i) t.entry[i] = t.entry[i + 1];
  --t.count;
}

WindowNode* queue_push_and_sort_MA(WindowQueue& q, MA* ma) {
  WindowNode* n = new (std::nothrow) WindowNode;
  if (!n) allocation_error("new_list_MA", "\"queue_push_and_sort_MA\"()");
  n->ma = ma;
  const auto after_equal = q.index.upper_bound(ma->text_right);
  WindowNode* successor = after_equal == q.index.end() ? nullptr : after_equal->second;
  n->slot = q.index.emplace_hint(after_equal, ma->text_right, n);
  n->next = successor;
  n->prev = successor ? successor->prev : q.last;
  (n->prev ? n->prev->next : q.first) = n;
  (successor ? successor->prev : q.last) = n;
  return n;
}

void queue_extract_MA(WindowQueue& q, WindowNode* node) {
  if (!node) {
    warning("queue_extract_MA() : missing MA in the queue");
    return;
  }
  q.index.erase(node->slot);
  unlink_node(q.first, q.last, node);
}

TreeNode* window_insert(RegroupArea& area, MA* ma) {
  WindowNode* qn = queue_push_and_sort_MA(area.queue, ma);
  bool created = false;
  Bucket* b = area.tree.insert(end_key(ma), &created);
  TreeNode* tn = new (std::nothrow) TreeNode;
  if (!tn) {
    if (created) allocation_error("first", "\"new_data()\"()");
    allocation_error("new_list_MA", "\"queue_push_and_sort_MA\"()");
  }
  tn->ma = ma;
  tn->window_node = qn;
  tn->bucket = b;
  tn->last_anchor = last_anchor(ma);
  insert_by_text_end(b->first, b->last, tn);
  qn->tree_node = tn;
  return tn;
}

TreeNode* tree_q_delete(RegroupArea& area, TreeNode* node) {
  Bucket* b = node ? area.tree.find(end_key(node->ma)) : nullptr;
  if (!b || b != node->bucket) {
    warning("tree_q_delete() searched element not found : data empty");
    return nullptr;
  }
  unlink_node(b->first, b->last, node);
  node->bucket = nullptr;
  if (!b->first) area.tree.erase(b);
  return node;
}

void grouping_tests(TreeNode* n, feature* f) {
  RegroupArea& area = *f->regroup;
  const MA* x = n->ma;
  if (!x->tuples) return;
  const long long band = 2LL * gv_delta + 1;
  const long long distance_limit = kGroupingArea / band;
  // Candidates whose end diagonal is farther from X's start diagonal than this cannot gain by
  // a join.
  const long long s = start_key(x);
  const long long range = grouping_key_range(x->score, distance_limit);
  const long long lo = s - range - 1;
  const long long hi = s + range + 1;

  auto visit = [&](const Bucket* b) {
    for (TreeNode* m = b->last; m; m = m->prev) {
      f->nb_grouping_tests += 1;
      if (m != n) test_candidate(n, m, band, distance_limit);
    }
  };
  // X's own bucket first, then outwards, nearest start diagonal first (the lower on a tie); each
  // walker stops once it has passed the key range on its side.
  const Bucket* own = area.tree.nearest(end_key(x));
  visit(own);
  const Bucket* low = own->lower;
  const Bucket* up = own->greater;
  if (low && low->key < lo) low = nullptr;
  if (up && up->key > hi) up = nullptr;
  while (low || up) {
    const bool take_low = !up || (low && std::llabs(low->key - s) <= std::llabs(up->key - s));
    if (take_low) {
      visit(low);
      low = low->lower;
      if (low && low->key < lo) low = nullptr;
    } else {
      visit(up);
      up = up->greater;
      if (up && up->key > hi) up = nullptr;
    }
  }
}

bool junction_search(const MA* ma_a, const MA* ma_b, tuple** pa, tuple** pb) {
  tuple* a1 = ma_a->tuples;
  tuple* b1 = ma_b->tuples;
  if (!a1 || !b1) return false;
  if (!ends_before(a1, b1)) {
    for (tuple* b = b1; b; b = b->next) {
      if (ends_before(a1, b)) {
        *pa = a1;
        *pb = b;
        return true;
      }
    }
    return false;
  }
  tuple* aj = a1;
  while (aj->next && ends_before(aj->next, b1)) aj = aj->next;

  tuple* best_a = nullptr;
  tuple* best_b = nullptr;
  long long cost = kJunctionLimit;
  // Weighs the pair (a, b): overlapping anchors meet at no cost, otherwise the cost is the
  // product of the query and text gaps between them.
  auto weigh = [&](tuple* a, tuple* b) {
    const long long qd = static_cast<long long>(query_end(b)) - query_end(a);
    const long long td = static_cast<long long>(b->text_end) - a->text_end;
    if (qd < 0 || td < 0) return;
    if (qd <= b->size || td <= b->size) {
      best_a = a;
      best_b = b;
      cost = 0;
      return;
    }
    const long long c = (qd - b->size) * (td - b->size);
    if (c < cost) {
      best_a = a;
      best_b = b;
    }
    cost = std::min(cost, c);
  };
  weigh(aj, b1);
  tuple* b = b1;
  for (tuple* a = aj; a; a = a->next) {
    while (b && !ends_before(a, b)) b = b->next;
    if (!b) break;
    weigh(a, b);
  }
  if (!best_a) return false;
  *pa = best_a;
  *pb = best_b;
  return true;
}

void window_deleter(long long d, feature* f) {
  RegroupArea& area = *f->regroup;
  while (area.queue.first && area.queue.first->ma->text_right < d) {
    WindowNode* front = area.queue.first;
    MA* a = front->ma;
    TreeNode* n = tree_q_delete(area, front->tree_node);
    queue_extract_MA(area.queue, front);
    delete front;
    if (!n) {
      warning("window_deleter : missing list_MA_left in T ");
      continue;
    }
    n->window_node = nullptr;
    while (n->customer.count > 0) {
      TreeNode* p = n->customer.entry[0].node;
      if (p->producer.count == 0 || p->producer.entry[0].node != n) {
        // The best customer prefers another producer: A leaves without a join.
        for (int i = 0; i < n->customer.count; ++i) table_MA_delete(n->customer.entry[i].node->producer, n);
        n->customer.count = 0;
        break;
      }
      tuple* pa = nullptr;
      tuple* pb = nullptr;
      if (junction_search(a, p->ma, &pa, &pb)) {
        join(area, n, p, pa, pb, f);
        return;
      }
      table_MA_delete(n->customer, p);
      table_MA_delete(p->producer, n);
    }
    for (int i = 0; i < n->producer.count; ++i) table_MA_delete(n->producer.entry[i].node->customer, n);
    delete n;
  }
}

void clear_tree(feature* f) {
  RegroupArea& area = *f->regroup;
  while (!area.tree.empty()) {
    Bucket* root = area.tree.root();
    TreeNode* n = root->first;
    if (!n) {
      area.tree.erase(root);
      continue;
    }
    if (n->window_node) {
      queue_extract_MA(area.queue, n->window_node);
      delete n->window_node;
    } else {
      warning("clear_tree() : missing prod_and_cust in Q ");
    }
    if (!tree_q_delete(area, n)) {
      warning("clear_tree() : missing prod_and_cust in T ");
      unlink_node(root->first, root->last, n);
      if (!root->first) area.tree.erase(root);
    }
    delete n;
  }
  while (WindowNode* q = area.queue.first) {
    queue_extract_MA(area.queue, q);
    delete q;
  }
}

MA** main_regroup(MA** run_link, feature* f) {
  RegroupArea& area = regroup_area(f);
  area.deletion_bound = 0;
  const int chunk = (*run_link)->text_chunk;
  for (MA* x = *run_link; x && x->text_chunk == chunk; x = x->next) {
    TreeNode* n = window_insert(area, x);
    grouping_tests(n, f);
    const long long d = static_cast<long long>(x->text_left) - area.window;
    if (d > area.deletion_bound) {
      area.deletion_bound = d;
      window_deleter(d, f);
    }
    f->nb_align_postpros += 1;
  }
  area.deletion_bound = gv_seqset[1].datasize;
  window_deleter(area.deletion_bound, f);
  clear_tree(f);

  // Absorbed records leave the list; the link that pointed to one (the list head or the
  // previous record's next, also across the start of the run) skips it.
  MA** link = run_link;
  while (*link && (*link)->text_chunk == chunk) {
    MA* x = *link;
    if (x->tuples) {
      f->MA_list_tail = x;
      link = &x->next;
    } else {
      *link = x->next;
      release_MA(x);
    }
  }
  return link;
}

void regroup_windows(feature* f) {
  if (gp_window_coef > 1.0 && f->MA_list) {
    RegroupArea& area = regroup_area(f);
    MA** link = &f->MA_list;
    while (*link) {
      const int chunk = (*link)->text_chunk;
      MA** next_run = nullptr;
      for (long long w = gp_window_min; w <= gp_window_max; w = next_window(w)) {
        // A run whose records were all dropped has no record left to pass over.
        if (!*link || (*link)->text_chunk != chunk) break;
        area.window = w;
        next_run = main_regroup(link, f);
      }
      link = next_run ? next_run : end_of_run(link);
    }
    if (!f->MA_list) f->MA_list_tail = nullptr;
  }
  if (f->MA_list_tail) f->MA_list_tail->next = nullptr;
}

}  // namespace vesk
