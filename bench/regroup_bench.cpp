// Synthetic regrouping benchmark: a long text with many similarities, each found as several
// pieces on nearby diagonals, plus repeat clusters, in roughly text order as chain resolution
// produces them. Prints the time of regroup_windows and the counters.
//   usage: regroup_bench [records (default 200000)] [seed (default 1)]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "run/config.hpp"
#include "records/ma.hpp"
#include "records/tuple.hpp"
#include "postproc/regroup.hpp"
#include "records/feature.hpp"
#include "sequence/seqset.hpp"

using namespace vesk;

int main(int argc, char** argv) {
  const int target = argc > 1 ? std::atoi(argv[1]) : 200000;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u;
  gv_delta = 6;
  gv_max_abs_score = 5;
  std::mt19937 rng(seed);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

  std::vector<MA*> records;
  records.reserve(target);
  int text = 1000000;
  while (static_cast<int>(records.size()) < target) {
    text += uniform(0, 400);
    int diag = uniform(-900000, 900000);
    int t = text;
    const bool cluster = uniform(0, 9) == 0;
    const int pieces = cluster ? uniform(10, 40) : uniform(1, 6);
    for (int p = 0; p < pieces && static_cast<int>(records.size()) < target; ++p) {
      const int size = uniform(20, 300);
      const int start = cluster ? text + uniform(0, 2000) : t;
      const int d = cluster ? diag + uniform(-10, 10) : diag;
      MA* ma = new MA{};
      ma->tuples = CreateTuple(start + size, d, size);
      ma->query_left = start - d;
      ma->text_left = start;
      ma->query_right = start + size - d;
      ma->text_right = start + size;
      ma->score = 2 * size + uniform(-20, 40);
      records.push_back(ma);
      t = start + size + uniform(-10, 60);
      diag += uniform(-4, 4);
    }
  }
  // Creation order follows the text only roughly.
  for (size_t i = 1; i < records.size(); ++i) {
    if (uniform(0, 3) == 0) std::swap(records[i - 1], records[i]);
  }
  for (size_t i = 0; i + 1 < records.size(); ++i) records[i]->next = records[i + 1];
  gv_seqset[1].datasize = text + 10000;

  feature f;
  f.MA_list = records.front();
  f.MA_list_tail = records.back();
  const auto start = std::chrono::steady_clock::now();
  regroup_windows(&f);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int kept = 0;
  for (MA* ma = f.MA_list; ma; ma = ma->next) ++kept;
  std::printf("records %zu  text %d  kept %d  joins %lld  grouping tests %lld  inserted %lld  time %.3f s\n",
              records.size(), text, kept, f.nb_align_linked, f.nb_grouping_tests, f.nb_align_postpros,
              seconds);
  return 0;
}
