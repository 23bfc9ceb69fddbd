// Substitution matrix fills, composition tables, bias correction and the reverse complement.
#include "sequence/matrix.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/config.hpp"
#include "sequence/codes.hpp"
#include "sequence/seqset.hpp"
#include "support/test_support.hpp"

namespace vesk {
namespace {

// Checks the scores in gv_matrix and the composition tables derived from the counts in gv_seqset,
// then the reverse complement in data_rev. Counts become frequencies, frequencies become pair
// probabilities, and correct_composition_bias uses those to rescale the scores already in the
// matrix, so the calls must run in that order. All of this state is global, and the fixture clears
// it before and after each test.
int code(char letter) { return letter_code(static_cast<unsigned char>(letter)); }
// The first letter picks the row: with cells numbered 1 to 16, A/C reads 2 and C/A reads 5.
int score(char q, char t) { return gv_matrix[code(q)][code(t)]; }

struct Cell {
  char q, t;
  int expected;
};

class MatrixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_globals();
    for (SeqSet& s : gv_seqset) s = SeqSet{};
  }
  void TearDown() override {
    // data_rev is still null in tests that build no reverse complement, which delete[] accepts.
    delete[] data_rev;
    data_rev = nullptr;
    // The reverse complement test leaves its data pointer aimed at a local vector that is gone by
    // now, so the pointer is cleared, not freed.
    for (SeqSet& s : gv_seqset) s = SeqSet{};
    test::reset_globals();
  }
  void expect_cells(const std::vector<Cell>& cells) {
    for (const Cell& c : cells) EXPECT_EQ(score(c.q, c.t), c.expected) << c.q << "/" << c.t;
  }
  // Sets both sets' base counts and derives the pair probabilities.
  void set_composition(int a, int c, int g, int t) {
    for (SeqSet& s : gv_seqset) {
      s.basecount[0] = a;
      s.basecount[1] = c;
      s.basecount[2] = g;
      s.basecount[3] = t;
    }
    // Pair probabilities are products of the base frequencies, so the frequencies have to be
    // refreshed first.
    compute_base_freq();
    compute_pair_prob();
  }
};

TEST_F(MatrixTest, DirectTableIsOneBlockOfRowPointersThenCells) {
  int** t = int_directtable(3, 5, 7);
  // The cells start right after the three row pointers, and row i begins 5 * i cells further on.
  const int* cells = reinterpret_cast<int*>(t + 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t[i], cells + 5 * i);
    for (int j = 0; j < 5; ++j) EXPECT_EQ(t[i][j], 7);
  }
  // One free releases pointers and cells together; the rows must not be freed on their own.
  std::free(t);
}

// R/R scores as a match, R against A or G as a transition (-3) and R/C as -4, but K/K and N/N get
// -4 although the letters agree. U scores like T.
TEST_F(MatrixTest, DefaultCostCells) {
  expect_cells({{'A', 'A', 5}, {'A', 'G', -3}, {'A', 'C', -4}, {'A', 'N', -4}, {'a', 'A', 5},
                {'U', 'T', 5}, {'U', 'A', -4}, {'R', 'A', -3}, {'R', 'C', -4}, {'R', 'R', 5},
                {'Y', 'T', -3}, {'N', 'N', -4}, {'u', 'u', 5}, {'A', 'u', -4}, {'t', 'U', 5},
                {'Y', 'R', -4}, {'g', 'r', -3}, {'K', 'K', -4}});
  EXPECT_EQ(gv_max_abs_score, 5);
}

TEST_F(MatrixTest, CostsOneMinusTwoMinusThreeMinusFour) {
  // The order is match, transversion (A/T), transition (A/G, C/U), then pairs with other letters
  // such as N.
  const int costs[4] = {1, -2, -3, -4};
  for (int i = 0; i < 4; ++i) gp_costs[i] = costs[i];
  fill_matrix_from_costs();
  expect_cells({{'A', 'A', 1}, {'A', 'T', -2}, {'A', 'G', -3}, {'A', 'N', -4}, {'C', 'U', -3}});
  EXPECT_EQ(gv_max_abs_score, 5);  // never decreases
}

TEST_F(MatrixTest, ExtremeCostKeepsLargestAbsoluteScoreInRange) {
  gp_costs[3] = INT_MIN;
  fill_matrix_from_costs();
  // The absolute value of INT_MIN does not fit an int, so the maximum stops at INT_MAX while the
  // cell keeps the exact cost.
  EXPECT_EQ(gv_max_abs_score, INT_MAX);
  EXPECT_EQ(score('N', 'A'), INT_MIN);
}

