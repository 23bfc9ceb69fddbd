// The check that tells scorings whose random local scores grow with length from those whose
// scores grow with its logarithm, and the gap costs it advises.
#include "stats/linear_phase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "run/config.hpp"
#include "sequence/matrix.hpp"
#include "support/test_support.hpp"

namespace vesk {
namespace {

class LinearPhaseTest : public ::testing::Test {
 protected:
  void SetUp() override { test::reset_globals(); }
  void TearDown() override { test::reset_globals(); }
  // The scoring the command line would build from four costs and two gap costs.
  static Scoring scoring(const int (&costs)[4], int open, int extend) {
    for (int i = 0; i < 4; ++i) gp_costs[i] = costs[i];
    fill_matrix_from_costs();
    Scoring s{};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) s.scores[i][j] = gv_matrix[i][j];
    s.open = open;
    s.extend = extend;
    return s;
  }
};

TEST_F(LinearPhaseTest, BuiltInMatricesAndTheirGapsDoNotGrow) {
  for (const auto& m : gv_builtin_matrices) {
    const int costs[4] = {m[0], m[1], m[2], m[3]};
    EXPECT_FALSE(grows_with_length(scoring(costs, m[4], m[5]))) << "match " << m[0] << ", gaps " << m[4];
  }
  EXPECT_FALSE(grows_with_length(scoring({5, -4, -3, -4}, -18, -4)));
  EXPECT_FALSE(grows_with_length(scoring({7, -7, -7, -7}, -16, -4)));
}

TEST_F(LinearPhaseTest, CheapGapsGrowWithLength) {
  struct Case {
    int costs[4];
    int open, extend;
  };
  const Case cases[] = {
      {{20, -20, -20, -20}, -16, -4}, {{100, -100, -100, -100}, -16, -4}, {{5, -4, -3, -4}, 0, 0},
      {{5, -4, -3, -4}, -16, 0},      {{5, -4, -3, -4}, -5, -2},
  };
  for (const Case& c : cases) {
    const Scoring s = scoring(c.costs, c.open, c.extend);
    EXPECT_TRUE(grows_with_length(s)) << "match " << c.costs[0] << ", gaps " << c.open << "," << c.extend;
    // Four times longer sequences score about four times more: the growth is linear.
    EXPECT_GT(random_local_score(s, 1200), 3 * random_local_score(s, 300));
  }
}

TEST_F(LinearPhaseTest, AdvisedGapsPassAndAreCostlier) {
  const Scoring s = scoring({20, -20, -20, -20}, -16, -4);
  const auto gaps = sufficient_gaps(s);
  ASSERT_TRUE(gaps);
  EXPECT_LT(gaps->first, -16);
  EXPECT_LT(gaps->second, -4);
  Scoring advised = s;
  advised.open = gaps->first;
  advised.extend = gaps->second;
  EXPECT_FALSE(grows_with_length(advised));
  // Free extensions get a real extension cost.
  const auto free_extension = sufficient_gaps(scoring({5, -4, -3, -4}, -16, 0));
  ASSERT_TRUE(free_extension);
  EXPECT_LT(free_extension->second, 0);
}

TEST_F(LinearPhaseTest, NoGapsInRangeForHugeScores) {
  gv_max_abs_score = 104857;
  EXPECT_FALSE(sufficient_gaps(scoring({104857, -104857, -104857, -104857}, -16, -4)));
}

// The plain scan the advice stands for: every trial measured in full, one after the other.
std::optional<std::pair<int, int>> scanned_gaps(const Scoring& scoring) {
  const double open = std::max(-scoring.open, 1);
  const double extend = std::max(-scoring.extend, 1);
  for (double factor = 1.0;; factor *= 1.25) {
    Scoring trial = scoring;
    trial.open = -static_cast<int>(std::min<double>(std::ceil(open * factor), 100000));
    trial.extend = -static_cast<int>(std::min<double>(std::ceil(extend * factor), 100000));
    if (random_local_score(trial, 1200) <= 2 * random_local_score(trial, 300))
      return std::make_pair(trial.open, trial.extend);
    if (trial.open == -100000 && trial.extend == -100000) return std::nullopt;
  }
}

// The cached answers, the early stop and the end of the scan where no gap can pay give the
// answers of the plain scan, whether the advice exists or not.
TEST_F(LinearPhaseTest, AdviceEqualsThePlainScan) {
  struct Case {
    int costs[4];
    int open, extend;
  };
  const Case cases[] = {
      {{5, -1, -1, -1}, -16, -4}, {{5, -4, -3, -4}, -1, -1}, {{20, -20, -20, -20}, -16, -4},
      {{5, -4, -3, -4}, 0, 0},    {{5, -4, -3, -4}, -16, 0}, {{3, -1, -1, -1}, -3, -1},
      {{5, -4, -3, -4}, -4, -1},  {{2, -1, -2, -1}, -2, -1},
  };
  for (const Case& c : cases) {
    const Scoring s = scoring(c.costs, c.open, c.extend);
    for (int round = 0; round < 2; ++round)  // the second round is answered from the cache
      EXPECT_EQ(sufficient_gaps(s), scanned_gaps(s)) << "match " << c.costs[0] << ", gaps " << c.open;
  }
}

TEST_F(LinearPhaseTest, UngappedScoreIsTheScoreWithProhibitiveGaps) {
  const Scoring s = scoring({5, -4, -3, -4}, -100000, -100000);
  for (const int length : {300, 1200}) EXPECT_EQ(random_ungapped_score(s, length), random_local_score(s, length));
}

}  // namespace
}  // namespace vesk
