/*
 * Checks the filter that drops records with too low a score or too little variety in their
 * matching trinucleotides. The entropy and mutual information functions are tested on bare tables,
 * then Filter_MA on single records and Filter_MAList on a linked list. The tests share the global
 * entropy limit and expected pair frequencies, so each test that filters sets the limit first.
 */
#include "postproc/lowcomplexity_filter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/columns_fixture.hpp"

namespace vesk {
namespace {

using test::codes;

class LowComplexityFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_for_columns(6);
    for (int i = 0; i < 64; ++i) rows_[i] = &cells_[i * 64];
    f_.trinucleotide_pairs = rows_;
    f_.score_threshold = 20;
    // With all expected frequencies at zero, mutual information depends only on the pair counts.
    // TearDown clears the table again because one test writes into it.
    std::memset(gv_tri_pair_prob, 0, sizeof gv_tri_pair_prob);
  }
  void TearDown() override { std::memset(gv_tri_pair_prob, 0, sizeof gv_tri_pair_prob); }

  // A record of one block of n identical pairs at the start of its chunks.
  static MA* block_record(int n, int score, float entropy, int text_chunk = 0) {
    MA* ma = test::make_record(0, 0, n, n, {{0, 0, n}});
    ma->score = score;
    ma->entropy = entropy;
    ma->text_chunk = text_chunk;
    return ma;
  }

  feature f_;
  int cells_[64 * 64] = {};
  int* rows_[64];
};

TEST_F(LowComplexityFilterTest, EntropyTables) {
  int table[64] = {};
  EXPECT_EQ(trinucleotide_entropy(table), 0.0);
  table[5] = 7;
  EXPECT_EQ(trinucleotide_entropy(table), 0.0);
  // Two equal counts give one bit. Filling all 64 cells equally, as below, gives the maximum,
  // log2(64) = 6.
  table[9] = 7;
  EXPECT_DOUBLE_EQ(trinucleotide_entropy(table), 1.0);
  for (int& c : table) c = 3;
  EXPECT_NEAR(trinucleotide_entropy(table), 6.0, 1e-12);
}

TEST_F(LowComplexityFilterTest, RepeatedTetramerHasEntropyTwo) {
  const auto letters = codes("ACGTACGTAC");
  const auto copy = letters;
  // Four trinucleotides occur twice each, so the entropy is log2(4) = 2. It is below 2.8 and the
  // record is dropped, but a value equal to the limit is kept. The mutual information is 4 * 1/4 *
  // log2(1/4) = -2.
  for (const double threshold : {2.8, 2.0}) {
    gp_entropy = threshold;
    MA* ma = block_record(10, 50, 2.5f);
    const int drop = Filter_MA(&f_, ma, letters.data(), copy.data());
    EXPECT_EQ(drop, threshold > 2.0 ? 1 : 0) << threshold;
    EXPECT_EQ(ma->entropy, 2.0f);
    EXPECT_EQ(ma->mutual_info, -2.0f);
    test::free_record(ma);
  }
  // A lower entropy from the record's creation is kept.
  MA* low = block_record(10, 50, 1.5f);
  gp_entropy = 0.0;
  EXPECT_EQ(Filter_MA(&f_, low, letters.data(), copy.data()), 0);
  EXPECT_EQ(low->entropy, 1.5f);
  test::free_record(low);
}

TEST_F(LowComplexityFilterTest, ScoreAtThresholdIsDroppedBeforeAnyCounting) {
  const auto letters = codes("ACGTACGTAC");
  MA* ma = block_record(10, 20, 2.5f);
  // Marker values: they survive only if the score test returns before the counters are touched.
  // With score 21 the walk runs and sets gaps to 0.
  ma->gaps = 77;
  ma->mutual_info = 9.0f;
  gp_entropy = 0.0;
  EXPECT_EQ(Filter_MA(&f_, ma, letters.data(), letters.data()), 1);
  EXPECT_EQ(ma->gaps, 77);
  EXPECT_EQ(ma->mutual_info, 9.0f);
  EXPECT_EQ(ma->entropy, 2.5f);
  ma->score = 21;
  EXPECT_EQ(Filter_MA(&f_, ma, letters.data(), letters.data()), 0);
  EXPECT_EQ(ma->gaps, 0);
  test::free_record(ma);
}

TEST_F(LowComplexityFilterTest, MutualInformationWithoutExpectedFrequencies) {
  // Diagonal cell 4 of 8 (g = 1/2) and an off-diagonal cell whose expected frequency is 0, NaN
  // (a set without trinucleotides) or 1/4.
  rows_[3][3] = 4;
  rows_[3][9] = 4;
  gv_tri_pair_prob[3][9] = 0.0;
  // The diagonal cell adds 1/2 * log2(1/2) = -1/2 even though its own expected frequency is 0. The
  // other cell adds nothing until its expected frequency is usable, and then contributes another
  // -1/2.
  EXPECT_DOUBLE_EQ(trinucleotide_mutual_info(rows_), -0.5);
  gv_tri_pair_prob[3][9] = std::nan("");
  EXPECT_DOUBLE_EQ(trinucleotide_mutual_info(rows_), -0.5);
  gv_tri_pair_prob[3][9] = 0.25;
  EXPECT_DOUBLE_EQ(trinucleotide_mutual_info(rows_), -1.0);
  std::memset(cells_, 0, sizeof cells_);
  EXPECT_EQ(trinucleotide_mutual_info(rows_), 0.0);
}

TEST_F(LowComplexityFilterTest, ListKeepsOrderAndReadsEachRecordsTextChunk) {
  // Query chunk and a text set of two chunks: chunk 0 is poly-T, chunk 1 repeats the query.
  const auto query = codes("ACGTACGTAC");
  auto text = codes("TTTTTTTTTTACGTACGTAC");
  SeqSet text_set;
  text_set.data = text.data();
  text_set.chunkstart = {0, 10};
  f_.query_data = query.data();
  gp_entropy = 2.0;
  // The dropped records sit at the head, in the middle and at the tail, so each kind of unlinking
  // is covered. The head fails on score alone; the two on chunk 0 match only single T's, which
  // form no matching trinucleotide and leave the entropy at 0.
  MA* low_score = block_record(10, 5, 2.5f, 1);
  MA* kept1 = block_record(10, 50, 2.5f, 1);
  MA* poly_t = block_record(10, 50, 2.5f, 0);
  MA* kept2 = block_record(10, 50, 2.5f, 1);
  MA* low_tail = block_record(10, 50, 2.5f, 0);
  low_score->next = kept1;
  kept1->next = poly_t;
  poly_t->next = kept2;
  kept2->next = low_tail;
  f_.MA_list = low_score;
  f_.MA_list_tail = low_tail;
  Filter_MAList(&f_, text_set);
  EXPECT_EQ(f_.MA_list, kept1);
  EXPECT_EQ(kept1->next, kept2);
  EXPECT_EQ(kept2->next, nullptr);
  EXPECT_EQ(f_.MA_list_tail, kept2);
  EXPECT_EQ(kept2->entropy, 2.0f);

  // Every record dropped: the list and its tail are both empty.
  gp_entropy = 6.0;
  // Both remaining records have entropy 2, below the new limit, so the tail pointer must be reset
  // along with the head.
  Filter_MAList(&f_, text_set);
  EXPECT_EQ(f_.MA_list, nullptr);
  EXPECT_EQ(f_.MA_list_tail, nullptr);
}

}  // namespace
}  // namespace vesk
