// Lambda and K of the score distribution, E-values, bit scores, thresholds and codon-position
// probabilities.
#include "stats/karlin.hpp"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>

#include "run/config.hpp"
#include "sequence/matrix.hpp"
#include "support/test_support.hpp"

namespace vesk {
namespace {

class KarlinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_globals();
    uniform();
  }
  void TearDown() override { test::reset_globals(); }
  static void uniform() {
    for (double& p : gv_pair_prob) p = 1.0 / 16;
  }
  static void costs(int match, int transversion, int transition) {
    gp_costs[0] = match;
    gp_costs[1] = transversion;
    gp_costs[2] = transition;
    fill_matrix_from_costs();
  }
  // Scores one pair of letters `s` and every other pair of the 4 x 4 block `rest`.
  static void block(int s, int rest) {
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b) gv_matrix[a][b] = rest;
    gv_matrix[0][0] = s;
  }
};

TEST_F(KarlinTest, DefaultScoresUniformComposition) {
  const double lam = computeLambda();
  EXPECT_NEAR(lam, 0.177582, 1e-6);
  EXPECT_NEAR(computeK(lam), 0.162138, 1e-6);
}

TEST_F(KarlinTest, MatchOneTransitionMinusTwoTransversionMinusThree) {
  costs(1, -3, -2);
  const double lam = computeLambda();
  EXPECT_NEAR(lam, 1.36112, 1e-5);
  EXPECT_NEAR(computeK(lam), 0.68191, 1e-5);
}

// The root of sum p e^(lambda s) = 1 for a skewed composition: the equation holds at the result.
TEST_F(KarlinTest, LambdaSolvesTheEquationForSkewedComposition) {
  const double f[4] = {0.4, 0.1, 0.1, 0.4};
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) gv_pair_prob[4 * a + b] = f[a] * f[b];
  const double lam = computeLambda();
  double sum = 0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) sum += gv_pair_prob[4 * a + b] * std::exp(lam * gv_matrix[a][b]);
  EXPECT_NEAR(sum, 1.0, 1e-8);
  EXPECT_GT(lam, 0.0);
}

// A rare high score puts the root above 1, which needs the doubling bracket.
TEST_F(KarlinTest, LambdaAboveOne) {
  for (double& p : gv_pair_prob) p = 0;
  gv_pair_prob[0] = 1e-6;   // A/A scores 1
  gv_pair_prob[1] = 1 - 1e-6;  // A/C scores -1
  block(1, -1);
  const double lam = computeLambda();
  EXPECT_NEAR(lam, std::log((1 - 1e-6) / 1e-6), 1e-8);
  EXPECT_GT(lam, 8.0);
}

TEST_F(KarlinTest, NonNegativeExpectedScoreIsAnError) {
  for (double& p : gv_pair_prob) p = 0;
  gv_pair_prob[0] = 1.0;
  EXPECT_EXIT(computeLambda(), ::testing::ExitedWithCode(1),
              "^\\* Error : \"Lambda value cannot be computed : a common reason is a strong AT/GC sequence bias, "
              "so please fix it with the \\\\'-L\\\\' option, or change the scoring system with the \\\\'-C\\\\' "
              "parameter\" \n$");
}

// Sequences sharing no letter: no positive score can occur, so the equation has no positive root.
TEST_F(KarlinTest, NoPositiveRootIsAnErrorNotALoop) {
  for (double& p : gv_pair_prob) p = 0;
  gv_pair_prob[4 * 0 + 1] = 1.0;  // every pair is A/C
  EXPECT_EXIT(computeLambda(), ::testing::ExitedWithCode(1),
              "Lambda value cannot be computed : no pair of letters with a positive score occurs");
}

