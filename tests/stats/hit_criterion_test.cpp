// Hit-criterion distances: rho from the waiting time of a run of matches, delta from the drift
// of a lazy random walk.
#include "stats/hit_criterion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vesk {
namespace {

struct Criterion {
  int m, k, a, i;
  int rho, delta;
};

// Derives rho and delta the way the run driver does, from percentages.
void derive(const Criterion& c, int& rho, int& delta) {
  rho = waiting_time_distrib_2(1 - c.m / 100.0, c.k, c.a / 100.0);
  delta = randomwalk_delta(c.i / 100.0, rho, c.a / 100.0);
}

TEST(HitCriterion, RhoAndDeltaForOptionSets) {
  const std::vector<Criterion> cases = {
      {25, 9, 5, 8, 135, 6},   // defaults
      {25, 11, 5, 8, 256, 9},  {10, 9, 5, 8, 36, 3}, {25, 9, 1, 8, 204, 10},
      {0, 9, 5, 8, 10, 2},     // every position matches: rho = k + 1
      {25, 9, 5, 0, 135, 0},   // no indels: no drift
      {25, 0, 5, 8, 1, 1},     // k = 0
      {25, 9, 100, 8, 0, 0},   // alpha = 1
  };
  for (const Criterion& c : cases) {
    int rho = -1, delta = -1;
    derive(c, rho, delta);
    EXPECT_EQ(rho, c.rho) << "m=" << c.m << " k=" << c.k << " a=" << c.a << " i=" << c.i;
    EXPECT_EQ(delta, c.delta) << "m=" << c.m << " k=" << c.k << " a=" << c.a << " i=" << c.i;
  }
}

// Step-by-step convolution of the step law (x/2, 1 - x, x/2), index n = drift 0.
std::vector<double> reference_walk(double x, int n) {
  std::vector<double> p(2 * n + 1, 0.0), next(2 * n + 1);
  p[n] = 1.0;
  for (int step = 0; step < n; ++step) {
    std::fill(next.begin(), next.end(), 0.0);
    for (int i = 0; i <= 2 * n; ++i) {
      if (p[i] == 0.0) continue;
      if (i > 0) next[i - 1] += p[i] * x / 2;
      next[i] += p[i] * (1 - x);
      if (i < 2 * n) next[i + 1] += p[i] * x / 2;
    }
    p.swap(next);
  }
  return p;
}

void expect_walk(double x, int n) {
  const std::vector<double> want = reference_walk(x, n);
  double* got = randomwalk_probability_of_pos3(x, n);
  double sum = 0;
  for (int i = 0; i <= 2 * n; ++i) {
    sum += got[i];
    EXPECT_NEAR(got[i], want[i], 1e-12 * want[i] + 1e-290) << "x=" << x << " n=" << n << " i=" << i;
    EXPECT_NEAR(got[i], got[2 * n - i], 1e-12 * got[i] + 1e-290);
  }
  EXPECT_NEAR(sum, 1.0, 1e-10);
  delete[] got;
}

// Small walks, walks just past the switch to the linear-time method, and the extreme rates.
TEST(HitCriterion, WalkDistributionMatchesStepByStepConvolution) {
  for (const auto& [x, n] : std::vector<std::pair<double, int>>{
           {0.08, 1}, {0.08, 2}, {0.08, 135}, {0.5, 300}, {1.0, 7}, {0.08, 2048}, {0.08, 2049}, {0.01, 2500}, {1.0, 2051}, {0.0, 2100}}) {
    expect_walk(x, n);
  }
  double* one = randomwalk_probability_of_pos3(0.08, 0);
  EXPECT_EQ(one[0], 1.0);
  delete[] one;
}

// Above the switch delta still covers the drift at the chosen tolerance, with no gap at the switch.
TEST(HitCriterion, DeltaIsTheHalfWidthOfTheDriftAroundTheSwitch) {
  for (int n : {2047, 2048, 2049, 5000}) {
    const std::vector<double> w = reference_walk(0.08, n);
    int expected = 0;
    double s = w[n];
    while (s < 0.95 && expected < n) {
      ++expected;
      s += w[n - expected] + w[n + expected];
    }
    EXPECT_EQ(randomwalk_delta(0.08, n, 0.05), expected) << n;
  }
  // Every step moves (x = 1): parity leaves half the positions empty; the whole range is the cap.
  EXPECT_EQ(randomwalk_delta(1.0, 1, 0.01), 1);
}

TEST(HitCriterion, HighMutationRatesStillGiveAResult) {
  int rho = 0, delta = 0;
  derive({60, 9, 5, 8, 0, 0}, rho, delta);
  EXPECT_GT(rho, 10000);
  EXPECT_GT(delta, 0);
  EXPECT_LT(delta, rho);
}

TEST(HitCriterion, RhoBeyondTheLimitIsRefused) {
  EXPECT_EXIT(waiting_time_distrib_2(0.01, 9, 0.05), ::testing::ExitedWithCode(1),
              "^\\* Error : \"the hit criterion distance rho would exceed 1000000 positions : please lower the "
              "mutation rate \\(-m\\), raise the alpha tolerance \\(-a\\) or use lighter seeds \\(-p\\)\" \n$");
}

}  // namespace
}  // namespace vesk
