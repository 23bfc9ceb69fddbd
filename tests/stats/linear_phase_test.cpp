// The check that tells scorings whose random local scores grow with length from those whose
// scores grow with its logarithm, and the gap costs it advises.
#include "stats/linear_phase.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vesk
