/*
 * Walks hand-made alignments with alignment_stats_MA and checks both places it counts into: the
 * trinucleotide tables of the feature, and the mutation and gap counters of the record. The
 * fixture owns the memory behind the pair table, the letter codes and the records, so results stay
 * readable until the test ends. Expected tables are written as sparse maps keyed by trinucleotide
 * number and compared whole, which also catches counts in cells that should be zero.
 */
#include "postproc/composition_stats.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/columns_fixture.hpp"

namespace vesk {
namespace {

using test::codes;
using test::make_record;

// The first letter weighs most: tri("ACG") = 16 * 0 + 4 * 1 + 2 = 6. Anything other than capital
// A, C or G is taken as T.
int tri(const char* s) {
  auto base = [](char c) { return c == 'A' ? 0 : c == 'C' ? 1 : c == 'G' ? 2 : 3; };
  return 16 * base(s[0]) + 4 * base(s[1]) + base(s[2]);
}

// Non-zero entries of a 64-entry table, by trinucleotide.
std::map<int, int> nonzero(const int* table) {
  std::map<int, int> out;
  for (int i = 0; i < 64; ++i)
    if (table[i]) out[i] = table[i];
  return out;
}

class CompositionStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_for_columns(6);
    // The pair table is reached through row pointers, so each row is aimed at its 64 cells of one
    // flat array that starts at zero for each test.
    for (int i = 0; i < 64; ++i) rows_[i] = &cells_[i * 64];
    f_.trinucleotide_pairs = rows_;
  }
  // Walks a record of the two letter strings (stored apart) from a cleared state.
  MA* walk(const std::string& q, const std::string& t, int ql, int tl, int qr, int tr,
           const std::vector<test::Block>& blocks) {
    // The feature's tables are not cleared here. A test that walks several records should
    // therefore read the records' own counters, as LetterEquality does.
    query_ = codes(q);
    text_ = codes(t);
    MA* ma = make_record(ql, tl, qr, tr, blocks);
    alignment_stats_MA(query_.data(), text_.data(), ma, &f_);
    // Kept until TearDown, so the returned pointer stays valid for the whole test.
    records_.push_back(ma);
    return ma;
  }
  void TearDown() override {
    for (MA* ma : records_) test::free_record(ma);
  }
  std::map<std::pair<int, int>, int> pairs() const {
    std::map<std::pair<int, int>, int> out;
    for (int i = 0; i < 64; ++i)
      for (int j = 0; j < 64; ++j)
        if (rows_[i][j]) out[{i, j}] = rows_[i][j];
    return out;
  }

  feature f_;
  int cells_[64 * 64] = {};
  int* rows_[64];
  std::vector<unsigned char> query_, text_;
  std::vector<MA*> records_;
};

TEST_F(CompositionStatsTest, IdenticalBlockCountsEveryTrinucleotide) {
  const MA* ma = walk("ACGTACGTAC", "ACGTACGTAC", 0, 0, 10, 10, {{0, 0, 10}});
  const std::map<int, int> expected = {{tri("ACG"), 2}, {tri("CGT"), 2}, {tri("GTA"), 2},
                                       {tri("TAC"), 2}};
  EXPECT_EQ(nonzero(f_.match_trinucleotides), expected);
  EXPECT_EQ(nonzero(f_.query_trinucleotides), expected);
  EXPECT_EQ(nonzero(f_.text_trinucleotides), expected);
  // Identical letters pair each trinucleotide with itself, so the counts appear only where row and
  // column are equal.
  std::map<std::pair<int, int>, int> diagonal;
  for (const auto& [code, n] : expected) diagonal[{code, code}] = n;
  EXPECT_EQ(pairs(), diagonal);
  EXPECT_EQ(ma->transitions + ma->transversions + ma->gaps, 0);
}

