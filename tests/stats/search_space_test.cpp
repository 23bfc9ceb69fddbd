// The lengths behind E-values and thresholds: the whole first file or the selected chunk, and a
// fixed search space that gives every chunk the same product.
#include "stats/search_space.hpp"

#include <gtest/gtest.h>

#include "run/config.hpp"
#include "sequence/seqset.hpp"
#include "stats/karlin.hpp"
#include "support/test_support.hpp"

namespace vesk {
namespace {

class SearchSpaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_globals();
    gv_seqset[0].datasize = 68787;  // three chunks
    gv_seqset[0].nbchunks = 3;
    gv_seqset[0].chunksize = {22929, 22000, 23858};
    gv_seqset[1].datasize = 18803;
  }
  void TearDown() override {
    gv_seqset[0] = SeqSet{};
    gv_seqset[1] = SeqSet{};
    test::reset_globals();
  }
};

TEST_F(SearchSpaceTest, WholeFileOrSelectedChunk) {
  EXPECT_EQ(statistics_lengths(1).m, 68787.0);
  EXPECT_EQ(statistics_lengths(1).n, 18803);
  gp_selected_chunk = 2;
  EXPECT_EQ(statistics_lengths(1).m, 22000.0);
  EXPECT_EQ(run_search_space(), 68787.0 * 18803.0);
}

// A scanned file of more than 2^31 letters keeps its whole length in n and in the product.
TEST_F(SearchSpaceTest, SecondFilePastTwoToThe31Letters) {
  gv_seqset[1].datasize = 3'100'000'000LL;
  EXPECT_EQ(statistics_lengths(0).n, 3'100'000'000LL);
  EXPECT_EQ(run_search_space(), 68787.0 * 3.1e9);
  const double k = 0.162138, lam = 0.177582;
  EXPECT_DOUBLE_EQ(computeEvalue(k, lam, 68787, 3'100'000'000LL, 0), 68787.0 * 3.1e9 * k);
}

// A fixed space equal to the whole run's product reproduces the whole run's E-values and
// thresholds bit for bit in every chunk, with or without -S; any other value is the product.
TEST_F(SearchSpaceTest, FixedSpaceReplacesTheProductInEveryChunk) {
  const double k = 0.162138, lam = 0.177582;
  const double whole_evalue = computeEvalue(k, lam, 68787, 18803, 60);
  const int whole_threshold = computeMinScore(k, lam, 68787, 18803, 1e-5);
  gp_search_space = 68787.0 * 18803.0;
  for (int selected : {0, 1, 3}) {
    gp_selected_chunk = selected;
    for (int chunk : {0, 2}) {
      const auto [m, n] = statistics_lengths(chunk);
      EXPECT_EQ(m, 68787.0);
      EXPECT_EQ(computeEvalue(k, lam, m, n, 60), whole_evalue);
      EXPECT_EQ(computeMinScore(k, lam, m, n, 1e-5), whole_threshold);
    }
  }
  gp_search_space = 1e12;
  const auto [m, n] = statistics_lengths(2);
  EXPECT_DOUBLE_EQ(m * n, 1e12);
  EXPECT_DOUBLE_EQ(computeEvalue(k, lam, m, n, 0), 1e12 * k);
  EXPECT_EQ(run_search_space(), 1e12);
}

}  // namespace
}  // namespace vesk
