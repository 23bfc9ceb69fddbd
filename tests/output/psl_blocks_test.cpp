#include "output/psl_blocks.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "postproc/composition_stats.hpp"
#include "support/columns_fixture.hpp"
#include "output/text_display.hpp"

namespace vesk {
namespace {

using test::codes;

class PslBlocksTest : public ::testing::Test {
 protected:
  void SetUp() override { test::reset_for_columns(6); }

  // The four lists in the order the report writes them: count, sizes, qStarts, tStarts.
  static std::vector<std::string> lists(const std::vector<unsigned char>& q,
                                        const std::vector<unsigned char>& t, const MA* ma) {
    std::vector<std::string> out;
    for (int selector : {4, 3, 1, 2}) {
      test::ReportCapture capture;
      EXPECT_EQ(alignment_PSL_MA(q.data(), t.data(), ma, selector), 0);
      out.push_back(capture.text());
    }
    return out;
  }
  static std::vector<std::string> lists(const std::string& q, const std::string& t, MA* ma) {
    auto out = lists(codes(q), codes(t), ma);
    test::free_record(ma);
    return out;
  }
  using Lists = std::vector<std::string>;
};

TEST_F(PslBlocksTest, BlockLists) {
  const std::string s(60, 'A');
  EXPECT_EQ(lists(s, s, test::make_record(3, 7, 53, 57, {{3, 7, 50}})),
            (Lists{"1", "50,", "3,", "7,"}));
  // Two blocks on one diagonal with nothing between them form one block.
  EXPECT_EQ(lists(s, s, test::make_record(0, 0, 50, 50, {{0, 0, 20}, {20, 20, 30}})),
            (Lists{"1", "50,", "0,", "0,"}));
  // Text letters only between the blocks: the second block starts at the second tuple.
  EXPECT_EQ(lists("ACGTAGGCAT", "ACGTATTTGGCAT",
                  test::make_record(0, 0, 10, 13, {{0, 0, 5}, {5, 8, 5}})),
            (Lists{"2", "5,5,", "0,5,", "0,8,"}));
}

TEST_F(PslBlocksTest, GapRunOfBothKindsEndsOneBlock) {
  gv_matrix[1][2] = -30;  // C against G costs more than two gap columns
  const auto q = codes("AAAAACTTTTT"), t = codes("AAAAAGTTTTT");
  MA* ma = test::make_record(0, 0, 11, 11, {{0, 0, 5}, {6, 6, 5}});
  EXPECT_EQ(lists(q, t, ma), (Lists{"2", "5,5,", "0,6,", "0,6,"}));

  int cells[64 * 64] = {};
  int* rows[64];
  for (int i = 0; i < 64; ++i) rows[i] = &cells[i * 64];
  feature f;
  f.trinucleotide_pairs = rows;
  alignment_stats_MA(q.data(), t.data(), ma, &f);
  EXPECT_EQ(ma->gaps, 2);
  EXPECT_EQ(ma->query_gaps, 1);
  EXPECT_EQ(ma->text_gaps, 1);
  EXPECT_EQ(ma->query_gap_opens + ma->text_gap_opens, 1);
  test::free_record(ma);
}

// Columns read back from the text display: query letters and text letters lines of each block.
struct DrawnColumns {
  std::string query, text, match;
};

DrawnColumns drawn(const std::vector<unsigned char>& q, const std::vector<unsigned char>& t,
                   const MA* ma) {
  test::ReportCapture capture;
  display_alignment_MA(q.data(), t.data(), ma);
  const std::string out = capture.text();
  std::vector<std::string> lines;
  size_t start = 0, nl;
  while ((nl = out.find('\n', start)) != std::string::npos) {
    lines.push_back(out.substr(start, nl - start));
    start = nl + 1;
  }
  DrawnColumns d;
  for (size_t b = 0; b + 5 < lines.size() + 1; b += 6) {
    d.query += lines[b + 1];
    d.match += lines[b + 2];
    d.text += lines[b + 3];
  }
  return d;
}

TEST_F(PslBlocksTest, AllConsumersSeeTheSameColumns) {
  std::mt19937 rng(777);
  auto letters = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "ACGT"[rng() % 4];
    return s;
  };
  int cells[64 * 64];
  int* rows[64];
  for (int i = 0; i < 64; ++i) rows[i] = &cells[i * 64];
  for (int round = 0; round < 300; ++round) {
    gv_delta = 1 + static_cast<int>(rng() % 4);
    // Left border, blocks separated by short regions, right border; border stretches differ in
    // length by at most delta + 1, as the extensions leave them.
    std::string qs, ts;
    std::vector<test::Block> blocks;
    const int lq = static_cast<int>(rng() % 5), lt = lq == 0 ? 0 : std::max(1, lq + static_cast<int>(rng() % 3) - 1);
    qs += letters(lq);
    ts += letters(lt);
    const int nblocks = 1 + static_cast<int>(rng() % 4);
    for (int b = 0; b < nblocks; ++b) {
      if (b > 0) {
        qs += letters(static_cast<int>(rng() % 5));
        ts += letters(static_cast<int>(rng() % 5));
      }
      const int size = 1 + static_cast<int>(rng() % 90);
      const std::string block = letters(size);
      blocks.push_back({static_cast<int>(qs.size()), static_cast<int>(ts.size()), size});
      qs += block;
      ts += block;
    }
    const int rq = static_cast<int>(rng() % 5), rt = rq == 0 ? 0 : std::max(1, rq + static_cast<int>(rng() % 3) - 1);
    qs += letters(rq);
    ts += letters(rt);
    const auto q = codes(qs), t = codes(ts);
    MA* ma = test::make_record(0, 0, static_cast<int>(qs.size()), static_cast<int>(ts.size()),
                               blocks);

    const DrawnColumns d = drawn(q, t, ma);
    ASSERT_EQ(d.query.size(), d.text.size());
    // Expected lists and counts from the drawn columns.
    int pairs = 0, mismatches = 0, qgaps = 0, tgaps = 0, runs = 0, blocks_seen = 0;
    int nq = 0, nt = 0, size = 0;
    std::string sizes, qstarts, tstarts;
    bool in_gap = true;  // nothing before the first column
    for (size_t c = 0; c < d.query.size(); ++c) {
      const bool qgap = d.text[c] == '-', tgap = d.query[c] == '-';
      if (qgap || tgap) {
        if (!in_gap) {
          ++runs;
          sizes += std::to_string(size) + ",";
        }
        in_gap = true;
        qgaps += qgap;
        tgaps += tgap;
      } else {
        if (in_gap) {
          ++blocks_seen;
          qstarts += std::to_string(nq) + ",";
          tstarts += std::to_string(nt) + ",";
          size = 0;
        }
        in_gap = false;
        ++pairs;
        ++size;
        mismatches += d.match[c] != '|';
      }
      nq += !tgap;
      nt += !qgap;
    }
    ASSERT_EQ(d.query[0] == '-' || d.text[0] == '-', false);  // a record begins with a pair
    if (!in_gap) sizes += std::to_string(size) + ",";
    else --runs;  // a gap run at the very end is not inside the record
    ASSERT_EQ(nq, static_cast<int>(qs.size()));
    ASSERT_EQ(nt, static_cast<int>(ts.size()));

    feature f;
    f.trinucleotide_pairs = rows;
    alignment_stats_MA(q.data(), t.data(), ma, &f);
    EXPECT_EQ(ma->query_gaps, qgaps);
    EXPECT_EQ(ma->text_gaps, tgaps);
    EXPECT_EQ(ma->gaps, qgaps + tgaps);
    EXPECT_EQ(ma->query_gap_opens + ma->text_gap_opens, runs + (in_gap ? 1 : 0));
    EXPECT_EQ(blocks_seen, runs + 1);
    EXPECT_EQ(ma->transitions + ma->transversions, mismatches);

    const Lists psl = lists(q, t, ma);
    EXPECT_EQ(psl, (Lists{std::to_string(blocks_seen), sizes, qstarts, tstarts})) << d.query << "\n" << d.text;
    // Block sizes add up to matches + misMatches of the PSL line.
    const int ql = ma->query_right - ma->query_left, tl = ma->text_right - ma->text_left;
    const int psl_matches = (ql + tl - ma->gaps) / 2 - mismatches;
    EXPECT_EQ(pairs, psl_matches + mismatches);
    test::free_record(ma);
  }
}

}  // namespace
}  // namespace vesk