TEST_F(CompositionStatsTest, MismatchRestartsTheMatchWindow) {
  // A/G at query position 4, text position 6.
  const MA* ma = walk("ACGTACGTAC", "TTACGTGCGTAC", 0, 2, 10, 12, {{0, 2, 10}});
  EXPECT_EQ(ma->transitions, 1);
  EXPECT_EQ(ma->transversions, 0);
  // The index is the sequence position modulo 3, not the offset in the record: 4 % 3 = 1 for the
  // query and 6 % 3 = 0 for the text.
  EXPECT_EQ(ma->query_triplet_mutations[1], 1);
  EXPECT_EQ(ma->query_triplet_mutations[0] + ma->query_triplet_mutations[2], 0);
  EXPECT_EQ(ma->text_triplet_mutations[0], 1);
  EXPECT_EQ(ma->text_triplet_mutations[1] + ma->text_triplet_mutations[2], 0);
  // ACGT | CGTAC: no matching trinucleotide spans the mismatch.
  const std::map<int, int> match = {
      {tri("ACG"), 1}, {tri("CGT"), 2}, {tri("GTA"), 1}, {tri("TAC"), 1}};
  EXPECT_EQ(nonzero(f_.match_trinucleotides), match);
  // Unlike the match window, the text window runs on across the mismatch and counts all 8
  // trinucleotides of the ten aligned letters. The TT before the record is left out.
  const std::map<int, int> text = {{tri("ACG"), 1}, {tri("CGT"), 2}, {tri("GTG"), 1},
                                   {tri("TGC"), 1}, {tri("GCG"), 1}, {tri("GTA"), 1},
                                   {tri("TAC"), 1}};
  EXPECT_EQ(nonzero(f_.text_trinucleotides), text);
}

TEST_F(CompositionStatsTest, PolyAStaysOutOfThePairTable) {
  walk("AAAAAA", "AAAAAA", 0, 0, 6, 6, {{0, 0, 6}});
  // Six letters hold four overlapping windows, and AAA has number 0. The single tables count it,
  // but the pair table must stay empty.
  const std::map<int, int> aaa = {{0, 4}};
  EXPECT_EQ(nonzero(f_.match_trinucleotides), aaa);
  EXPECT_EQ(nonzero(f_.query_trinucleotides), aaa);
  EXPECT_EQ(nonzero(f_.text_trinucleotides), aaa);
  EXPECT_TRUE(pairs().empty());
}

TEST_F(CompositionStatsTest, LetterEquality) {
  struct Case {
    const char *q, *t;
    int transitions, transversions;
  };
  // Case is ignored and U equals T. The remaining pairs tell transitions from transversions, with
  // N against R counted as a transition.
  const Case cases[] = {
      {"a", "A", 0, 0}, {"U", "T", 0, 0}, {"u", "t", 0, 0}, {"N", "R", 1, 0},
      {"A", "G", 1, 0}, {"u", "C", 1, 0}, {"A", "C", 0, 1}, {"G", "t", 0, 1},
  };
  for (const Case& c : cases) {
    const MA* ma = walk(c.q, c.t, 0, 0, 1, 1, {{0, 0, 1}});
    EXPECT_EQ(ma->transitions, c.transitions) << c.q << "/" << c.t;
    EXPECT_EQ(ma->transversions, c.transversions) << c.q << "/" << c.t;
  }
}

TEST_F(CompositionStatsTest, GapRunOfTextLettersBetweenBlocks) {
  const MA* ma =
      walk("ACGTAGGCAT", "ACGTATTTGGCAT", 0, 0, 10, 13, {{0, 0, 5}, {5, 8, 5}});
  EXPECT_EQ(ma->gaps, 3);
  EXPECT_EQ(ma->text_gaps, 3);
  EXPECT_EQ(ma->text_gap_opens, 1);
  EXPECT_EQ(ma->query_gaps + ma->query_gap_opens, 0);
  EXPECT_EQ(ma->transitions + ma->transversions, 0);
  // The text window skips the three gap letters, so both sides see the same trinucleotides.
  EXPECT_EQ(nonzero(f_.text_trinucleotides), nonzero(f_.query_trinucleotides));
  // All 8 query trinucleotides differ. TAG and AGG span the gap, so the match table below has only
  // the other six.
  EXPECT_EQ(nonzero(f_.query_trinucleotides).size(), 8u);
  // The match window restarts after the gap.
  const std::map<int, int> match = {{tri("ACG"), 1}, {tri("CGT"), 1}, {tri("GTA"), 1},
                                    {tri("GGC"), 1}, {tri("GCA"), 1}, {tri("CAT"), 1}};
  EXPECT_EQ(nonzero(f_.match_trinucleotides), match);
}

TEST_F(CompositionStatsTest, LeftRegionPairsLettersAfterAGapRun) {
  // Left region GG--AT / GGTTAT, then a block of eight matches.
  const MA* ma = walk("GGATACGTACGT", "GGTTATACGTACGT", 0, 0, 12, 14, {{4, 6, 8}});
  // Zero mismatches show that the gap run lies between GG and AT. With the run at either end of
  // the region, unequal letters would be paired, such as A with T.
  EXPECT_EQ(ma->transitions + ma->transversions, 0);
  EXPECT_EQ(ma->gaps, 2);
  EXPECT_EQ(ma->text_gaps, 2);
  EXPECT_EQ(ma->text_gap_opens, 1);
  EXPECT_EQ(ma->query_gaps, 0);
}

}  // namespace
}  // namespace vesk
