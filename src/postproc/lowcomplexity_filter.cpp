/*
 * Recounts the composition of each record scoring above the threshold, derives its entropy and
 * mutual information from the trinucleotide tables, and unlinks and releases records that fail.
 * The tables belong to the feature and are reused, so after a call they describe only the last
 * record counted, and one feature cannot serve two calls at once.
 */
#include "postproc/lowcomplexity_filter.hpp"

#include <cmath>
#include <cstring>

#include "postproc/composition_stats.hpp"
#include "run/config.hpp"
#include "sequence/matrix.hpp"

namespace vesk {

namespace {

constexpr double kLn2 = 0.6931471805599453;

// Must run before each count, or the tables would still hold the previous record's trinucleotides.
// The pair table is reached through row pointers, hence one memset per row.
void clear_composition(MA* ma, feature* f) {
  for (int i = 0; i < 3; ++i) {
    ma->query_triplet_mutations[i] = 0;
    ma->text_triplet_mutations[i] = 0;
  }
  ma->transitions = ma->transversions = 0;
  ma->gaps = ma->query_gaps = ma->text_gaps = 0;
  ma->query_gap_opens = ma->text_gap_opens = 0;
  std::memset(f->query_trinucleotides, 0, sizeof f->query_trinucleotides);
  std::memset(f->text_trinucleotides, 0, sizeof f->text_trinucleotides);
  std::memset(f->match_trinucleotides, 0, sizeof f->match_trinucleotides);
  for (int i = 0; i < 64; ++i) std::memset(f->trinucleotide_pairs[i], 0, 64 * sizeof(int));
}

}  // namespace

// Shannon entropy in bits: a single repeated trinucleotide gives 0, two equally frequent ones give
// 1, and 64 equally frequent ones give the maximum of 6. An empty table gives 0.
double trinucleotide_entropy(const int table[64]) {
  int n = 0;
  for (int i = 0; i < 64; ++i) n += table[i];
  if (n == 0) return 0.0;
  double h = 0.0;
  for (int i = 0; i < 64; ++i) {
    if (table[i] == 0) continue;
    const double p = static_cast<double>(table[i]) / n;
    h -= p * std::log(p);
  }
  return h / kLn2;
}

// Diagonal cells weigh in with their observed frequency, the others with the expected one from
// gv_tri_pair_prob, where the count only decides whether the cell takes part. The sum is not
// negated: two diagonal cells with equal counts and nothing else give -1.
double trinucleotide_mutual_info(int** table) {
  int n = 0;
  for (int i = 0; i < 64; ++i)
    for (int j = 0; j < 64; ++j) n += table[i][j];
  if (n == 0) return 0.0;
  double sum = 0.0;
  for (int i = 0; i < 64; ++i) {
    for (int j = 0; j < 64; ++j) {
      if (table[i][j] == 0) continue;
      const double g =
          i == j ? static_cast<double>(table[i][j]) / n : gv_tri_pair_prob[i][j];
      // An expected frequency of 0 (or none at all, when a set holds no trinucleotide) adds
      // nothing: g ln g tends to 0, and the value printed and sorted on stays a number.
      if (!(g > 0.0)) continue;
      sum += g * std::log(g);
    }
  }
  return sum / kLn2;
}

// Returns 1 to drop the record and 0 to keep it. A score equal to the threshold is dropped, and
// that early return leaves the record's counters and entropy untouched.
int Filter_MA(feature* f, MA* ma, const unsigned char* query, const unsigned char* text) {
  if (ma->score <= f->score_threshold) return 1;
  clear_composition(ma, f);
  alignment_stats_MA(query, text, ma, f);
  double hmin = trinucleotide_entropy(f->match_trinucleotides);
  const double hq = trinucleotide_entropy(f->query_trinucleotides);
  const double ht = trinucleotide_entropy(f->text_trinucleotides);
  if (hq < hmin) hmin = hq;
  if (ht < hmin) hmin = ht;
  // Entropy is only ever lowered here, so a new record needs a large starting value, such as the
  // 1e30f one_to_one.cpp sets on its pieces.
  if (static_cast<double>(ma->entropy) > hmin) ma->entropy = static_cast<float>(hmin);
  ma->mutual_info = static_cast<float>(trinucleotide_mutual_info(f->trinucleotide_pairs));
  return gp_entropy > static_cast<double>(ma->entropy) ? 1 : 0;
}

void Filter_MAList(feature* f, const SeqSet& text_set) {
  const unsigned char* query = f->query_data;
  auto dropped = [&](MA* ma) {
    const size_t chunk = static_cast<size_t>(ma->text_chunk);
    return Filter_MA(f, ma, query, text_set.data + text_set.chunkstart[chunk]) != 0;
  };
  // Leading drops are handled apart because they move the list head; next is read before the
  // record is released.
  MA* head = f->MA_list;
  while (head && dropped(head)) {
    MA* next = head->next;
    release_MA(head);
    head = next;
  }
  f->MA_list = head;
  if (!head) {
    f->MA_list_tail = nullptr;
    return;
  }
  // kept advances only past survivors, so after a drop the following record is tested against the
  // same predecessor.
  MA* kept = head;
  while (MA* ma = kept->next) {
    if (dropped(ma)) {
      kept->next = ma->next;
      release_MA(ma);
    } else {
      kept = ma;
    }
  }
  kept->next = nullptr;
  f->MA_list_tail = kept;
}

}  // namespace vesk
