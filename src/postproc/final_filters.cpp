/*
 * Narrows the alignment list in stages: the linked list becomes a vector, each requested filter
 * returns a shorter vector, and the survivors are linked again. A stage releases the records it
 * rejects, so the vector passed to it must not be used afterwards. Order matters: the cuts run
 * before the one-to-one choice so that failing records cannot claim letters there, and the limit
 * per text chunk comes last.
 */
#include "postproc/final_filters.hpp"

#include <algorithm>
#include <map>

#include "output/record_values.hpp"
#include "postproc/one_to_one.hpp"
#include "records/interval_set.hpp"
#include "run/config.hpp"

namespace vesk {

namespace {

// A negative E-value limit means no cut, while 0.0 is a real one; length and identity cuts are off
// at 0.
bool cuts_active() { return gp_min_length > 0 || gp_min_identity > 0.0 || gp_max_evalue >= 0.0; }

std::vector<MA*> keep_if_passing(const std::vector<MA*>& records) {
  std::vector<MA*> kept;
  kept.reserve(records.size());
  for (MA* ma : records) {
    if (passes_record_cuts(ma))
      kept.push_back(ma);
    else
      release_MA(ma);
  }
  return kept;
}

}  // namespace

bool final_filters_active() { return cuts_active() || gp_one_to_one || gp_best > 0; }

bool passes_record_cuts(const MA* ma) {
  const RecordValues v = values_of(ma);
  if (v.align_len < gp_min_length) return false;
  const double identity = percent_identical(v);
  if (identity < gp_min_identity) return false;
  return gp_max_evalue < 0.0 || v.evalue <= gp_max_evalue;
}

std::vector<MA*> best_per_second_record(const std::vector<MA*>& records, long n) {
  std::map<int, std::vector<size_t>> by_record;
  for (size_t i = 0; i < records.size(); ++i) by_record[records[i]->text_chunk].push_back(i);
  // Choices are marked by list index, so picking in score order does not disturb the order of the
  // result.
  std::vector<bool> chosen(records.size(), false);
  for (auto& [chunk, members] : by_record) {
    // Indices were pushed in ascending order, so a stable sort leaves equal scores in list order.
    std::stable_sort(members.begin(), members.end(),
                     [&](size_t a, size_t b) { return records[a]->score > records[b]->score; });
    IntervalSet taken;
    long count = 0;
    for (const size_t i : members) {
      if (count >= n) break;
      const MA* ma = records[i];
      // An overlapping record is passed over without using up the quota: with n = 2 and scores 90,
      // 80, 70, where 80 overlaps 90, the records kept are 90 and 70.
      if (taken.meets(ma->text_left, ma->text_right)) continue;
      taken.add(ma->text_left, ma->text_right);
      chosen[i] = true;
      ++count;
    }
  }
  std::vector<MA*> kept;
  for (size_t i = 0; i < records.size(); ++i) {
    if (chosen[i])
      kept.push_back(records[i]);
    else
      release_MA(records[i]);
  }
  return kept;
}

std::vector<MA*> list_records(MA* head) {
  std::vector<MA*> records;
  for (MA* ma = head; ma; ma = ma->next) records.push_back(ma);
  return records;
}

void link_records(const std::vector<MA*>& records, MA** head, MA** tail) {
  *head = *tail = nullptr;
  for (MA* ma : records) {
    // Clears the old link, which may point to a released record, and ends the list at the last
    // survivor.
    ma->next = nullptr;
    if (*tail)
      (*tail)->next = ma;
    else
      *head = ma;
    *tail = ma;
  }
}

void apply_final_filters(MA** head, MA** tail, feature* scratch) {
  if (!final_filters_active()) return;
  std::vector<MA*> records = list_records(*head);
  if (cuts_active()) records = keep_if_passing(records);
  if (gp_one_to_one) {
    records = one_to_one_set(records, scratch);
    // Trimmed pieces have their own length, identity and E-value, so they must pass the cuts
    // themselves.
    if (cuts_active()) records = keep_if_passing(records);
  }
  if (gp_best > 0) records = best_per_second_record(records, gp_best);
  link_records(records, head, tail);
}

}  // namespace vesk
