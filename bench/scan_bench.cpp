// Benchmarks of the seed key index and the hit scan on a query/text pair: indexing speed and
// positions scanned per second on each strand. The pair comes from two FASTA files named by
// VESK_BENCH_QUERY and VESK_BENCH_TEXT (first record of each), or is random and related
// (a mutated copy) when they are not set. Chain resolution is whatever the library links.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "run/config.hpp"
#include "hits/scan.hpp"
#include "records/feature.hpp"
#include "seed/key_index.hpp"
#include "seed/motifs.hpp"
#include "sequence/codes.hpp"
#include "sequence/matrix.hpp"

namespace {

using namespace vesk;

std::vector<unsigned char> read_first_record(const char* path) {
  std::ifstream in(path);
  std::vector<unsigned char> out;
  std::string line;
  bool in_record = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '>') {
      if (in_record) break;
      in_record = true;
      continue;
    }
    for (char c : line) {
      const int code = letter_code(static_cast<unsigned char>(c));
      if (code >= 0) out.push_back(static_cast<unsigned char>(code));
    }
  }
  return out;
}

struct Data {
  std::vector<unsigned char> query, query_rev, text;
  Data() {
    const char* q = std::getenv("VESK_BENCH_QUERY");
    const char* t = std::getenv("VESK_BENCH_TEXT");
    if (q && t) {
      query = read_first_record(q);
      text = read_first_record(t);
    } else {
      std::mt19937 rng(1);
      for (int i = 0; i < 1600000; ++i) query.push_back(static_cast<unsigned char>(rng() % 4));
      for (unsigned char c : query) text.push_back(rng() % 100 < 10 ? static_cast<unsigned char>(rng() % 4) : c);
    }
    for (size_t i = query.size(); i-- > 0;) query_rev.push_back(gv_code_complement[query[i]]);
  }
};

char g_seed0[] = "###-#@-##@##";
char g_seed1[] = "###--#-#--#-###";

const Data& setup() {
  static const Data data = [] {
    gp_motif[0] = g_seed0;
    gp_motif[1] = g_seed1;
    gp_motif_count = 2;
    gv_seed_weight[0] = gv_seed_weight[1] = 18;
    gv_seed_span[0] = 12;
    gv_seed_span[1] = 15;
    gv_min_span = 12;
    gv_rho = 135;
    gv_delta = 6;
    gv_hit_window = 142;
    initialise_deltashift();
    gv_matrix = int_directtable(32, 32, 0);
    for (int i = 0; i < 32; ++i)
      for (int j = 0; j < 32; ++j) gv_matrix[i][j] = (i % 16 < 4 && i % 16 == j % 16) ? 5 : -4;
    return Data();
  }();
  return data;
}

feature* bench_feature() {
  static feature* f = [] {
    feature* g = nullptr;
    InitFeature(&g);
    return g;
  }();
  return f;
}

void BM_CreateKeyList(benchmark::State& state) {
  const Data& d = setup();
  feature* f = bench_feature();
  for (auto _ : state) {
    for (int s = 0; s < gp_motif_count; ++s) {
      int* lc = nullptr;
      CreateKeyList(d.query.data(), static_cast<int>(d.query.size()), s, &lc, f);
      benchmark::DoNotOptimize(lc);
      delete[] lc;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.query.size()));
}
BENCHMARK(BM_CreateKeyList)->Unit(benchmark::kMillisecond);

// One strand of a two-file search: index the query (forward or reverse complement), scan the text.
void BM_Assemble(benchmark::State& state) {
  const Data& d = setup();
  const std::vector<unsigned char>& q = state.range(0) ? d.query_rev : d.query;
  feature* f = bench_feature();
  const std::vector<std::string> names{"text"};
  const std::vector<int> sizes{static_cast<int>(d.text.size())}, starts{0};
  int hits = 0, chains = 0;
  for (auto _ : state) {
    const int h0 = f->nb_single_hits, c0 = f->nb_chains_built;
    Assemble(q.data(), static_cast<int>(q.size()), d.text.data(), static_cast<int>(d.text.size()), 1,
             names, sizes, starts, f);
    hits = f->nb_single_hits - h0;
    chains = f->nb_chains_built - c0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.text.size()));
  state.counters["seed_hits"] = hits;
  state.counters["chains"] = chains;
  state.SetLabel(state.range(0) ? "reverse strand" : "forward strand");
}
BENCHMARK(BM_Assemble)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
