#include "align/border_align.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/columns_fixture.hpp"

namespace vesk {
namespace {

using test::codes;

const BorderMessages kMessages = {"w1", "w2", "w3", "fn()"};

std::vector<BorderColumn> run(BorderVariant v, const unsigned char* q, int qpos, int len1,
                              const unsigned char* t, int tpos, int len2) {
  std::vector<BorderColumn> out;
  auto sink = [&](const BorderColumn& c) { out.push_back(c); };
  trace_border(v, q, qpos, len1, t, tpos, len2, kMessages, ColumnSink(sink));
  return out;
}

// "q/t:code" per column, '-' for the side holding a gap.
std::string show(const std::vector<BorderColumn>& cols) {
  std::string s;
  for (const BorderColumn& c : cols) {
    if (!s.empty()) s += ' ';
    s += c.kind == ColumnKind::text_gap ? "-" : std::to_string(c.query_pos);
    s += '/';
    s += c.kind == ColumnKind::query_gap ? "-" : std::to_string(c.text_pos);
    s += ':' + std::to_string(c.code);
  }
  return s;
}

class BorderAlignTest : public ::testing::Test {
 protected:
  void SetUp() override { test::reset_for_columns(6); }
};

TEST_F(BorderAlignTest, SmallRegions) {
  const auto q = codes("AACGTACGT");
  const auto t = codes("AACGTACGT");
  struct Case {
    BorderVariant variant;
    int qpos, len1, tpos, len2;
    const char* expected;
  };
  const Case cases[] = {
      {BorderVariant::between, 0, 0, 0, 0, ""},
      // Text letters only: one gap run, opened on its leftmost column.
      {BorderVariant::between, 2, 0, 3, 3, "-/3:4 -/4:6 -/5:6"},
      {BorderVariant::between, 2, 3, 0, 0, "2/-:3 3/-:5 4/-:5"},
      // Same letters stored apart: letter pairs only.
      {BorderVariant::between, 2, 4, 2, 4, "2/2:1 3/3:1 4/4:1 5/5:1"},
      {BorderVariant::right, 2, 4, 2, 4, "2/2:1 3/3:1 4/4:1 5/5:1"},
      {BorderVariant::left, 2, 4, 2, 4, "2/2:1 3/3:1 4/4:1 5/5:1"},
      // Two A against one A: -11 either way; the gap goes next to where the recurrence starts.
      {BorderVariant::between, 0, 2, 0, 1, "0/-:3 1/0:2"},
      {BorderVariant::right, 0, 2, 0, 1, "0/-:3 1/0:2"},
      {BorderVariant::left, 0, 2, 0, 1, "0/0:2 1/-:3"},
      // The same with the roles of query and text exchanged.
      {BorderVariant::between, 0, 1, 0, 2, "-/0:4 0/1:2"},
      {BorderVariant::left, 0, 1, 0, 2, "0/0:2 -/1:4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(run(c.variant, q.data(), c.qpos, c.len1, t.data(), c.tpos, c.len2)),
              c.expected)
        << "variant " << static_cast<int>(c.variant) << " q " << c.qpos << "+" << c.len1
        << " t " << c.tpos << "+" << c.len2;
  }
}

TEST_F(BorderAlignTest, LeftRegionAlwaysBeginsWithAPair) {
  // Best path: G against a gap, then four matches (4); the region still starts with G/A.
  const auto q = codes("GAAAA");
  const auto t = codes("AAAA");
  const auto cols = run(BorderVariant::left, q.data(), 0, 5, t.data(), 0, 4);
  ASSERT_FALSE(cols.empty());
  EXPECT_EQ(cols[0].kind, ColumnKind::pair);
  EXPECT_EQ(cols[0].query_pos, 0);
  EXPECT_EQ(cols[0].text_pos, 0);
  EXPECT_EQ(std::count_if(cols.begin(), cols.end(),
                          [](const BorderColumn& c) { return c.kind == ColumnKind::pair; }),
            4);
  // Single-letter side: the forced pair, then the rest of the longer stretch against gaps,
  // opened next to the anchor.
  EXPECT_EQ(show(run(BorderVariant::left, q.data(), 0, 3, t.data(), 0, 1)), "0/0:2 1/-:5 2/-:3");
  // After the first pair C/C the best rest is a gap then C/C (-6 in all), not C/A then a gap
  // (-15): the trace follows the table that explains the first pair's value.
  const auto cc = codes("CC"), cac = codes("CAC");
  EXPECT_EQ(show(run(BorderVariant::left, cc.data(), 0, 2, cac.data(), 0, 3)), "0/0:2 -/1:4 1/2:1");
}

TEST_F(BorderAlignTest, SelfComparisonNeverPairsALetterWithItself) {
  const auto s = codes("ACACACACACAC");
  for (BorderVariant v : {BorderVariant::between, BorderVariant::right, BorderVariant::left}) {
    const auto cols = run(v, s.data(), 0, 8, s.data(), 1, 8);
    int pairs = 0;
    for (const BorderColumn& c : cols) {
      if (c.kind != ColumnKind::pair) continue;
      ++pairs;
      EXPECT_NE(c.query_pos, c.text_pos) << show(cols);
    }
    EXPECT_GT(pairs, 0);
  }
  // The identical stretch in the same buffer cannot use its own diagonal, whereas a copy can.
  const auto copy = s;
  EXPECT_EQ(show(run(BorderVariant::between, s.data(), 0, 4, copy.data(), 0, 4)),
            "0/0:1 1/1:1 2/2:1 3/3:1");
  for (const BorderColumn& c : run(BorderVariant::between, s.data(), 0, 4, s.data(), 0, 4))
    if (c.kind == ColumnKind::pair) {
      EXPECT_NE(c.query_pos, c.text_pos);
    }
}

// Plain full-matrix alignment with the same scoring (affine gaps, one gap state), for checking
// the banded tables and the trace on cases the band covers entirely.
struct FullReference {
  int len1, len2;
  std::vector<int> mt, in;
  int at(const std::vector<int>& v, int i, int j) const { return v[i * (len2 + 1) + j]; }
  FullReference(const std::vector<unsigned char>& q, const std::vector<unsigned char>& t)
      : len1(static_cast<int>(q.size())), len2(static_cast<int>(t.size())) {
    mt.assign((len1 + 1) * (len2 + 1), NEG);
    in.assign((len1 + 1) * (len2 + 1), NEG);
    auto idx = [&](int i, int j) { return i * (len2 + 1) + j; };
    mt[0] = 0;
    for (int i = 1; i <= len1; ++i) in[idx(i, 0)] = gp_gap_open + (i - 1) * gp_gap_extend;
    for (int j = 1; j <= len2; ++j) in[idx(0, j)] = gp_gap_open + (j - 1) * gp_gap_extend;
    for (int i = 1; i <= len1; ++i) {
      for (int j = 1; j <= len2; ++j) {
        mt[idx(i, j)] = gv_matrix[q[i - 1]][t[j - 1]] +
                        std::max(mt[idx(i - 1, j - 1)], in[idx(i - 1, j - 1)]);
        in[idx(i, j)] = std::max(
            gp_gap_extend + std::max(in[idx(i - 1, j)], in[idx(i, j - 1)]),
            gp_gap_open + std::max(mt[idx(i - 1, j)], mt[idx(i, j - 1)]));
      }
    }
  }
};

int columns_score(const std::vector<BorderColumn>& cols) {
  int score = 0;
  bool in_gap = false;
  for (const BorderColumn& c : cols) {
    if (c.kind == ColumnKind::pair) {
      score += gv_matrix[c.query_code][c.text_code];
      in_gap = false;
    } else {
      score += in_gap ? gp_gap_extend : gp_gap_open;
      in_gap = true;
    }
  }
  return score;
}

// Every letter once and in order; each gap run carries exactly one opening code, on its first
// column (between, right) or its last (left); codes agree with the kinds.
void check_structure(BorderVariant v, const std::vector<BorderColumn>& cols, int qpos, int len1,
                     int tpos, int len2) {
  int nq = qpos, nt = tpos;
  size_t k = 0;
  while (k < cols.size()) {
    const BorderColumn& c = cols[k];
    if (c.kind == ColumnKind::pair) {
      ASSERT_TRUE(c.code == 1 || c.code == 2) << show(cols);
      ASSERT_EQ(c.query_pos, nq++);
      ASSERT_EQ(c.text_pos, nt++);
      ++k;
      continue;
    }
    size_t end = k;
    while (end < cols.size() && cols[end].kind != ColumnKind::pair) ++end;
    const size_t opening = v == BorderVariant::left ? end - 1 : k;
    for (size_t i = k; i < end; ++i) {
      const BorderColumn& g = cols[i];
      const bool q = g.kind == ColumnKind::query_gap;
      const int open_code = q ? 3 : 4, cont_code = q ? 5 : 6;
      ASSERT_EQ(g.code, i == opening ? open_code : cont_code) << show(cols);
      if (q) ASSERT_EQ(g.query_pos, nq++);
      else ASSERT_EQ(g.text_pos, nt++);
    }
    k = end;
  }
  ASSERT_EQ(nq, qpos + len1) << show(cols);
  ASSERT_EQ(nt, tpos + len2) << show(cols);
}

TEST_F(BorderAlignTest, MatchesFullMatrixWhenTheBandCoversEverything) {
  std::mt19937 rng(12345);
  const char alphabet[] = "ACGTACGTR";
  auto random_stretch = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += alphabet[rng() % 9];
    return codes(s);
  };
  for (int round = 0; round < 600; ++round) {
    const int len1 = 1 + static_cast<int>(rng() % 8), len2 = 1 + static_cast<int>(rng() % 8);
    gv_delta = 8;  // every cell of an 8 x 8 region lies in the band
    const auto q = random_stretch(len1), t = random_stretch(len2);
    // Border regions are read through the buffers at an offset, as in a chunk.
    auto qbuf = random_stretch(3), tbuf = random_stretch(5);
    const int qpos = 3, tpos = 5;
    qbuf.insert(qbuf.end(), q.begin(), q.end());
    tbuf.insert(tbuf.end(), t.begin(), t.end());

    const FullReference fwd(q, t);
    const int best = std::max(fwd.at(fwd.mt, len1, len2), fwd.at(fwd.in, len1, len2));
    for (BorderVariant v : {BorderVariant::between, BorderVariant::right}) {
      const auto cols = run(v, qbuf.data(), qpos, len1, tbuf.data(), tpos, len2);
      check_structure(v, cols, qpos, len1, tpos, len2);
      ASSERT_EQ(columns_score(cols), best) << show(cols);
    }

    // The left variant reads from the anchor backwards and always begins with the pair of the
    // two leftmost letters; its columns score the best path that begins with that pair.
    const std::vector<unsigned char> rq(q.rbegin(), q.rend()), rt(t.rbegin(), t.rend());
    const FullReference back(rq, rt);
    const int nb_mt = back.at(back.mt, len1 - 1, len2 - 1);
    const int nb_in = back.at(back.in, len1 - 1, len2 - 1);
    const auto left = run(BorderVariant::left, qbuf.data(), qpos, len1, tbuf.data(), tpos, len2);
    check_structure(BorderVariant::left, left, qpos, len1, tpos, len2);
    ASSERT_EQ(left[0].kind, ColumnKind::pair);
    ASSERT_EQ(left[0].code, nb_mt >= nb_in ? 1 : 2);
    ASSERT_EQ(columns_score(left), back.at(back.mt, len1, len2)) << show(left);

    // A narrow band can only lose score, and still yields a complete alignment.
    gv_delta = static_cast<int>(rng() % 3);
    const auto narrow = run(BorderVariant::between, q.data(), 0, len1, t.data(), 0, len2);
    check_structure(BorderVariant::between, narrow, 0, len1, 0, len2);
    ASSERT_LE(columns_score(narrow), best);
  }
}

int* g_disturb_cell = nullptr;
void disturb_end_cell(int* mt, int* in, int rows, int width) {
  // End cell of an equal-length between region: last row, offset 0.
  const int cell = (rows - 1) * width + gv_delta + 1;
  g_disturb_cell = g_disturb_cell == nullptr ? &mt[cell] : &in[cell];
  *g_disturb_cell = 1000;
}

TEST_F(BorderAlignTest, UnexplainedTableValueWarnsAndKeepsEveryLetter) {
  const auto q = codes("ACGT");
  const auto t = codes("ACGA");
  for (const char* expected_warning : {"w1", "w2"}) {
    border_testing::table_hook = &disturb_end_cell;
    std::vector<BorderColumn> cols;
    std::string err;
    {
      test::StderrCapture capture;
      cols = run(BorderVariant::between, q.data(), 1, 2, t.data(), 1, 2);
      err = capture.text();
    }
    border_testing::table_hook = nullptr;
    EXPECT_EQ(err, std::string("* Warning : \"") + expected_warning + "\" \n");
    EXPECT_EQ(show(cols), "1/-:3 2/-:5 -/1:6 -/2:6");
  }
  g_disturb_cell = nullptr;
}

}  // namespace
}  // namespace vesk
