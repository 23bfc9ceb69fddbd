#include "align/band_lanes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "align/band_kernel.hpp"
#include "align/scoring_fixture.hpp"
#include "align/xdrop.hpp"
#include "run/config.hpp"

namespace vesk {
namespace {

// One band with its own letters.
struct Case {
  std::vector<unsigned char> q, t;
  int X;
};

class BandLanesTest : public ::testing::Test {
 protected:
  void SetUp() override { test::reset_scoring(6); }
  void TearDown() override { band_detail::kernel_choice = band_detail::KernelChoice::automatic; }

  // Runs the bands in lanes and each one through the portable kernel; every value taken in lanes
  // must be the portable kernel's. Returns how many bands ran in lanes.
  int compare(const std::vector<GapBand>& bands) {
    const int n = static_cast<int>(bands.size());
    std::vector<int> values(bands.size(), 0);
    std::unique_ptr<bool[]> done(new bool[bands.size() + 1]);
    alignment_Xdrop_lanes(bands.data(), n, values.data(), done.get());
    band_detail::kernel_choice = band_detail::KernelChoice::portable;
    int taken = 0;
    for (int i = 0; i < n; ++i) {
      const GapBand& b = bands[static_cast<size_t>(i)];
      if (!done[static_cast<size_t>(i)]) continue;
      ++taken;
      EXPECT_EQ(values[static_cast<size_t>(i)],
                alignment_Xdrop(b.query, b.p1, b.L1, b.text, b.p2, b.L2, b.X, work_.data()))
          << "band " << i << " of " << n << " rooms " << b.L1 << "," << b.L2 << " X " << b.X;
    }
    band_detail::kernel_choice = band_detail::KernelChoice::automatic;
    return taken;
  }
  static GapBand band_of(const Case& c) {
    return GapBand{c.q.data(), 0, static_cast<int>(c.q.size()), c.t.data(), 0, static_cast<int>(c.t.size()), c.X};
  }
  std::vector<int> work_ = std::vector<int>(kDpBufferSize);
};

// Random batches of 1 to 80 bands: homologous and unrelated letters, rooms up to 300 (equal and
// unequal, some past the widest band the lanes take), drops from 1 to past the narrow range,
// half-widths 0 to 20, random base scores and gap costs (now and then near the narrow limits,
// or with scores beyond a byte or beyond the assumed largest score, which leave the batch to
// the portable kernel), and now and then letters other than bases.
TEST_F(BandLanesTest, EveryLaneGivesThePortableKernelsValue) {
  if (!band_detail::vector_kernel_available()) GTEST_SKIP() << "no vector kernel on this processor";
  std::mt19937 rng(9091);
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  int taken = 0, total = 0;
  for (int round = 0; round < 3000; ++round) {
    gv_delta = pick(0, 20);
    const int scale = std::vector<int>{1, 1, 1, 3, 20, 200}[rng() % 6];
    const int largest = test::random_matrix(rng, scale);
    gv_max_abs_score = rng() % 8 == 0 ? std::min(largest / 2, 5) : largest;
    const bool steep = rng() % 4 == 0;
    gp_gap_open = steep ? -pick(3000, 4096) : -pick(0, 40) * (scale > 20 ? 20 : scale);
    gp_gap_extend = steep ? -pick(600, 1000) : -pick(0, 12) * (scale > 20 ? 20 : scale);
    std::vector<Case> cases(static_cast<size_t>(pick(1, 80)));
    for (Case& c : cases) {
      c.X = steep ? 16000 : std::vector<int>{1, 10, 25, 41, 225, 5000, 16000, 16001}[rng() % 8];
      const int L1 = pick(0, 300);
      const int L2 = rng() % 3 ? std::min(300, L1 + pick(0, 30)) : pick(0, 300);
      const bool swap = rng() % 2;
      c.q = test::random_bases(rng, swap ? L2 : L1);
      c.t = rng() % 4 ? test::mutate(rng, c.q, swap ? L1 : L2) : test::random_bases(rng, swap ? L1 : L2);
      if (rng() % 10 == 0)
        for (auto* seq : {&c.q, &c.t})
          for (unsigned char& x : *seq)
            if (rng() % 50 == 0) x = static_cast<unsigned char>(rng() % 32);
    }
    std::vector<GapBand> bands;
    for (const Case& c : cases) bands.push_back(band_of(c));
    SCOPED_TRACE(testing::Message() << "round " << round << " delta " << gv_delta << " scale " << scale
                                    << " gaps " << gp_gap_open << "/" << gp_gap_extend);
    taken += compare(bands);
    total += static_cast<int>(bands.size());
    if (HasFailure()) return;
  }
  EXPECT_GT(taken, total / 4);  // the lanes really ran
}

// Bands at the edges of what the lanes take, batched with ordinary ones so that they share
// groups: an empty room and bands too long, too wide, with overlapping letters or with a letter
// other than a base are left to the portable kernel; one letter each, one row, a drop that ends
// the band at its first row, a band that dies later, an end cell cut off, and the longest rows
// (at the steepest costs too) run in lanes.
TEST_F(BandLanesTest, EdgeCasesOfTheLanes) {
  if (!band_detail::vector_kernel_available()) GTEST_SKIP() << "no vector kernel on this processor";
  std::mt19937 rng(5);
  const auto bases = [&](int n) { return test::random_bases(rng, n); };
  const auto same = [](int n, unsigned char c) { return std::vector<unsigned char>(static_cast<size_t>(n), c); };
  const std::vector<unsigned char> long_q = bases(1024);
  std::vector<unsigned char> half_off = same(40, 0);
  std::fill(half_off.begin() + 20, half_off.end(), 1);
  std::vector<unsigned char> with_n = bases(50);
  with_n[20] = 6;
  struct Edge {
    const char* what;
    Case c;
    bool in_lanes;
  };
  std::vector<Edge> edges = {
      {"empty room", {{}, bases(5), 25}, false},
      {"one letter each", {same(1, 0), same(1, 0), 25}, true},
      {"one letter each, mismatched", {same(1, 0), same(1, 1), 1}, true},
      {"one row", {bases(1), bases(6), 25}, true},
      {"dies at the first row", {same(30, 0), same(31, 1), 1}, true},
      {"dies later", {same(40, 0), same(40, 1), 25}, true},
      {"end cell cut off", {same(20, 0), half_off, 12}, true},
      {"longest rows", {long_q, test::mutate(rng, long_q, 1030), 16000}, true},
      {"too wide", {test::mutate(rng, long_q, 40), long_q, 10}, false},
      {"too long", {bases(1025), bases(1025), 25}, false},
      {"other letter", {with_n, bases(50), 25}, false},
  };
  for (int i = 0; i < 10; ++i) edges.push_back({"ordinary", {bases(60), bases(64), 25}, true});
  for (const bool steep : {false, true}) {
    SCOPED_TRACE(steep ? "steep costs" : "default costs");
    gp_gap_open = steep ? -4096 : -16;
    gp_gap_extend = steep ? -1000 : -4;
    std::vector<GapBand> bands;
    for (const Edge& e : edges) bands.push_back(band_of(e.c));
    bands.push_back(GapBand{long_q.data(), 0, 30, long_q.data(), 10, 30, 25});  // one buffer, overlapping
    std::vector<int> values(bands.size());
    std::unique_ptr<bool[]> done(new bool[bands.size()]);
    alignment_Xdrop_lanes(bands.data(), static_cast<int>(bands.size()), values.data(), done.get());
    for (size_t i = 0; i < edges.size(); ++i) EXPECT_EQ(done[i], edges[i].in_lanes) << edges[i].what;
    EXPECT_FALSE(done[edges.size()]) << "overlapping letters";
    compare(bands);
  }
}

}  // namespace
}  // namespace vesk