TEST_F(MatrixTest, SixteenValues) {
  int v[16];
  for (int i = 0; i < 16; ++i) v[i] = i + 1;
  // R takes the scores of A and Y those of C, so R/G is 3 and Y/y is 6. The maximum is still 5
  // from the default costs when row A is filled, which makes A/N -5, not -4.
  fill_matrix_from_values(v);
  expect_cells({{'A', 'A', 1}, {'A', 'C', 2}, {'C', 'A', 5}, {'T', 'T', 16}, {'R', 'G', 3},
                {'U', 'U', 16}, {'u', 't', 16}, {'A', 'u', 4}, {'Y', 'y', 6}});
  // Unscored cells take minus the largest absolute value written before them.
  expect_cells({{'A', 'N', -5}, {'C', 'N', -8}, {'G', 'N', -12}, {'T', 'N', -16}, {'N', 'A', -16},
                {'n', 'n', -16}});
  EXPECT_EQ(gv_max_abs_score, 16);
}

TEST_F(MatrixTest, BaseFrequenciesAndPairs) {
  gv_seqset[0].basecount[0] = 3;
  gv_seqset[0].basecount[3] = 1;
  compute_base_freq();
  compute_pair_prob();
  EXPECT_DOUBLE_EQ(gv_base_freq[0][0], 0.75);
  EXPECT_DOUBLE_EQ(gv_base_freq[0][1], 0.0);
  EXPECT_DOUBLE_EQ(gv_base_freq[0][3], 0.25);
  // The second set has no A, C, G or T (only N letters): uniform, and its counts become 1.
  for (int b = 0; b < 4; ++b) {
    EXPECT_DOUBLE_EQ(gv_base_freq[1][b], 0.25);
    EXPECT_EQ(gv_seqset[1].basecount[b], 1);
  }
  // The index is 4 * base of the first set + base of the second, here A at 0.75 with G at the
  // uniform 0.25.
  EXPECT_DOUBLE_EQ(gv_pair_prob[4 * 0 + 2], 0.75 * 0.25);
  EXPECT_DOUBLE_EQ(gv_pair_prob[4 * 3 + 3], 0.25 * 0.25);
}

TEST_F(MatrixTest, BiasedCompositionRescalesEveryCaseBlock) {
  // A and T get frequency 0.1, C and G 0.4. The rare A/A pair (0.01) rises from 5 to 7 and the
  // common C/C pair (0.16) drops to 3, while mismatch C/G hardens from -4 to -6.
  set_composition(1, 4, 4, 1);
  EXPECT_EQ(correct_composition_bias(), 1);
  for (const char* pair : {"AT", "at", "aT", "At"}) {
    const char q = pair[0], t = pair[1];
    // Gives base the case of like, so despite its name it lowers letters: 'A' + 32 is 'a'.
    auto up = [](char base, char like) { return like >= 'a' ? char(base + 32) : base; };
    expect_cells({{up('A', q), up('A', t), 7}, {up('T', q), up('T', t), 7}, {up('C', q), up('C', t), 3},
                  {up('G', q), up('G', t), 3}, {up('C', q), up('G', t), -6}, {up('G', q), up('C', t), -6},
                  {up('A', q), up('T', t), -3}, {up('T', q), up('A', t), -3}, {up('A', q), up('C', t), -4},
                  {up('A', q), up('G', t), -3}, {up('C', q), up('T', t), -3}});
    // U keeps scoring like T, including U against U.
    expect_cells({{up('U', q), up('U', t), 7}, {up('A', q), up('U', t), -3}, {up('U', q), up('A', t), -3}});
  }
  // R, Y and the other letters are untouched.
  expect_cells({{'R', 'A', -3}, {'A', 'R', -3}, {'N', 'N', -4}, {'Y', 'C', -3}});
}

TEST_F(MatrixTest, UniformCompositionKeepsDefaultScores) {
  set_composition(10, 10, 10, 10);
  EXPECT_EQ(correct_composition_bias(), 0);
  expect_cells({{'A', 'A', 5}, {'A', 'G', -3}, {'A', 'C', -4}, {'u', 'U', 5}});
}

