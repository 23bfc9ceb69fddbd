// Dots table: each chunk gets dots in proportion to its share of the first file, W in all.
#include <gtest/gtest.h>

#include <numeric>

#include "run/config.hpp"
#include "run/progress.hpp"
#include "support/test_support.hpp"

namespace vesk {
namespace {

struct DotsCase {
  int strand_mode;
  std::vector<int> sizes;
  std::vector<int> expected;
};

TEST(DotsTable, SharesFollowChunkSizes) {
  const DotsCase cases[] = {
      {2, {1, 1, 98}, {1, 0, 39}},
      {0, {1, 1, 98}, {1, 1, 78}},
      {1, {1, 1, 98}, {1, 1, 78}},
      {2, {1000}, {40}},
      {0, {5, 5, 5, 5}, {20, 20, 20, 20}},
      // Sizes whose products overflow 32 bits.
      {2, {2000000000, 2000000000}, {20, 20}},
  };
  for (const auto& c : cases) {
    test::reset_globals();
    gp_strand_mode = c.strand_mode;
    const auto dots_table = ComputeDotsTable(static_cast<int>(c.sizes.size()), c.sizes);
    EXPECT_EQ(dots_table, c.expected);
    EXPECT_EQ(std::accumulate(dots_table.begin(), dots_table.end(), 0), c.strand_mode == 2 ? 40 : 80);
  }
}

}  // namespace
}  // namespace vesk
