// Speed of the dynamic-programming kernels of chain extension: the banded X-drop border
// extension, the gap alignment between two blocks (square gaps and gaps of unequal lengths) and
// the ungapped jump extension, on homologous stretches with substitutions and small indels.
//
// Build and run:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESK_BENCH=ON
//   cmake --build build/bench --target xdrop_bench && build/bench/bench/xdrop_bench
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "align/band_lanes.hpp"
#include "align/xdrop.hpp"
#include "run/config.hpp"
#include "records/feature.hpp"
#include "sequence/matrix.hpp"

namespace {

using namespace vesk;

// Default scores: match 5, transition -3, transversion -4, other -4; gaps -16 / -4; delta 6.
void setup_scoring() {
  if (!gv_matrix) gv_matrix = int_directtable(32, 32, 0);
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) {
      const bool rule = (i & 15) < 6 && (j & 15) < 6;
      gv_matrix[i][j] = !rule ? -4 : ((i ^ j) & 15) == 0 ? 5 : ((i ^ j) & 1) ? -4 : -3;
    }
  }
  gv_max_abs_score = 5;
  gp_gap_open = -16;
  gp_gap_extend = -4;
  gv_delta = 6;
}

struct Pair {
  std::vector<unsigned char> query, text;
};

// A query and a copy with `sub` substitutions and `indel` single-letter indels per hundred.
Pair homologous(int length, int sub, int indel, unsigned seed) {
  std::mt19937 rng(seed);
  Pair p;
  for (int i = 0; i < length; ++i) p.query.push_back(static_cast<unsigned char>(rng() % 4));
  for (unsigned char c : p.query) {
    const int r = static_cast<int>(rng() % 100);
    if (r < indel / 2) continue;
    if (r < indel) p.text.push_back(static_cast<unsigned char>(rng() % 4));
    p.text.push_back(r < indel + sub ? static_cast<unsigned char>(rng() % 4) : c);
  }
  while (static_cast<int>(p.text.size()) < length) p.text.push_back(static_cast<unsigned char>(rng() % 4));
  return p;
}

feature& dp_feature() {
  static feature* f = [] {
    feature* g = new feature();
    initialise_aligment(kDpBufferSize, g);
    return g;
  }();
  return *f;
}

void BM_right_alignment_Xdrop(benchmark::State& state) {
  setup_scoring();
  const int room = static_cast<int>(state.range(0));
  const Pair p = homologous(room, 15, 4, 1);
  for (auto _ : state) {
    int best = 0, e1 = 0, e2 = 0;
    right_alignment_Xdrop(p.query.data(), 0, room, p.text.data(), 0, room, 25, &best, &e1, &e2, dp_feature().buffer01);
    benchmark::DoNotOptimize(best);
  }
  state.SetItemsProcessed(state.iterations() * room);
}
BENCHMARK(BM_right_alignment_Xdrop)->Arg(142)->Arg(1024);

void BM_alignment_Xdrop_square_gap(benchmark::State& state) {
  setup_scoring();
  const int gap = static_cast<int>(state.range(0));
  const Pair p = homologous(gap, 15, 4, 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(alignment_Xdrop(p.query.data(), 0, gap, p.text.data(), 0, gap, 225, dp_feature().buffer01));
  }
  state.SetItemsProcessed(state.iterations() * gap);
}
BENCHMARK(BM_alignment_Xdrop_square_gap)->Arg(32)->Arg(135)->Arg(4096);

// Gaps of different lengths: the band is |L1 - L2| + 15 cells wide (a few cells more is the common
// case of the gaps between chained blocks, 100 and more the rare wide bands).
void BM_alignment_Xdrop_skewed_gap(benchmark::State& state) {
  setup_scoring();
  const int skew = static_cast<int>(state.range(0));
  const Pair p = homologous(skew + 64, 15, 4, 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(alignment_Xdrop(p.query.data(), 0, 64, p.text.data(), 0, 64 + skew, 225, dp_feature().buffer01));
  }
}
BENCHMARK(BM_alignment_Xdrop_skewed_gap)->Arg(2)->Arg(100)->Arg(10000)->Arg(1000000);

void BM_right_alignment_jump(benchmark::State& state) {
  setup_scoring();
  const int room = static_cast<int>(state.range(0));
  const Pair p = homologous(room, 15, 4, 4);
  for (auto _ : state) {
    int best = 0, e1 = 0, e2 = 0;
    right_alignment_jump(p.query.data(), 0, room, p.text.data(), 0, room, 25, &best, &e1, &e2);
    benchmark::DoNotOptimize(best);
  }
  state.SetItemsProcessed(state.iterations() * room);
}
BENCHMARK(BM_right_alignment_jump)->Arg(142);

