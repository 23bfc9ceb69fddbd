#include "align/xdrop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "align/band_kernel.hpp"
#include "align/jump_kernel.hpp"
#include "align/scoring.hpp"
#include "align/scoring_fixture.hpp"
#include "run/config.hpp"
#include "records/feature.hpp"

namespace vesk {
namespace {

using test::encode;

struct FeatureDeleter {
  void operator()(feature* f) const {
    delete[] f->buffer01;
    delete f;
  }
};
using FeaturePtr = std::unique_ptr<feature, FeatureDeleter>;

// A feature with only the dynamic-programming buffer the banded forms use.
FeaturePtr dp_feature() {
  FeaturePtr f(new feature());
  initialise_aligment(kDpBufferSize, f.get());
  return f;
}

struct Extension {
  int best = 0;
  int pos1 = 0;
  int pos2 = 0;
};

class XdropTest : public ::testing::Test {
 protected:
  void SetUp() override { test::reset_scoring(2); }
  void TearDown() override {
    band_detail::kernel_choice = band_detail::KernelChoice::automatic;
    jump_detail::jump_choice = jump_detail::JumpChoice::automatic;
  }
  FeaturePtr f_ = dp_feature();
};

const std::string kQuery = "ACGTACGTACGT";
const std::string kText = "ACGTAACGTACGT";  // an extra A after the fifth letter

TEST_F(XdropTest, WorkedExamplesHoldForDeltaTwoAndZero) {
  const auto q = encode(kQuery);
  const auto t = encode(kText);
  for (int delta : {2, 0}) {
    SCOPED_TRACE(delta);
    gv_delta = delta;

    Extension r;
    right_alignment_Xdrop(q.data(), 0, 12, t.data(), 0, 13, 25, &r.best, &r.pos1, &r.pos2, f_->buffer01);
    EXPECT_EQ(r.best, 44);
    EXPECT_EQ(r.pos1, 12);
    EXPECT_EQ(r.pos2, 13);

    Extension l{0, 12, 13};
    left_alignment_Xdrop(q.data(), 12, 12, t.data(), 13, 13, 25, &l.best, &l.pos1, &l.pos2, f_->buffer01);
    EXPECT_EQ(l.best, 44);
    EXPECT_EQ(l.pos1, 0);
    EXPECT_EQ(l.pos2, 0);

    EXPECT_EQ(alignment_Xdrop(q.data(), 0, 12, t.data(), 0, 13, 25, f_->buffer01), 44);
  }
}

TEST_F(XdropTest, GapAlignmentOfEmptyStretches) {
  const auto t = encode("ACG");
  EXPECT_EQ(alignment_Xdrop(t.data(), 0, 0, t.data(), 0, 3, 25, f_->buffer01), -24);
  EXPECT_EQ(alignment_Xdrop(t.data(), 0, 3, t.data(), 0, 0, 25, f_->buffer01), -24);
  EXPECT_EQ(alignment_Xdrop(t.data(), 0, 0, t.data(), 0, 0, 25, f_->buffer01), 0);
}

TEST_F(XdropTest, GapAlignmentOfOneLetterEachIsItsPairScore) {
  const auto a = encode("A");
  const auto c = encode("C");
  const auto g = encode("G");
  EXPECT_EQ(alignment_Xdrop(a.data(), 0, 1, a.data() + 0, 0, 1, 25, f_->buffer01), NEG);  // same letter
  const auto a2 = encode("A");
  EXPECT_EQ(alignment_Xdrop(a.data(), 0, 1, a2.data(), 0, 1, 25, f_->buffer01), 5);
  EXPECT_EQ(alignment_Xdrop(a.data(), 0, 1, c.data(), 0, 1, 25, f_->buffer01), -4);
  EXPECT_EQ(alignment_Xdrop(a.data(), 0, 1, g.data(), 0, 1, 25, f_->buffer01), -3);
}

TEST_F(XdropTest, GapAlignmentReturnsMinusXWhenTheBandDies) {
  const auto q = encode("AAAAAAAAAA");
  const auto t = encode("CCCCCCCCCC");
  EXPECT_EQ(alignment_Xdrop(q.data(), 0, 10, t.data(), 0, 10, 10, f_->buffer01), -10);
}

TEST_F(XdropTest, ExtensionKeepsWhatItFoundBeforeTheBandDies) {
  const auto q = encode("ACGTTGCAAC" "AAAAAAAAAAAAAAAAAAAA");
  const auto t = encode("ACGTTGCAAC" "CCCCCCCCCCCCCCCCCCCC");
  Extension r;
  right_alignment_Xdrop(q.data(), 0, 30, t.data(), 0, 30, 25, &r.best, &r.pos1, &r.pos2, f_->buffer01);
  EXPECT_EQ(r.best, 50);
  EXPECT_EQ(r.pos1, 10);
  EXPECT_EQ(r.pos2, 10);
}

TEST_F(XdropTest, ExtensionsOnlyReplaceAStrictlyBetterBest) {
  const auto q = encode(kQuery);
  const auto t = encode(kText);
  Extension r{44, 7, 8};  // a caller-provided best that nothing beats
  right_alignment_Xdrop(q.data(), 0, 12, t.data(), 0, 13, 25, &r.best, &r.pos1, &r.pos2, f_->buffer01);
  EXPECT_EQ(r.best, 44);
  EXPECT_EQ(r.pos1, 7);
  EXPECT_EQ(r.pos2, 8);
}

TEST_F(XdropTest, RightJumpWalksTheStartDiagonalToItsEnd) {
  const auto q = encode(kQuery);
  const auto t = encode(kText);
  Extension r;
  right_alignment_jump(q.data(), 0, 12, t.data(), 0, 13, 25, &r.best, &r.pos1, &r.pos2);
  EXPECT_EQ(r.best, 25);
  EXPECT_EQ(r.pos1, 5);
  EXPECT_EQ(r.pos2, 5);

  // Leftwards from the ends: eight matches, then the diagonal runs out of its L - 1 steps.
  Extension l{0, 12, 13};
  left_alignment_jump(q.data(), 12, 12, t.data(), 13, 13, 25, &l.best, &l.pos1, &l.pos2, 13);
  EXPECT_EQ(l.best, 40);
  EXPECT_EQ(l.pos1, 4);
  EXPECT_EQ(l.pos2, 5);
}

TEST_F(XdropTest, SmallRoomsLeaveExtensionsUnchanged) {
  const auto q = encode(kQuery);
  const auto t = encode(kText);
  struct Rooms {
    int L1, L2;
  };
  for (Rooms rooms : {Rooms{2, 13}, Rooms{12, 2}, Rooms{1, 1}, Rooms{0, 0}}) {
    SCOPED_TRACE(testing::Message() << rooms.L1 << "," << rooms.L2);
    Extension r{0, 3, 3};
    right_alignment_jump(q.data(), 0, rooms.L1, t.data(), 0, rooms.L2, 25, &r.best, &r.pos1, &r.pos2);
    EXPECT_EQ(r.best, 0);
    EXPECT_EQ(r.pos1, 3);
    Extension l{0, 12, 13};
    left_alignment_jump(q.data(), 12, rooms.L1, t.data(), 13, rooms.L2, 25, &l.best, &l.pos1, &l.pos2, 13);
    EXPECT_EQ(l.best, 0);
    EXPECT_EQ(l.pos1, 12);
  }
  for (Rooms rooms : {Rooms{0, 13}, Rooms{12, 0}}) {
    Extension r{0, 3, 3};
    right_alignment_Xdrop(q.data(), 0, rooms.L1, t.data(), 0, rooms.L2, 25, &r.best, &r.pos1, &r.pos2, f_->buffer01);
    EXPECT_EQ(r.best, 0);
    EXPECT_EQ(r.pos2, 3);
    Extension l{0, 12, 13};
    left_alignment_Xdrop(q.data(), 12, rooms.L1, t.data(), 13, rooms.L2, 25, &l.best, &l.pos1, &l.pos2, f_->buffer01);
    EXPECT_EQ(l.best, 0);
    EXPECT_EQ(l.pos2, 13);
  }
}

TEST_F(XdropTest, SelfComparisonFromTheSameLetter) {
  std::string period4, period2;
  for (int i = 0; i < 10; ++i) period4 += "ACGT";
  for (int i = 0; i < 20; ++i) period2 += "AC";

  // Every cell of the start diagonal pairs a letter with itself, and every other diagonal of the
  // band (shifts up to 3) pairs different letters.
  const auto s4 = encode(period4);
  Extension r{0, 4, 4};
  right_alignment_Xdrop(s4.data(), 4, 20, s4.data(), 4, 20, 25, &r.best, &r.pos1, &r.pos2, f_->buffer01);
  EXPECT_EQ(r.best, 0);
  EXPECT_EQ(r.pos1, 4);
  Extension l{0, 30, 30};
  left_alignment_Xdrop(s4.data(), 30, 20, s4.data(), 30, 20, 25, &l.best, &l.pos1, &l.pos2, f_->buffer01);
  EXPECT_EQ(l.best, 0);
  EXPECT_EQ(l.pos1, 30);

  // The jump leaves the start diagonal at once; shift 2 (period of the repeat) matches all the
  // way: open + 2 extensions, then 18 matches.
  const auto s = encode(period2);
  Extension j{0, 4, 4};
  right_alignment_jump(s.data(), 4, 20, s.data(), 4, 20, 25, &j.best, &j.pos1, &j.pos2);
  EXPECT_EQ(j.best, -16 - 8 + 18 * 5);
  EXPECT_EQ(j.pos1, 22);
  EXPECT_EQ(j.pos2, 24);

  // The same leftwards, and with the text two letters on in the same array: the start diagonal
  // then pairs equal letters at different addresses, and shift 2 is the one that meets itself.
  Extension k{0, 36, 36};
  left_alignment_jump(s.data(), 36, 20, s.data(), 36, 20, 25, &k.best, &k.pos1, &k.pos2, 40);
  Extension m{0, 36, 38};
  left_alignment_jump(s.data(), 36, 20, s.data(), 38, 20, 25, &m.best, &m.pos1, &m.pos2, 40);
  EXPECT_EQ(std::vector<int>({k.best, k.pos1, k.pos2, m.best, m.pos1, m.pos2}),
            std::vector<int>({-16 - 8 + 17 * 5, 19, 17, 17 * 5, 19, 21}));
}

TEST_F(XdropTest, JumpsNeverReadOutsideTheirSequences) {
  // Exact-size buffers: the address sanitizer reports any read outside them. The start
  // diagonal dies after seven mismatches, so every shifted diagonal is tried, including those
  // whose first steps lie before position 0 (right) or past the text end (left).
  const std::vector<unsigned char> q = encode(std::string(40, 'A'));
  const std::vector<unsigned char> t = encode(std::string(40, 'C'));
  Extension r;
  right_alignment_jump(q.data(), 0, 40, t.data(), 0, 40, 25, &r.best, &r.pos1, &r.pos2);
  EXPECT_EQ(r.best, 0);
  Extension l{0, 40, 40};
  left_alignment_jump(q.data(), 40, 40, t.data(), 40, 40, 25, &l.best, &l.pos1, &l.pos2, 40);
  EXPECT_EQ(l.best, 0);
  Extension u{0, 40, 40};
  left_alignment_jump(q.data(), 40, 40, t.data(), 40, 40, 25, &u.best, &u.pos1, &u.pos2);
  EXPECT_EQ(u.best, 0);
}

TEST_F(XdropTest, BandsWiderThanTheBufferAreRefused) {
  gv_delta = 2;
  const int widest_gap = kMaxBandWidth - (2 * 2 + 3);  // |L1 - L2| that still fits
  const std::vector<unsigned char> q = encode("A");
  const std::vector<unsigned char> t(static_cast<size_t>(widest_gap) + 2, 0);  // all A
  const int X = 100000000;
  // Fits exactly: one match and a gap of widest_gap columns.
  EXPECT_EQ(alignment_Xdrop(q.data(), 0, 1, t.data(), 0, widest_gap + 1, X, f_->buffer01),
            5 - 16 - 4 * (widest_gap - 1));
  // One column more would need a wider band than buffer01 holds.
  EXPECT_EQ(alignment_Xdrop(q.data(), 0, 1, t.data(), 0, widest_gap + 2, X, f_->buffer01), -X);
}

// ---- Comparison with a plain full-matrix affine dynamic programming ----

constexpr long long kInf = static_cast<long long>(INT_MIN) * 4;

struct OracleResult {
  long long score;
  int x1, x2;
};

// Full-matrix affine DP (separate gap states for the two directions) over letters given in
// reading order, with the scores of `sc` only, restricted to the band of offsets the banded forms
// hold. Extension mode: the best match cell in the visiting order rows-then-band-positions (ties
// keep the first). Global mode: the best score ending at (L1, L2).
OracleResult oracle(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b,
                    const Scoring& sc, bool global) {
  const int L1 = static_cast<int>(a.size()), L2 = static_cast<int>(b.size());
  const int G = sc.gap_open, E = sc.gap_extend, delta = sc.delta;
  const bool s_is_query = L1 < L2;
  const int LS = std::min(L1, L2), LT = std::max(L1, L2);
  const int lo = -(delta + 1), hi = (global ? LT - LS : 0) + delta + 1;
  auto in_band = [&](int x1, int x2) {
    const int o = s_is_query ? x2 - x1 : x1 - x2;
    return o >= lo && o <= hi;
  };
  std::vector<std::vector<long long>> H(L1 + 1, std::vector<long long>(L2 + 1, kInf));
  auto Eq = H, Ft = H;  // gap consuming a query letter / a text letter
  H[0][0] = 0;
  for (int x1 = 0; x1 <= L1; ++x1) {
    for (int x2 = 0; x2 <= L2; ++x2) {
      if ((x1 == 0 && x2 == 0) || !in_band(x1, x2)) continue;
      if (x1 > 0 && x2 > 0) {
        const long long from = std::max({H[x1 - 1][x2 - 1], Eq[x1 - 1][x2 - 1], Ft[x1 - 1][x2 - 1]});
        if (from > kInf) H[x1][x2] = from + sc.pair(a[x1 - 1], b[x2 - 1]);
      }
      if (x1 > 0) Eq[x1][x2] = std::max(Eq[x1 - 1][x2] + E, H[x1 - 1][x2] + G);
      if (x2 > 0) Ft[x1][x2] = std::max(Ft[x1][x2 - 1] + E, H[x1][x2 - 1] + G);
      Eq[x1][x2] = std::max(Eq[x1][x2], kInf);
      Ft[x1][x2] = std::max(Ft[x1][x2], kInf);
    }
  }
  if (global) return {std::max({H[L1][L2], Eq[L1][L2], Ft[L1][L2]}), L1, L2};
  OracleResult best{0, 0, 0};
  const int b0 = delta + 1, W = 2 * delta + 3;
  for (int j = 1; j <= LS; ++j) {
    for (int bp = 0; bp < W; ++bp) {
      const int xS = bp < b0 ? j + (b0 - bp) : j;
      const int xT = bp < b0 ? j : j + (bp - b0);
      if (xS > LS || xT > LT) continue;
      const int x1 = s_is_query ? xS : xT, x2 = s_is_query ? xT : xS;
      if (H[x1][x2] > best.score) best = {H[x1][x2], x1, x2};
    }
  }
  return best;
}

TEST_F(XdropTest, BandedFormsAgreeWithFullMatrixDpWhenTheDropCannotBite) {
  const int X = 100000000;
  for (const bool scalar : {true, false}) {
    band_detail::kernel_choice = scalar ? band_detail::KernelChoice::portable : band_detail::KernelChoice::vector;
    std::mt19937 rng(12345);
    for (int round = 0; round < 600; ++round) {
      const int delta = static_cast<int>(rng() % 5);
      gv_delta = delta;
      const int L1 = static_cast<int>(rng() % 31);
      const int L2 = static_cast<int>(rng() % 31);
      const auto q = test::random_bases(rng, L1);
      const auto t = test::mutate(rng, q, L2);
      SCOPED_TRACE(testing::Message() << (scalar ? "portable" : "vector") << " kernel, round " << round << " delta "
                                      << delta << " rooms " << L1 << "," << L2);

      // Rightwards from the starts of the buffers.
      const Scoring sc = run_scoring();
      const OracleResult right = oracle(q, t, sc, false);
      Extension r;
      right_alignment_Xdrop(q.data(), 0, L1, t.data(), 0, L2, X, &r.best, &r.pos1, &r.pos2, f_->buffer01);
      EXPECT_EQ(r.best, right.score);
      if (right.score > 0) {
        EXPECT_EQ(r.pos1, right.x1);
        EXPECT_EQ(r.pos2, right.x2);
      }

      // Leftwards from the ends: the oracle reads the reversed letters.
      const std::vector<unsigned char> qr(q.rbegin(), q.rend()), tr(t.rbegin(), t.rend());
      const OracleResult left = oracle(qr, tr, sc, false);
      Extension l{0, L1, L2};
      left_alignment_Xdrop(q.data(), L1, L1, t.data(), L2, L2, X, &l.best, &l.pos1, &l.pos2, f_->buffer01);
      EXPECT_EQ(l.best, left.score);
      if (left.score > 0) {
        EXPECT_EQ(l.pos1, L1 - left.x1);
        EXPECT_EQ(l.pos2, L2 - left.x2);
      }

      const long long global = oracle(q, t, sc, true).score;
      EXPECT_EQ(alignment_Xdrop(q.data(), 0, L1, t.data(), 0, L2, X, f_->buffer01), global);
    }
  }
}

// The vectorised kernel against the portable one on random bands: any letter code, rooms of
// 0 to 300 letters (equal and unequal), any band half-width, random scores (some far larger than
// the defaults, which drives unreachable cells towards the NEG floor), gap costs, drops and
// starting bests, in both directions and all three forms. Every result must be identical.
TEST_F(XdropTest, VectorKernelMatchesThePortableKernel) {
  if (!band_detail::vector_kernel_available()) GTEST_SKIP() << "no vector kernel on this processor";
  std::mt19937 rng(2024);
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  for (int round = 0; round < 4000; ++round) {
    gv_delta = pick(0, 16);
    const int scale = std::vector<int>{1, 1, 3, 40, 5000}[rng() % 5];
    for (int a = 0; a < 32; ++a)
      for (int b = 0; b < 32; ++b) gv_matrix[a][b] = a % 16 == b % 16 && rng() % 4 != 0 ? pick(1, 7) * scale : pick(-7, 2) * scale;
    gp_gap_open = -pick(0, 40) * scale;
    gp_gap_extend = -pick(0, 12) * scale;
    const int X = rng() % 5 == 0 ? 100000000 : std::vector<int>{1, 10, 25, 225}[rng() % 4] * (scale > 3 ? scale : 1);

    const int L1 = pick(0, 300);
    const int L2 = rng() % 2 ? pick(0, 300) : std::min(300, L1 + pick(0, 30));
    std::vector<unsigned char> q = test::random_bases(rng, L1);
    std::vector<unsigned char> t = test::mutate(rng, q, L2);
    for (auto* seq : {&q, &t})
      for (unsigned char& c : *seq)
        if (rng() % 8 == 0) c = static_cast<unsigned char>(rng() % 32);
    const int start_best = pick(0, 20) * scale;
    SCOPED_TRACE(testing::Message() << "round " << round << " delta " << gv_delta << " rooms " << L1 << "," << L2
                                    << " scale " << scale << " gaps " << gp_gap_open << "/" << gp_gap_extend
                                    << " X " << X);

    auto run = [&](bool scalar) {
      band_detail::kernel_choice = scalar ? band_detail::KernelChoice::portable : band_detail::KernelChoice::vector;
      Extension r{start_best, -1, -1}, l{start_best, -1, -1};
      right_alignment_Xdrop(q.data(), 0, L1, t.data(), 0, L2, X, &r.best, &r.pos1, &r.pos2, f_->buffer01);
      left_alignment_Xdrop(q.data(), L1, L1, t.data(), L2, L2, X, &l.best, &l.pos1, &l.pos2, f_->buffer01);
      const int g = alignment_Xdrop(q.data(), 0, L1, t.data(), 0, L2, X, f_->buffer01);
      const int g_swapped = alignment_Xdrop(t.data(), 0, L2, q.data(), 0, L1, X, f_->buffer01);
      return std::vector<int>{r.best, r.pos1, r.pos2, l.best, l.pos1, l.pos2, g, g_swapped};
    };
    ASSERT_EQ(run(false), run(true));
  }
}

// The gap form in sixteen-bit cells against the 32-bit cells and the portable kernel, around the
// limits of the narrow cells: long rooms (the rise of a clamped value over the band), large and
// very negative scores (which clamp unreachable cells), drops near the narrow range, half-widths
// that need one to three vectors, and a largest score that understates the matrix (the run must
// notice and hand the band on). Every value must be identical.
TEST_F(XdropTest, NarrowCellsGiveTheGapScoresOfTheWideCells) {
  if (!band_detail::vector_kernel_available()) GTEST_SKIP() << "no vector kernel on this processor";
  std::mt19937 rng(4049);
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  for (int round = 0; round < 5000; ++round) {
    gv_delta = pick(0, 18);
    const int scale = std::vector<int>{1, 1, 1, 3, 40, 300, 5000}[rng() % 7];
    const int largest = test::random_matrix(rng, scale);
    gv_max_abs_score = rng() % 6 == 0 ? std::min(largest / 2, 5) : largest;
    // Now and then gap costs near the limits with the widest drop allowed: cells far from the
    // live ones then sink to the sixteen-bit floor.
    const bool steep = rng() % 4 == 0;
    gp_gap_open = steep ? -pick(3000, 4096) : -pick(0, 40) * (scale > 40 ? 40 : scale);
    gp_gap_extend = steep ? -pick(600, 1000) : -pick(0, 12) * (scale > 40 ? 40 : scale);
    const int X = steep ? 16000 : std::vector<int>{1, 10, 25, 225, 5000, 15999, 16000, 100000000}[rng() % 8];
    const int longest = rng() % 4 == 0 ? 2400 : 300;
    const int L1 = pick(0, longest);
    const int L2 = rng() % 2 ? pick(0, longest) : std::min(longest, L1 + pick(0, 20));
    std::vector<unsigned char> q = test::random_bases(rng, L1);
    std::vector<unsigned char> t = test::mutate(rng, q, L2);
    for (auto* seq : {&q, &t})
      for (unsigned char& c : *seq)
        if (rng() % 10 == 0) c = static_cast<unsigned char>(rng() % 32);
    SCOPED_TRACE(testing::Message() << "round " << round << " delta " << gv_delta << " rooms " << L1 << "," << L2
                                    << " scale " << scale << " largest " << largest << " assumed "
                                    << gv_max_abs_score << " gaps " << gp_gap_open << "/" << gp_gap_extend
                                    << " X " << X);
    auto run = [&](band_detail::KernelChoice kernel, bool narrow) {
      band_detail::kernel_choice = kernel;
      band_detail::narrow_cells = narrow;
      const int g = alignment_Xdrop(q.data(), 0, L1, t.data(), 0, L2, X, f_->buffer01);
      const int g_swapped = alignment_Xdrop(t.data(), 0, L2, q.data(), 0, L1, X, f_->buffer01);
      band_detail::narrow_cells = true;
      return std::vector<int>{g, g_swapped};
    };
    const std::vector<int> portable = run(band_detail::KernelChoice::portable, true);
    ASSERT_EQ(run(band_detail::KernelChoice::vector, false), portable);
    ASSERT_EQ(run(band_detail::KernelChoice::vector, true), portable);
  }
}

// The block walk of the jump extensions against the step-by-step walk: homologous and random
// pairs with mostly A/C/G/T codes (any code now and then, which sends a block to the steps),
// rooms of 0 to 200 letters, any half-width, scores from small to beyond 8 bits, drops from 1 to
// beyond 16 bits, starting bests, and text positions whose shifted diagonals start outside the
// text. Every best and end must be identical.
TEST_F(XdropTest, JumpBlockWalkMatchesTheStepWalk) {
  std::mt19937 rng(77);
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  for (int round = 0; round < 6000; ++round) {
    gv_delta = pick(0, 12);
    const int scale = std::vector<int>{1, 1, 1, 3, 20, 40}[rng() % 6];
    for (int a = 0; a < 32; ++a)
      for (int b = 0; b < 32; ++b) gv_matrix[a][b] = a % 16 == b % 16 ? pick(1, 6) * scale : pick(-6, 1) * scale;
    gp_gap_open = -pick(0, 30);
    gp_gap_extend = -pick(0, 8);
    const int X = std::vector<int>{1, 10, 25, 60, 225, 40000}[rng() % 6];
    const int n = pick(0, 200);
    std::vector<unsigned char> q = test::random_bases(rng, n + 40);
    std::vector<unsigned char> t = rng() % 3 ? test::mutate(rng, q, n + 40) : test::random_bases(rng, n + 40);
    t.resize(static_cast<size_t>(n) + 40, 0);
    for (auto* seq : {&q, &t})
      for (unsigned char& c : *seq)
        if (rng() % 50 == 0) c = static_cast<unsigned char>(rng() % 32);
    const int p = pick(0, 20);  // start of the right walk, end of the left walk
    const int start_best = rng() % 4 ? 0 : pick(0, 40) * scale;
    const int tlen = static_cast<int>(t.size());
    SCOPED_TRACE(testing::Message() << "round " << round << " delta " << gv_delta << " n " << n << " scale "
                                    << scale << " X " << X << " p " << p);
    auto run = [&](bool steps) {
      jump_detail::jump_choice = steps ? jump_detail::JumpChoice::portable : jump_detail::JumpChoice::automatic;
      Extension r{start_best, -1, -1}, l{start_best, -1, -1}, m{start_best, -1, -1};
      right_alignment_jump(q.data(), p, n, t.data(), p, n, X, &r.best, &r.pos1, &r.pos2);
      left_alignment_jump(q.data(), p + n, n, t.data(), p + n, n, X, &l.best, &l.pos1, &l.pos2, tlen);
      left_alignment_jump(q.data(), p + n, n, t.data(), std::min(p + n + 3, tlen), n, X, &m.best, &m.pos1, &m.pos2,
                          std::min(p + n + 3, tlen));
      return std::vector<int>{r.best, r.pos1, r.pos2, l.best, l.pos1, l.pos2, m.best, m.pos1, m.pos2};
    };
    ASSERT_EQ(run(false), run(true));
  }
}

}  // namespace
}  // namespace vesk
