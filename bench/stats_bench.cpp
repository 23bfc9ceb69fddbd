// Cost of the run-start statistics: lambda and K for the default and for wide score ranges, and
// rho / delta from the default options up to the largest accepted rho (high -m values).
// Goals: every case of a normal run well under 10 ms; delta at rho near 1,000,000 under 0.2 s.
#include <benchmark/benchmark.h>

#include "run/config.hpp"
#include "sequence/matrix.hpp"
#include "stats/hit_criterion.hpp"
#include "stats/karlin.hpp"

namespace {

using namespace vesk;

void uniform_scores(int match, int mismatch) {
  if (!gv_matrix) gv_matrix = int_directtable(32, 32, 0);
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) gv_matrix[a][b] = a == b ? match : mismatch;
  for (double& p : gv_pair_prob) p = 1.0 / 16;
}

void BM_LambdaAndK(benchmark::State& state) {
  const int match = static_cast<int>(state.range(0));
  uniform_scores(match, -match + 1);
  for (auto _ : state) {
    const double lam = computeLambda();
    benchmark::DoNotOptimize(computeK(lam));
  }
}
BENCHMARK(BM_LambdaAndK)->Arg(5)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// Mutation rate in percent with the default seeds (run length 9), -a 5, -i 8.
void BM_RhoAndDelta(benchmark::State& state) {
  const double p = 1 - state.range(0) / 100.0;
  for (auto _ : state) {
    const int rho = waiting_time_distrib_2(p, 9, 0.05);
    benchmark::DoNotOptimize(randomwalk_delta(0.08, rho, 0.05));
  }
}
BENCHMARK(BM_RhoAndDelta)->Arg(25)->Arg(47)->Arg(60)->Arg(74)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