TEST_F(KarlinTest, ScoreRangeLimitOfK) {
  block(209714 - 209714 / 2, -(209714 / 2));  // hi - lo = 209714: n = 4194301
  for (double& p : gv_pair_prob) p = 0;
  gv_pair_prob[0] = 0.01;
  gv_pair_prob[1] = 0.99;
  const double lam = computeLambda();
  const double k = computeK(lam);
  EXPECT_TRUE(std::isfinite(k));
  EXPECT_GT(k, 0.0);
  block(209715 - 209715 / 2, -(209715 / 2));
  EXPECT_EXIT(computeK(lam), ::testing::ExitedWithCode(1),
              "^\\* Error : \"compute K is not possible, because the scores given \\(-C parameter\\) are too large\" \n$");
}

TEST_F(KarlinTest, KExponentTooLarge) {
  EXPECT_EXIT(computeK(-10.0), ::testing::ExitedWithCode(1), "^\\* Error : \"compute K,  exponent is too large\" \n$");
}

TEST_F(KarlinTest, EvalueBitscoreAndMinScore) {
  const double k = 0.162138, lam = 0.177582;
  EXPECT_EQ(computeMinScore(k, lam, 1000, 1000, 10.0), 54);
  EXPECT_GE(computeEvalue(k, lam, 1000, 1000, 54), 10.0);
  EXPECT_LT(computeEvalue(k, lam, 1000, 1000, 55), 10.0);
  // Products of lengths are formed in double: no int overflow for large sequences.
  EXPECT_DOUBLE_EQ(computeEvalue(k, lam, 2000000000, 2000000000, 0), 4e18 * k);
  EXPECT_DOUBLE_EQ(computeBitscore(k, lam, 0), -std::log(k) / std::log(2.0));
  EXPECT_GT(computeBitscore(k, lam, 0), 0.0);
  EXPECT_NEAR(computeBitscore(k, lam, 100), (100 * lam - std::log(k)) / std::log(2.0), 1e-12);
}

TEST_F(KarlinTest, MinScoreOutsideIntRangeIsHeldAtTheLimit) {
  EXPECT_EQ(computeMinScore(0.16, 0.18, 0, 1000, 10.0), INT_MIN);
  EXPECT_EQ(computeMinScore(0.16, 1e-9, 1000, 1000, 1e-100), INT_MAX);
}

TEST_F(KarlinTest, TripletProbability) {
  EXPECT_EQ(computeTripletProbability(0, 0, 0), 1.0);
  EXPECT_DOUBLE_EQ(computeTripletProbability(1, 0, 0), 1.0 / 3);
  EXPECT_DOUBLE_EQ(computeTripletProbability(0, 0, 1), 1.0 / 3);
  EXPECT_DOUBLE_EQ(computeTripletProbability(1, 1, 1), 6.0 / 27);
  EXPECT_DOUBLE_EQ(computeTripletProbability(2, 0, 0), 1.0 / 9);
  EXPECT_DOUBLE_EQ(computeTripletProbability(2, 1, 0), 3.0 / 27);
}

// Many mutations: d!/3^d overflows a double, yet the probability must stay a number in [0, 1].
TEST_F(KarlinTest, TripletProbabilityOfManyMutations) {
  const auto multinomial = [](int a, int b, int c) {
    const int d = a + b + c;
    return std::exp(std::lgamma(d + 1.0) - std::lgamma(a + 1.0) - std::lgamma(b + 1.0) - std::lgamma(c + 1.0) -
                    d * std::log(3.0));
  };
  for (const auto& q : {std::array<int, 3>{67, 67, 66}, {67, 67, 67}, {300, 300, 300}, {1000, 10, 5}, {4000, 3000, 3000}}) {
    const double p = computeTripletProbability(q[0], q[1], q[2]);
    EXPECT_TRUE(std::isfinite(p));
    EXPECT_GE(p, 0.0);
    EXPECT_LE(p, 1.0);
    EXPECT_NEAR(p, multinomial(q[0], q[1], q[2]), 1e-9 * multinomial(q[0], q[1], q[2]) + 1e-300);
  }
}

}  // namespace
}  // namespace vesk
