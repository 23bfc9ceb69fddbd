#include "postproc/sort_merge.hpp"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "run/config.hpp"
#include "sequence/seqset.hpp"

namespace vesk {

MA* gv_MA_list = nullptr;
MA* gv_MA_list_tail = nullptr;

namespace {

// Set once on the main thread after the workers are joined; read by every sort.
std::atomic<bool> g_query_chunk_key{false};

// The radix sort examines bits 30..0, so every key is brought into [0, 2^31 - 1].
int clamp_key(long long v) {
  if (v < 0) return 0;
  if (v > INT_MAX) return INT_MAX;
  return static_cast<int>(v);
}

// int x float in single precision, truncated toward zero.
int float_product_key(int i, float f) {
  const float p = static_cast<float>(i) * f;
  if (!(p > 0.0f)) return 0;  // negative, zero or NaN
  if (p >= 2147483648.0f) return INT_MAX;
  return static_cast<int>(p);
}

// 1000 - errors * 1000 / letters, in per mille. A record without letters has no identity
// to speak of and gets the lowest key instead of a division by zero.
int per_mille_identity(long long errors, long long letters) {
  if (letters == 0) return 0;
  return clamp_key(1000 - errors * 1000 / letters);
}

// Records group together when they share this value; 64 bits so chunk pairs never collide.
long long chunk_group_key(const MA* ma) {
  switch (gp_sort_chunk_order) {
    case 4: return ma->query_chunk;
    case 5: case 7: return ma->text_chunk;
    case 6: return g_query_chunk_key.load(std::memory_order_relaxed) ? ma->query_chunk : ma->text_chunk;
    case 8: {
      // Unique per (text chunk, query chunk): query_chunk < number of first-set chunks.
      const long long stride = gv_seqset[0].nbchunks > 0 ? gv_seqset[0].nbchunks : 1;
      return static_cast<long long>(ma->text_chunk) * stride + ma->query_chunk;
    }
    default: return 0;
  }
}

struct List {
  MA* head = nullptr;
  MA* tail = nullptr;
  void append(MA* first, MA* last) {
    if (tail) tail->next = first;
    else head = first;
    tail = last;
  }
  void append(MA* one) { append(one, one); }
  void terminate() {
    if (tail) tail->next = nullptr;
  }
};

// Last record of the run of equal chunk key that starts at `first`.
MA* run_end(MA* first) {
  const long long key = chunk_group_key(first);
  MA* last = first;
  while (last->next && chunk_group_key(last->next) == key) last = last->next;
  return last;
}

// Sorts on bit and the bits below it. A list of one run (one record without grouping) is left
// as it is: deeper passes could only move it whole.
void radix_sort(List& list, int bit, bool grouped) {
  List ones, zeros;
  int ones_runs = 0, zeros_runs = 0;
  MA* r = list.head;
  while (r) {
    MA* last = grouped ? run_end(r) : r;
    MA* after = last->next;
    if (MA_score_key(r) & bit) {
      ones.append(r, last);
      ++ones_runs;
    } else {
      zeros.append(r, last);
      ++zeros_runs;
    }
    r = after;
  }
  ones.terminate();
  zeros.terminate();
  if (bit >= 2) {
    if (ones_runs > 1) radix_sort(ones, bit / 2, grouped);
    if (zeros_runs > 1) radix_sort(zeros, bit / 2, grouped);
  }
  if (ones.head && zeros.head) {
    ones.tail->next = zeros.head;
    list = {ones.head, zeros.tail};
  } else {
    list = ones.head ? ones : zeros;
  }
}

// True when `a` goes before `b` in the (text chunk ascending, score key descending) order.
bool text_chunk_before(const MA* a, const MA* b) {
  if (a->text_chunk != b->text_chunk) return a->text_chunk < b->text_chunk;
  return MA_score_key(a) > MA_score_key(b);
}

bool text_chunk_equal(const MA* a, const MA* b) {
  return a->text_chunk == b->text_chunk && MA_score_key(a) == MA_score_key(b);
}

// Two-way merge: the front of `b` is taken only when take_b(front of a, front of b) holds, so
// ties keep the records of `a` first. The lists must be non-empty.
template <class TakeB>
List merge(List a, List b, TakeB take_b) {
  List out;
  MA* x = a.head;
  MA* y = b.head;
  while (x && y) {
    if (take_b(x, y)) {
      MA* n = y->next;
      out.append(y);
      y = n;
    } else {
      MA* n = x->next;
      out.append(x);
      x = n;
    }
  }
  if (x) out.append(x, a.tail);
  else out.append(y, b.tail);
  return out;
}

// Inserts a list holding one query chunk as one block, keeping the global list grouped by
// query chunk in ascending order.
void insert_query_chunk_block(List& global, List block) {
  const int qc = block.head->query_chunk;
  if (global.tail->query_chunk < qc) {
    global.tail->next = block.head;
    global.tail = block.tail;
    return;
  }
  if (global.head->query_chunk > block.tail->query_chunk || global.head->query_chunk >= qc) {
    block.tail->next = global.head;
    global.head = block.head;
    return;
  }
  MA* prev = global.head;
  while (prev->next && prev->next->query_chunk < qc) prev = prev->next;
  block.tail->next = prev->next;
  prev->next = block.head;
}

}  // namespace

int MA_score_key(const MA* ma) {
  const long long mismatches = static_cast<long long>(ma->transversions) + ma->transitions;
  switch (gp_sort_key) {
    case 0: return clamp_key(ma->score);
    case 1: return float_product_key(1000, ma->entropy);
    case 2: return float_product_key(1000, ma->mutual_info);
    case 3: return float_product_key(ma->score, ma->entropy);
    case 4:
      if (ma->reverse) return clamp_key(ma->query_left);
      return clamp_key(static_cast<long long>(gv_seqset[0].chunksize[ma->query_chunk]) - ma->query_right);
    case 5: return clamp_key(static_cast<long long>(INT_MAX) - ma->text_left);
    case 6:
      return per_mille_identity(mismatches + ma->gaps,
                                static_cast<long long>(ma->text_right) - ma->text_left + ma->query_gaps);
    case 7:
      return per_mille_identity(mismatches + ma->query_gaps,
                                std::llabs(static_cast<long long>(ma->query_right) - ma->query_left));
    case 8:
      return per_mille_identity(mismatches + ma->text_gaps,
                                static_cast<long long>(ma->text_right) - ma->text_left);
    default: return 0;
  }
}

int MA_chunk_key(const MA* ma) {
  return static_cast<int>(chunk_group_key(ma));
}

void use_query_chunk_key() { g_query_chunk_key.store(true, std::memory_order_relaxed); }

void use_default_chunk_key() { g_query_chunk_key.store(false, std::memory_order_relaxed); }

void RadixSort_MAList(MA** head, MA** tail, int bit, int grouped) {
  List list{*head, *tail};
  if (!list.head) return;
  radix_sort(list, bit, grouped != 0);
  *head = list.head;
  *tail = list.tail;
}

void Sort_strand_MAList(feature* f) {
  if (!f->MA_list) return;
  if (gp_sort_mode < 20) {
    RadixSort_MAList(&f->MA_list, &f->MA_list_tail, 1 << 30, 0);
    return;
  }
  // Records are created text chunk by text chunk: each run is sorted on its own and the runs
  // keep their order.
  List sorted;
  MA* r = f->MA_list;
  while (r) {
    MA* last = r;
    while (last->next && last->next->text_chunk == r->text_chunk) last = last->next;
    MA* after = last->next;
    last->next = nullptr;
    RadixSort_MAList(&r, &last, 1 << 30, 0);
    sorted.append(r, last);
    r = after;
  }
  sorted.terminate();
  f->MA_list = sorted.head;
  f->MA_list_tail = sorted.tail;
}

void MergeSort_forward_reverse(feature* forward, feature* reverse, MA** head, MA** tail) {
  const List a = forward ? List{forward->MA_list, forward->MA_list_tail} : List{};
  const List b = reverse ? List{reverse->MA_list, reverse->MA_list_tail} : List{};
  List out;
  if (!a.head) {
    out = b;
  } else if (!b.head) {
    out = a;
  } else if (gp_sort_mode < 20) {
    // The reverse record is taken unless the forward one is strictly better.
    out = merge(a, b, [](const MA* x, const MA* y) { return MA_score_key(x) <= MA_score_key(y); });
  } else {
    out = merge(a, b, [](const MA* x, const MA* y) { return !text_chunk_before(x, y); });
  }
  // The records now belong to the merged list only.
  if (forward) forward->MA_list = forward->MA_list_tail = nullptr;
  if (reverse) reverse->MA_list = reverse->MA_list_tail = nullptr;
  *head = out.head;
  *tail = out.tail;
}

std::mutex& global_list_lock() {
  static std::mutex m;
  return m;
}

void MergeSort_MALists(MA* head, MA* tail) {
  std::lock_guard<std::mutex> lock(global_list_lock());
  MergeSort_MALists_locked(head, tail);
}

void MergeSort_MALists_locked(MA* head, MA* tail) {
  if (!head) return;
  if (!gv_MA_list) {
    gv_MA_list = head;
    gv_MA_list_tail = tail;
    return;
  }
  List global{gv_MA_list, gv_MA_list_tail};
  const List incoming{head, tail};
  // In the key merges, equal records of different query chunks are ordered by query chunk, so
  // the result does not depend on the order in which the workers deliver their lists.
  switch (gp_sort_chunk_order) {
    case 0:
      global = merge(global, incoming, [](const MA* g, const MA* l) {
        const int kg = MA_score_key(g), kl = MA_score_key(l);
        return kl > kg || (kl == kg && l->query_chunk < g->query_chunk);
      });
      break;
    case 2:
    case 5:
      global = merge(global, incoming, [](const MA* g, const MA* l) {
        return text_chunk_before(l, g) || (text_chunk_equal(l, g) && l->query_chunk < g->query_chunk);
      });
      break;
    default:
      insert_query_chunk_block(global, incoming);
      break;
  }
  gv_MA_list = global.head;
  gv_MA_list_tail = global.tail;
}

}  // namespace vesk
