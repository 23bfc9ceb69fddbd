/*
 * Turns a run of tuples from a chain into an alignment record that owns them, and copies or frees
 * such records together with their anchors. CreateMA detaches the run, rewrites its diagonals and
 * hands the record to the sink. Separately, CountMA tallies scores by power-of-two class and
 * raises the feature's threshold once a class is full.
 */
#include "records/ma.hpp"

#include <bit>
#include <cstdio>
#include <new>

#include "run/config.hpp"
#include "run/messages.hpp"
#include "run/progress_line.hpp"

namespace vesk {

void CreateMA(int query_left, int text_left, int query_right, int text_right, int left_score,
              int right_score, tuple_list* tl, tuple* pre, tuple* first, tuple* last, int score,
              double entropy, const RecordOrigin& origin, const RecordSink& out) {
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
  // Ending the run here keeps the diagonal loop below, and later release_MA, off tuples the list
  // still holds.
  last->next = nullptr;
  ma->tuples = first;

  ma->reverse = origin.reverse;
  ma->text_chunk = origin.text_chunk;
  ma->query_chunk = origin.query_chunk;

  // Anchors inside a record carry the true diagonal (text position minus query position).
  for (tuple* t = first; t; t = t->next) t->diag -= origin.diag_offset;
  out.append(ma);
}

// Bit length of the score: 64 to 127 give 7, and the largest int gives 31, the last slot of
// TUcount.
int score_class(int score) {
  return score <= 0 ? 0 : std::bit_width(static_cast<unsigned>(score));
}

bool raises_threshold(long long count, int number, int threshold) {
  return count >= gp_max_ungapped && threshold < class_ceiling(number);
}

void CountMA(feature* f, int score) {
  const int number = score_class(score);
  const int ceiling = class_ceiling(number);
  const int old_count = f->TUcount[number];
  if (old_count < 2147483647) f->TUcount[number] = old_count + 1;
  // The test uses the count before this score, so with a limit of 10 the eleventh score of a class
  // triggers it. Once the threshold equals the ceiling, that class cannot raise it again.
  if (raises_threshold(old_count, number, f->ungapped_score_threshold)) {
    std::lock_guard<std::mutex> lock(stderr_mutex());
    if (!gp_quiet) std::fputc('\n', stderr);
    warning_locked("-O limit reached => increasing score threshold");
    f->ungapped_score_threshold = ceiling;
    std::fprintf(stderr, "  the ungapped score threshold is now set to %ld\n",
                 static_cast<long>(ceiling));
    note_score_limit(ceiling);
  }
}

// Does not follow next, so a record must be unlinked from its list first.
void release_MA(MA* ma) {
  if (!ma) return;
  release_tuple_chain(ma->tuples);
  delete ma;
}

MA* clone_MA(const MA* ma) {
  MA* copy = new (std::nothrow) MA(*ma);
  if (!copy) allocation_error("ma", "clone_MA()");
  copy->next = nullptr;
  // The member-wise copy still points at the source's anchors; replacing the chain gives each
  // record its own to release.
  tuple** link = &copy->tuples;
  for (const tuple* t = ma->tuples; t; t = t->next) {
    *link = CreateTuple(t->text_end, t->diag, t->size);
    link = &(*link)->next;
  }
  *link = nullptr;
  return copy;
}

}  // namespace vesk
