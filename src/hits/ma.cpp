#include "hits/ma.hpp"

#include <cstdio>
#include <new>

#include "cli/config.hpp"
#include "cli/messages.hpp"

namespace vesk {

void CreateMA(int query_left, int text_left, int query_right, int text_right, int left_score,
              int right_score, tuple_list* tl, tuple* pre, tuple* first, tuple* last, int score,
              double entropy, feature* f) {
  // Value-initialised: the composition counters and mutual_info start at 0 until the
  // low-complexity filter sets them, so nothing ever reads an indeterminate value.
  MA* ma = new (std::nothrow) MA();
  if (!ma) allocation_error("ma", "CreateMA()");
  ma->next = nullptr;
  ma->query_left = query_left;
  ma->text_left = text_left;
  ma->query_right = query_right;
  ma->text_right = text_right;
  ma->left_score = left_score;
  ma->right_score = right_score;
  ma->score = score;
  ma->entropy = static_cast<float>(entropy);

  // Take the run first..last out of the list.
  tuple** link = pre ? &pre->next : &tl->tuples;
  *link = last->next;
  last->next = nullptr;
  ma->tuples = first;

  ma->reverse = static_cast<uint8_t>(f->reverse);
  ma->text_chunk = f->text_chunk;
  ma->query_chunk = f->query_chunk;

  // Anchors inside a record carry the true diagonal (text position minus query position).
  for (tuple* t = first; t; t = t->next) t->diag -= f->diag_offset;

  if (f->MA_list_tail) {
    f->MA_list_tail->next = ma;
  } else {
    f->MA_list = ma;
  }
  f->MA_list_tail = ma;
  f->nb_align_detected += 1;
}

namespace {

// Class 0 (ceiling 0) for scores <= 0; otherwise the number of significant bits of the score,
// with the largest score of the class as its ceiling.
void score_class(int score, int* number, int* ceiling) {
  if (score <= 0) {
    *number = 0;
    *ceiling = 0;
    return;
  }
  int bits = 0;
  for (unsigned v = static_cast<unsigned>(score); v; v >>= 1) ++bits;
  *number = bits;
  *ceiling = static_cast<int>((static_cast<long long>(1) << bits) - 1);
}

}  // namespace

void CountMA(feature* f, int score) {
  int number, ceiling;
  score_class(score, &number, &ceiling);
  const int old_count = f->TUcount[number];
  if (old_count < 2147483647) f->TUcount[number] = old_count + 1;
  if (old_count >= gp_max_ungapped && f->ungapped_score_threshold < ceiling) {
    std::lock_guard<std::mutex> lock(stderr_mutex());
    std::fputc('\n', stderr);
    warning_locked("-O limit reached => increasing score threshold");
    f->ungapped_score_threshold = ceiling;
    std::fprintf(stderr, "  the ungapped score threshold is now set to %ld\n",
                 static_cast<long>(ceiling));
  }
}

void release_MA(MA* ma) {
  if (!ma) return;
  release_tuple_chain(ma->tuples);
  delete ma;
}

}  // namespace vesk
