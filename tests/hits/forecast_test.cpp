// Cost forecast: the expected seed hits of the independent-letter model, exactly on small cases
// worked by hand, and close to the hits the work bound counts from a real index on random texts
// of even and skewed composition.
#include "hits/forecast.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hits/scan.hpp"
#include "hits/work_bound.hpp"
#include "run/config.hpp"
#include "seed/key_index.hpp"
#include "seed/seed_setup.hpp"
#include "support/test_support.hpp"

namespace vesk {
namespace {

TEST(ForecastTest, WorkedCases) {
  ForecastInput in;
  in.first_chunks = {1000, 3};  // the 3-letter chunk holds no window of span 4
  in.second_chunks = {2003};
  // "#-##": 997 * 2000 window pairs, agreement 1/4 at each of three positions, two strands.
  EXPECT_DOUBLE_EQ(forecast_seed_hits({"#-##"}, in), 2 * 997.0 * 2000.0 / 64);
  // A transition position agrees half of the time.
  EXPECT_DOUBLE_EQ(forecast_seed_hits({"#@"}, in), 2 * 1001.0 * 2002.0 / 8);
  in.reverse = false;
  EXPECT_DOUBLE_EQ(forecast_seed_hits({"#-##", "#@"}, in), 997.0 * 2000.0 / 64 + 1001.0 * 2002.0 / 8);
  in.self = true;
  EXPECT_DOUBLE_EQ(forecast_seed_hits({"#-##"}, in), 997.0 * 2000.0 / 128);
  // Only A and T in the first file, only A in the second: the forward strand agrees at A with
  // probability 1/2, the reverse strand (complemented) at T with probability 1/2 as well.
  ForecastInput skew;
  const double first[4] = {0.5, 0, 0, 0.5}, second[4] = {1, 0, 0, 0};
  std::copy(first, first + 4, skew.first_freq);
  std::copy(second, second + 4, skew.second_freq);
  skew.first_chunks = {100};
  skew.second_chunks = {100};
  EXPECT_DOUBLE_EQ(forecast_seed_hits({"##"}, skew), 2 * 99.0 * 99.0 / 4);
}

TEST(ForecastTest, WorkBoundLimits) {
  ForecastInput in;
  in.first_chunks = {4001};
  in.second_chunks = {1001};
  in.reverse = false;
  // "#": 1000 hits per scanned position, but the whole scan stays under a quarter of the floor.
  EXPECT_DOUBLE_EQ(forecast_seed_hits({"#"}, in), 4001.0 * 1001 / 4);
  // Ten times longer on both sides: 10^10 hits pass it, and the limit keeps them to 2^28 / 32.
  in.first_chunks = {4000001};
  in.second_chunks = {1000001};
  EXPECT_DOUBLE_EQ(forecast_seed_hits({"#"}, in), 1000.0 * 1000001 / 32);
  // 1.1 times past the cut point the model cannot tell whether the scan will be cut: the count
  // stays uncut and says so; well short of the point nothing is said.
  bool near_cut = false;
  in.first_chunks = {1100};
  EXPECT_DOUBLE_EQ(forecast_seed_hits({"#"}, in, &near_cut), 1100.0 * 1000001 / 4);
  EXPECT_TRUE(near_cut);
  in.first_chunks = {500};
  EXPECT_DOUBLE_EQ(forecast_seed_hits({"#"}, in, &near_cut), 500.0 * 1000001 / 4);
  EXPECT_FALSE(near_cut);
  in.first_chunks = {4000001};
  // "##": 1000000 hits per position, kept to the 100 occurrences asked for.
  in.max_occurrences = 100;
  EXPECT_DOUBLE_EQ(forecast_seed_hits({"##"}, in), 100.0 * 1000000);
}

std::string random_text(size_t n, double gc, unsigned seed) {
  std::mt19937 rng(seed);
  std::discrete_distribution<int> pick({(1 - gc) / 2, gc / 2, gc / 2, (1 - gc) / 2});
  std::string s(n, 'A');
  for (char& c : s) c = "ACGT"[pick(rng)];
  return s;
}

class ForecastAgainstIndex : public ::testing::TestWithParam<double> {
 protected:
  void SetUp() override { test::reset_globals(); }
};

// Hits the work bound counts for the chunk scan of `text` against the index of `query`.
long long counted_hits(const std::string& query, const std::string& text) {
  feature* f = test::lasting_feature();
  const std::vector<unsigned char> q = test::codes(query), t = test::codes(text);
  std::vector<scan_core::SeedIndex> seeds;
  for (int i = 0; i < gp_motif_count; ++i)
    seeds.push_back(scan_core::seed_index(i, CreateKeyList(q.data(), static_cast<int>(q.size()), i, f), f));
  const std::vector<work_bound::TextPiece> pieces{{t.data(), static_cast<int>(t.size()), 0}};
  const long long hits = work_bound::predict(seeds, f, scan_core::Variant::Chunks, pieces, 0).hits;
  for (auto& s : seeds) s.positions.release();
  return hits;
}

TEST_P(ForecastAgainstIndex, ForwardStrandWithinAFewPercent) {
  const double gc = GetParam();
  const std::vector<std::string> patterns{"###-#@-##", "##--#-#-##"};
  test::set_seeds(patterns);
  const std::string query = random_text(100000, gc, 11), text = random_text(150000, gc, 12);
  ForecastInput in;
  const double f[4] = {(1 - gc) / 2, gc / 2, gc / 2, (1 - gc) / 2};
  std::copy(f, f + 4, in.first_freq);
  std::copy(f, f + 4, in.second_freq);
  in.first_chunks = {100000};
  in.second_chunks = {150000};
  in.reverse = false;
  const double forecast = forecast_seed_hits(patterns, in);
  const long long counted = counted_hits(query, text);
  EXPECT_GT(counted, 100000);
  EXPECT_NEAR(forecast / static_cast<double>(counted), 1.0, 0.03) << forecast << " " << counted;
}

INSTANTIATE_TEST_SUITE_P(Composition, ForecastAgainstIndex, ::testing::Values(0.5, 0.35, 0.2));

}  // namespace
}  // namespace vesk
