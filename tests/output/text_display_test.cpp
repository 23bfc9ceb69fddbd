/*
 * Draws small hand-made records with display_alignment_MA and compares the captured report text
 * with drawings written out in the tests. The draw helper takes each case from letters to codes to
 * captured text, and lines splits that text where a test needs single rows. Marks show positions
 * counted from 1, while records hold positions counted from 0.
 */
#include "output/text_display.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/columns_fixture.hpp"
#include "sequence/seqset.hpp"

namespace vesk {
namespace {

using test::codes;

class TextDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { test::reset_for_columns(6); }
  // The reverse test fills this global, so it is emptied here to keep one test's chunk size from
  // reaching the next.
  void TearDown() override { gv_seqset[0].chunksize.clear(); }

  // Frees ma after drawing, so a caller builds a new record for each drawing and must not read the
  // old one afterwards.
  std::string draw(const std::string& q, const std::string& t, MA* ma) {
    const auto query = codes(q), text = codes(t);
    test::ReportCapture capture;
    display_alignment_MA(query.data(), text.data(), ma);
    test::free_record(ma);
    return capture.text();
  }
  static std::string repeat(const std::string& unit, int n) {
    std::string s;
    while (static_cast<int>(s.size()) < n) s += unit;
    return s.substr(0, n);
  }
  // Keeps empty lines but drops whatever follows the last newline. In a one-block drawing, row 0
  // is the query marks and row 4 the text marks.
  static std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0, nl;
    while ((nl = s.find('\n', start)) != std::string::npos) {
      out.push_back(s.substr(start, nl - start));
      start = nl + 1;
    }
    return out;
  }
};

TEST_F(TextDisplayTest, DigitCount) {
  // The minus sign takes a column too, so -5 counts as 2, and zero still needs one.
  const std::pair<long, int> cases[] = {{0, 1}, {9, 1}, {10, 2}, {-5, 2}, {1000, 4}, {-1000, 5}};
  for (const auto& [n, digits] : cases) EXPECT_EQ(digit_count(n), digits) << n;
}

TEST_F(TextDisplayTest, EightyColumnsMakeOneBlockAndEightyOneTwo) {
  const std::string marks = std::string(9, ' ') +
                            "|10       |20       |30       |40       |50       |60       |70" +
                            std::string(8, ' ');
  const std::string s = repeat("ACGTTGCA", 81);
  const std::string s80 = s.substr(0, 80);
  const std::string block80 =
      marks + "\n" + s80 + "\n" + std::string(80, '|') + "\n" + s80 + "\n" + marks + "\n\n";
  EXPECT_EQ(draw(s, s, test::make_record(0, 0, 80, 80, {{0, 0, 80}})), block80);
  EXPECT_EQ(draw(s, s, test::make_record(0, 0, 81, 81, {{0, 0, 81}})),
            block80 + " \n" + s.substr(80) + "\n|\n" + s.substr(80) + "\n \n\n");
}

TEST_F(TextDisplayTest, MarkOnlyWhenItFitsInTheBlock) {
  const std::string q(1100, 'A'), t(100, 'A');
  // Shown position 1000 at column 77: no room for its five characters.
  auto out = lines(draw(q, t, test::make_record(922, 0, 1002, 80, {{922, 0, 80}})));
  EXPECT_EQ(out[0], std::string(7, ' ') +
                        "|930      |940      |950      |960      |970      |980      |990" +
                        std::string(9, ' '));
  // At column 75 it fills columns 75 to 79.
  out = lines(draw(q, t, test::make_record(924, 0, 1004, 80, {{924, 0, 80}})));
  ASSERT_EQ(out[0].size(), 80u);
  EXPECT_EQ(out[0].substr(65), "|990      |1000");
}

TEST_F(TextDisplayTest, ReverseRecordShowsFallingPositions) {
  // With a chunk of 30, query index i is shown as 30 - i: index 0 gives 30 and index 10 gives 20.
  // The text marks still rise.
  gv_seqset[0].chunksize = {30};
  const std::string s = repeat("ACGT", 25);
  MA* ma = test::make_record(0, 0, 25, 25, {{0, 0, 25}});
  ma->reverse = 1;
  const auto out = lines(draw(s, s, ma));
  EXPECT_EQ(out[0], "|30       |20       |10  ");
  EXPECT_EQ(out[4], "         |10       |20   ");
}

TEST_F(TextDisplayTest, MatchCharactersGapsAndAMarkCutAtTheFlush) {
  // Two blocks with two query letters between them; the query mark of 10 would end past the
  // last column and is removed with the space before it.
  MA* ma = test::make_record(0, 0, 11, 9, {{0, 0, 5}, {7, 5, 4}});
  EXPECT_EQ(draw("UAaNRGGACGT", "TGANNACGT", ma),
            "        \n"
            "UAaNRGGACGT\n"
            "|:||:  ||||\n"
            "TGANN--ACGT\n"
            "           \n"
            "\n");
}

TEST_F(TextDisplayTest, AllRegionsOfARecord) {
  // Left border CC/CAC, block ACGTA, text letter T between, block CGTACG, right border GA/GT.
  MA* ma = test::make_record(0, 0, 15, 17, {{2, 3, 5}, {7, 9, 6}});
  // Both marks stand for index 9. Two gap columns come before it in the query, so its mark is at
  // column 11, while the ungapped text has its own at column 9.
  const std::string out = draw("CCACGTACGTACGGA", "CACACGTATCGTACGGT", ma);
  EXPECT_EQ(out,
            "           |10   \n"
            "C-CACGTA-CGTACGGA\n"
            "| |||||| |||||||.\n"
            "CACACGTATCGTACGGT\n"
            "         |10     \n"
            "\n");
}

}  // namespace
}  // namespace vesk