// Both jump extensions of a chain between unrelated letters, as most chains of a genome pair are:
// from one place (letters in the cache) or from places spread over 2 x 16 MB (letters fetched).
void BM_jumps_unrelated(benchmark::State& state) {
  setup_scoring();
  const bool spread = state.range(0) != 0;
  const int length = spread ? 16 << 20 : 4096;
  std::mt19937 rng(5);
  std::vector<unsigned char> q(static_cast<size_t>(length)), t(static_cast<size_t>(length));
  for (auto& c : q) c = static_cast<unsigned char>(rng() % 4);
  for (auto& c : t) c = static_cast<unsigned char>(rng() % 4);
  std::vector<int> starts(4096);
  for (int& x : starts) x = spread ? 1000 + static_cast<int>(rng() % static_cast<unsigned>(length - 2000)) : 1500;
  size_t k = 0;
  for (auto _ : state) {
    const int a = starts[k++ & 4095], b = starts[k & 4095];
    int best = 0, s1 = a, s2 = b, e1 = a + 20, e2 = b + 20;
    left_alignment_jump(q.data(), a, 500, t.data(), b, 500, 25, &best, &s1, &s2, length);
    int r = 0;
    right_alignment_jump(q.data(), a + 20, 500, t.data(), b + 20, 500, 25, &r, &e1, &e2);
    benchmark::DoNotOptimize(best + r);
  }
}
BENCHMARK(BM_jumps_unrelated)->Arg(0)->Arg(1);

// Gap alignments of the kind that join the blocks of a chain, one at a time or sixteen side by
// side in lanes: 256 bands of 20 to 135 rows whose lengths differ by 0 to 6 letters, between
// homologous letters (Arg 0: 15 % substitutions, 4 % indels; nearly every band runs all its rows)
// or unrelated ones (Arg 1: most bands die after a few rows). The counters give the time per band
// and, for the homologous bands, per row of the bands that did not die.
struct GapSet {
  std::vector<Pair> pairs;
  std::vector<GapBand> bands;
  long long rows = 0;  // rows of the bands that run to their end cell
};

GapSet gap_set(bool unrelated) {
  setup_scoring();
  std::mt19937 rng(unrelated ? 11 : 12);
  GapSet g;
  g.pairs.reserve(256);
  for (int i = 0; i < 256; ++i) {
    const int ls = 20 + static_cast<int>(rng() % 116);
    const int skew = static_cast<int>(rng() % 7);
    Pair p = homologous(ls + skew + 8, unrelated ? 100 : 15, unrelated ? 0 : 4, static_cast<unsigned>(rng()));
    g.pairs.push_back(std::move(p));
    const Pair& q = g.pairs.back();
    const bool swap = rng() % 2;
    const int X = 75 + static_cast<int>(rng() % 50);
    g.bands.push_back(swap ? GapBand{q.text.data(), 0, ls + skew, q.query.data(), 0, ls, X}
                           : GapBand{q.query.data(), 0, ls, q.text.data(), 0, ls + skew, X});
    const GapBand& b = g.bands.back();
    if (alignment_Xdrop(b.query, b.p1, b.L1, b.text, b.p2, b.L2, b.X, dp_feature().buffer01) != -X) g.rows += ls;
  }
  return g;
}

void gap_counters(benchmark::State& state, const GapSet& g) {
  state.counters["ns_per_band"] = benchmark::Counter(static_cast<double>(state.iterations()) * 256,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (state.range(0) == 0)
    state.counters["ns_per_row"] = benchmark::Counter(static_cast<double>(state.iterations()) * g.rows,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_gap_bands_one_by_one(benchmark::State& state) {
  const GapSet g = gap_set(state.range(0) != 0);
  for (auto _ : state)
    for (const GapBand& b : g.bands)
      benchmark::DoNotOptimize(alignment_Xdrop(b.query, b.p1, b.L1, b.text, b.p2, b.L2, b.X, dp_feature().buffer01));
  gap_counters(state, g);
}
BENCHMARK(BM_gap_bands_one_by_one)->Arg(0)->Arg(1);

void BM_gap_bands_in_lanes(benchmark::State& state) {
  const GapSet g = gap_set(state.range(0) != 0);
  int values[256];
  bool done[256];
  for (auto _ : state) {
    alignment_Xdrop_lanes(g.bands.data(), 256, values, done);
    for (int i = 0; i < 256; ++i) {
      const GapBand& b = g.bands[static_cast<size_t>(i)];
      if (!done[i]) values[i] = alignment_Xdrop(b.query, b.p1, b.L1, b.text, b.p2, b.L2, b.X, dp_feature().buffer01);
    }
    benchmark::DoNotOptimize(values);
  }
  gap_counters(state, g);
}
BENCHMARK(BM_gap_bands_in_lanes)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