// A pair probability with p + 0.01 == 1 makes ln(p + 0.01) zero: the score must stay finite.
TEST_F(MatrixTest, PairProbabilityOfNinetyNinePercentKeepsScore) {
  // Written directly, the table need not sum to 1, which lets one call meet both a mismatch and a
  // match at 0.99.
  for (double& p : gv_pair_prob) p = 0.01 / 15;
  gv_pair_prob[4 * 0 + 1] = 0.99;  // A/C mismatch
  gv_pair_prob[4 * 2 + 2] = 0.99;  // G/G match
  // Makes sure the rounded sum is exactly 1 on this platform; otherwise the zero logarithm would
  // go untested.
  ASSERT_EQ(std::log(gv_pair_prob[1] + 0.01), 0.0);
  correct_composition_bias();
  expect_cells({{'A', 'C', -4}, {'G', 'G', 5}, {'a', 'c', -4}});
  // Just off 0.99 the factor is huge but finite: the score stays within int range.
  gv_pair_prob[1] = 0.99 - 1e-15;
  // The correction changes the matrix in place, so the cost scores are restored before the second
  // run.
  fill_matrix_from_costs();
  correct_composition_bias();
  EXPECT_EQ(score('A', 'C'), -4);
}

TEST_F(MatrixTest, TrinucleotidePairTable) {
  gv_seqset[0].tricount[0] = 3;
  gv_seqset[0].tricount[63] = 1;
  gv_seqset[1].tricount[5] = 2;
  compute_tri_pair_prob();
  // Rows belong to the first set: 3 of its 4 counts are at 0 and the second set has only 5, giving
  // 3/4 * 1.
  EXPECT_DOUBLE_EQ(gv_tri_pair_prob[0][5], 0.75);
  EXPECT_DOUBLE_EQ(gv_tri_pair_prob[63][5], 0.25);
  EXPECT_EQ(gv_tri_pair_prob[1][5], 0.0);
  EXPECT_EQ(gv_tri_pair_prob[0][4], 0.0);
}

// A set without trinucleotides counts as uniform, so no entry is NaN.
TEST_F(MatrixTest, TrinucleotideTableWithAnEmptySet) {
  gv_seqset[0].tricount[7] = 4;
  compute_tri_pair_prob();
  EXPECT_DOUBLE_EQ(gv_tri_pair_prob[7][12], 1.0 / 64);
  EXPECT_EQ(gv_tri_pair_prob[8][12], 0.0);
  // Now both sets are empty, so each entry is 1/64 * 1/64 = 1/4096.
  gv_seqset[0].tricount[7] = 0;
  compute_tri_pair_prob();
  double sum = 0;
  for (auto& row : gv_tri_pair_prob)
    for (double p : row) {
      EXPECT_DOUBLE_EQ(p, 1.0 / 4096);
      sum += p;
    }
  EXPECT_NEAR(sum, 1.0, 1e-12);
}

TEST_F(MatrixTest, ReverseComplementChunkByChunk) {
  // Chunks "ACGTN", "acgU" and "KMWS", with one byte between the first two outside every chunk.
  const std::string text = "ACGTN?acgUKMWS";
  std::vector<unsigned char> data;
  for (char c : text) data.push_back(c == '?' ? 6 : static_cast<unsigned char>(code(c)));
  SeqSet& s = gv_seqset[0];
  s.data = data.data();
  s.datasize = static_cast<int>(data.size());
  s.nbchunks = 4;
  // The last chunk is empty and starts at datasize, so reading even one letter of it would run
  // past the data.
  s.chunkstart = {0, 6, 10, 14};
  s.chunksize = {5, 4, 4, 0};
  CreateDataReverseComplement();
  ASSERT_NE(data_rev, nullptr);
  std::string rev;
  // Position 5 lies in no chunk, so its value in data_rev is left unchecked.
  for (int i = 0; i < s.datasize; ++i) rev += i == 5 ? '?' : gv_code_letter[data_rev[i]];
  EXPECT_EQ(rev, "NACGT?AcgtSWKM");
  for (int c = 0; c < 16; ++c) {
    // Complementing twice gives the code back except for U (7), which goes to A and returns as T
    // (3).
    EXPECT_EQ(gv_code_complement[gv_code_complement[c]], c == 7 ? 3 : c) << c;
    // Codes 16 higher are the lower-case letters, so the complement keeps the case.
    EXPECT_EQ(gv_code_complement[c + 16], gv_code_complement[c] + 16) << c;
  }
}

}  // namespace
}  // namespace vesk
