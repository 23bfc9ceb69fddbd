// Unit tests of the dot-plot tool: PSL and MAF reading and checking, the alignment filter, block
// coordinates, tick labels and text handling of the SVG writer.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "maf_reader.hpp"
#include "psl_reader.hpp"
#include "svg_plot.hpp"

namespace {

using dotplot::InputError;
using dotplot::PslData;

// The name "in.psl" is only a label for messages, which is why the expected errors start with it;
// no file is opened.
PslData read(const std::string& text) {
  std::istringstream in(text);
  return dotplot::read_psl(in, "in.psl");
}

// The fallback text matches no expected message, so input that is wrongly accepted shows up as a
// plain mismatch in the comparison.
std::string error_of(const std::string& text) {
  try {
    read(text);
  } catch (const InputError& e) {
    return e.what();
  }
  return "(no error)";
}

// A valid line with the given strand, query and text fields and block lists.
std::string line(const std::string& strand, const std::string& q, const std::string& t,
                 const std::string& blocks) {
  // The eight counters fill columns 1 to 8, strand is 9, q must supply 10 to 13, t 14 to 17 and
  // blocks 18 to 21. Callers therefore pass their groups with embedded tabs, and the match count
  // stays 10 whatever the block sizes are.
  return "10\t0\t0\t0\t0\t0\t0\t0\t" + strand + "\t" + q + "\t" + t + "\t" + blocks + "\n";
}

// Puts the carriage return before the last character, so the text must be non-empty and end in a
// newline; only its last line changes.
std::string crlf(std::string text) {
  text.insert(text.size() - 1, "\r");
  return text;
}

// The blocks cover 10-15 and 15-30 of the query and 50-55 and 55-70 of the text, filling both
// aligned intervals exactly. The lists end in commas, a form the reader must accept.
const std::string kForward = line("+", "a\t100\t10\t30", "b\t200\t50\t70", "2\t5,15,\t10,15,\t50,55,");

// In the table the text coordinate rises from t0 to t1 for each strand pair, and the query falls
// when the strands differ. For + against -, text start 50 with size 10 becomes 200 - 50 - 10 =
// 140, and the query ends are swapped to 30 and 20 so that the text can still run upwards.
TEST(BlockSegment, ConvertsMinusStrandStartsToForwardPositions) {
  struct Case {
    char q_strand, t_strand;
    int64_t q_start, t_start;
    double q0, t0, q1, t1;
    bool reverse;
  };
  // Sizes: query 100, text 200, block of 10.
  const Case cases[] = {
      {'+', '+', 20, 50, 20, 50, 30, 60, false},
      {'-', '+', 20, 50, 80, 50, 70, 60, true},   // reverse complement 20-30 = forward 70-80
      {'+', '-', 20, 50, 30, 140, 20, 150, true}, // text reverse complement 50-60 = 140-150
      {'-', '-', 20, 50, 70, 140, 80, 150, false},
  };
  for (const Case& c : cases) {
    const dotplot::Segment s = dotplot::block_segment(c.q_start, c.t_start, 10, 100, 200,
                                                      c.q_strand, c.t_strand);
    // Names the strand pair in a failure, since the loop would otherwise report the same source
    // line for each case.
    SCOPED_TRACE(std::string(1, c.q_strand) + c.t_strand);
    EXPECT_EQ(s.reverse, c.reverse);
    EXPECT_DOUBLE_EQ(s.q0, c.q0);
    EXPECT_DOUBLE_EQ(s.t0, c.t0);
    EXPECT_DOUBLE_EQ(s.q1, c.q1);
    EXPECT_DOUBLE_EQ(s.t1, c.t1);
  }
}

// Mixes the layouts the reader has to pass over with two real alignments. Track lines may stand
// between alignments, line ends may be CRLF, and block lists may lack the trailing comma.
TEST(ReadPsl, SkipsHeadersTrackLinesAndBlankLines) {
  const std::string text =
      "psLayout version 3\n\nmatch\tmis-\trep.\n     \tmatch\tmatch\n"
      "---------------------------------------\n"
      "browser position a\ntrack name=\"a\" description=\"empty\"\n# comment\n\n" +
      kForward + "track name=\"c\"\r\n" +
      crlf(line("-", "c\t50\t0\t20", "b\t200\t0\t20", "1\t20\t30\t0"));  // no trailing commas
  const PslData d = read(text);
  EXPECT_EQ(d.alignments, 2);
  EXPECT_EQ(d.forward_alignments, 1);
  EXPECT_EQ(d.reverse_alignments, 1);
  ASSERT_EQ(d.queries.size(), 2u);
  EXPECT_EQ(d.queries[1].name, "c");
  EXPECT_EQ(d.queries[1].size, 50);
  ASSERT_EQ(d.texts.size(), 1u);
  // The size checks before indexing are ASSERT, so a short vector ends the test instead of being
  // read past its end.
  ASSERT_EQ(d.segments.size(), 3u);
  // Segments follow the order of lines and of blocks within a line: index 1 is the second block of
  // kForward, index 2 the block of c.
  EXPECT_DOUBLE_EQ(d.segments[1].q0, 15);
  EXPECT_DOUBLE_EQ(d.segments[1].t1, 70);
  EXPECT_DOUBLE_EQ(d.segments[2].q0, 20);  // reverse complement 30-50 read as forward 0-20, falling
  EXPECT_DOUBLE_EQ(d.segments[2].q1, 0);
}

// Reordering the chunks also has to renumber the segments that point at them. The first
// alignment's text b is seen first, yet must carry index 1 because the queries put a before b; z,
// which is no query, comes last.
TEST(ReadPsl, SelfComparisonGivesBothAxesTheSameChunkOrder) {
  // The second file's chunks first appear as b, a; the plot must still order them a, b.
  const PslData d = read(line("+", "a\t100\t0\t10", "b\t40\t0\t10", "1\t10\t0\t0") +
                         line("+", "b\t40\t0\t10", "a\t100\t0\t10", "1\t10\t0\t0") +
                         line("+", "a\t100\t0\t10", "z\t30\t0\t10", "1\t10\t0\t0"));
  ASSERT_EQ(d.texts.size(), 3u);
  EXPECT_EQ(d.texts[0].name, "a");
  EXPECT_EQ(d.texts[1].name, "b");
  EXPECT_EQ(d.texts[2].name, "z");
  EXPECT_EQ(d.segments[0].text_chunk, 1);
  EXPECT_EQ(d.segments[1].text_chunk, 0);
  EXPECT_EQ(d.segments[2].text_chunk, 2);
}

// A track line alone is valid input with nothing to draw, not an error.
TEST(ReadPsl, EmptyInputHasNoAlignments) {
  const PslData d = read("track name=\"x\"\n");
  EXPECT_EQ(d.alignments, 0);
  EXPECT_TRUE(d.queries.empty());
}

TEST(ReadPsl, RejectsMalformedLinesNamingLineAndColumn) {
  struct Case {
    std::string text, message;
  };
  // Each case breaks one rule of an otherwise usable line. The eleven-digit match count consists
  // of digits only, so it is refused for its size. "20,," fails because one trailing comma is
  // allowed but the second leaves an empty value. Start 95 with size 20 would end at 115 of 100.
  // The minus-strand start 10 means forward 70-90, outside 10-30. For the unfinished header the
  // line number is that of the first alignment, or of the last line when the input ends there.
  const Case cases[] = {
      {"1\t2\t3\n", "in.psl:1: expected 21 tab-separated columns, found 3"},
      {"# c\n" + line("+", "a\t1x0\t10\t30", "b\t200\t50\t70", "1\t20\t10\t50"),
       "in.psl:2: column 11 (qSize) \"1x0\" is not a non-negative integer"},
      {line("+", "a\t100\t10\t30", "b\t200\t50\t-70", "1\t20\t10\t50"),
       "in.psl:1: column 17 (tEnd) \"-70\" is not a non-negative integer"},
      {line("+", "a\t100\t10\t30", "b\t200\t50\t70", "1\t20\t10\t50").replace(0, 2, "99999999999"),
       "in.psl:1: column 1 (matches) \"99999999999\" is not a non-negative integer"},
      {line("x", "a\t100\t10\t30", "b\t200\t50\t70", "1\t20\t10\t50"),
       "in.psl:1: column 9 (strand) \"x\" is not +, -, ++, +-, -+ or --"},
      {line("+", "\t100\t10\t30", "b\t200\t50\t70", "1\t20\t10\t50"),
       "in.psl:1: column 10 (qName) is empty"},
      {line("+", "a\t100\t40\t30", "b\t200\t50\t70", "1\t20\t10\t50"),
       "in.psl:1: column 12 (qStart) 40 is greater than the end 30"},
      {line("+", "a\t100\t10\t130", "b\t200\t50\t70", "1\t20\t10\t50"),
       "in.psl:1: column 13 (qEnd) 130 is beyond the sequence size 100"},
      {line("+", "a\t100\t10\t30", "b\t200\t50\t70", "0\t\t\t"),
       "in.psl:1: column 18 (blockCount) is 0: an alignment has at least one block"},
      {line("+", "a\t100\t10\t30", "b\t200\t50\t70", "2\t5,15,\t10,\t50,55,"),
       "in.psl:1: column 20 (qStarts) holds 1 values, blockCount is 2"},
      {line("+", "a\t100\t10\t30", "b\t200\t50\t70", "1\t20,,\t10\t50"),
       "in.psl:1: column 19 (blockSizes) \"\" is not a non-negative integer"},
      {line("+", "a\t100\t10\t30", "b\t200\t50\t70", "1\t20\t95\t50"),
       "in.psl:1: column 20 (qStarts) block 1 (start 95, size 20) runs past the sequence size 100"},
      // A minus-strand block given in forward positions lands outside the aligned interval.
      {line("-", "a\t100\t10\t30", "b\t200\t50\t70", "1\t20\t10\t50"),
       "in.psl:1: column 20 (qStarts) block 1 (start 10, size 20) lies outside the aligned "
       "interval 10-30 (minus-strand starts are counted on the reverse complement)"},
      {line("+", "a\t100\t10\t30", "b\t200\t50\t70", "1\t20\t10\t60"),
       "in.psl:1: column 21 (tStarts) block 1 (start 60, size 20) lies outside the aligned "
       "interval 50-70"},
      {kForward + line("+", "a\t101\t10\t30", "b\t200\t50\t70", "1\t20\t10\t50"),
       "in.psl:2: column 11 (qSize) gives a the size 101, an earlier line gave 100"},
      {"psLayout version 3\n\nmatch\n\n\n\n" + kForward,
       "in.psl:7: psLayout header does not end with a line of dashes"},
      {"psLayout version 3\n", "in.psl:1: psLayout header does not end with a line of dashes"},
  };
  // Compares the whole message, so a change to its wording, line or column number needs a matching
  // change in the table.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

// Two blocks: a gapped one against the minus strand of t1 (E-value 1e-20, 8 letters of q1), and a
// short forward one (E-value 5, 4 letters).
const std::string kMaf =
    "##maf version=1\n# made by hand\n\n"
    "a score=50 E=1e-20\n"
    "s q1 10 8 + 1000 ACGT--ACGT\n"
    "s t1  5 9 - 2000 ACGTACAC-T\n\n"
    "a score=10 E=5\r\n"
    "s q1 100 4 + 1000 ACGT\r\n"
    "s t1 100 4 + 2000 ACGT\r\n";

// The default filter is the one AlignmentFilter starts with; with it both blocks of kMaf are kept.
PslData read_maf(const std::string& text, const dotplot::AlignmentFilter& filter = {}) {
  std::istringstream in(text);
  return dotplot::read_maf(in, "in.maf", filter);
}

TEST(ReadMaf, RunsOfAlignedColumnsBecomeBlocks) {
  // Detection works from the "##maf" header or, without one, from an "a" line after blank lines; a
  // PSL line must not pass.
  ASSERT_TRUE(dotplot::looks_like_maf(kMaf));
  ASSERT_TRUE(dotplot::looks_like_maf("\na score=1\n"));
  ASSERT_FALSE(dotplot::looks_like_maf(kForward));
  const PslData d = read_maf(kMaf);
  EXPECT_EQ(d.alignments, 2);
  EXPECT_EQ(d.reverse_alignments, 1);
  ASSERT_EQ(d.queries.size(), 1u);
  EXPECT_EQ(d.texts[0].size, 2000);
  // Columns ACGT | --/AC (t only) | GT | G/- (q only) | T: blocks of 4, 2 and 1 columns. The
  // minus-strand starts 5, 11 and 13 count on the reverse complement: forward 1991, 1987, 1986.
  ASSERT_EQ(d.segments.size(), 4u);
  // Each row holds q0, t0, q1, t1. For the second block, text start 11 with size 2 gives 2000 - 11
  // - 2 = 1987 up to 1989, while the query falls from 16 to 14. The third starts at query letter
  // 17, because the letter facing a gap uses up 16.
  const double expected[3][4] = {{14, 1991, 10, 1995}, {16, 1987, 14, 1989}, {18, 1986, 17, 1987}};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(d.segments[k].reverse);
    EXPECT_DOUBLE_EQ(d.segments[k].q0, expected[k][0]);
    EXPECT_DOUBLE_EQ(d.segments[k].t0, expected[k][1]);
    EXPECT_DOUBLE_EQ(d.segments[k].q1, expected[k][2]);
    EXPECT_DOUBLE_EQ(d.segments[k].t1, expected[k][3]);
  }
  EXPECT_FALSE(d.segments[3].reverse);
}

// Both limits are inclusive: 1e-20 keeps the alignment with exactly that E-value, and length 8
// keeps the one with 8 letters. Length 9 drops it although its t1 side has 9 letters, so the first
// sequence is what counts. Chunks must survive even when no alignment is drawn, so that filtering
// does not change the axes.
TEST(AlignmentFilter, LeavesOutWeakAndShortAlignmentsButKeepsTheirChunks) {
  struct Case {
    double max_evalue;
    int64_t min_length;
    int64_t drawn, left_out;
  };
  const double all = std::numeric_limits<double>::infinity();
  const Case cases[] = {{all, 0, 2, 0}, {1e-20, 0, 1, 1}, {1e-21, 0, 0, 2}, {all, 5, 1, 1}, {all, 8, 1, 1},
                        {all, 9, 0, 2}, {5, 4, 2, 0}};
  // The PSL pair: 20 and 10 letters of the first file.
  const std::string psl = kForward + line("+", "a\t100\t40\t50", "b\t200\t0\t10", "1\t10\t40\t0");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.max_evalue) + " " + std::to_string(c.min_length));
    const PslData d = read_maf(kMaf, {c.max_evalue, c.min_length});
    EXPECT_EQ(d.alignments, c.drawn);
    EXPECT_EQ(d.filtered_out, c.left_out);
    EXPECT_EQ(d.queries.size(), 1u);
    EXPECT_EQ(d.texts.size(), 1u);
    if (c.drawn == 0) {
      EXPECT_TRUE(d.segments.empty());
    }
  }
  // The limit of 15 lies between the two PSL lengths. The kept alignment still contributes both of
  // its blocks, hence one alignment but two segments.
  std::istringstream in(psl);
  const PslData d = dotplot::read_psl(in, "in.psl", {std::numeric_limits<double>::infinity(), 15});
  EXPECT_EQ(d.alignments, 1);
  EXPECT_EQ(d.filtered_out, 1);
  EXPECT_EQ(d.segments.size(), 2u);
}

TEST(ReadMaf, RejectsMalformedBlocksNamingTheLine) {
  const std::string a = "a score=1 E=0.5\n";
  const std::string q = "s q 0 4 + 100 ACGT\n";
  const std::string t = "s t 0 4 + 100 ACGT\n";
  struct Case {
    std::string text, error;
  };
  const Case cases[] = {
      {q + t, "in.maf:1: an \"s\" line outside an alignment block (no \"a\" line before it)"},
      {a + q + t + t, "in.maf:1: a pairwise alignment block holds two \"s\" lines, this one 3"},
      {a + q, "in.maf:1: a pairwise alignment block holds two \"s\" lines, this one 1"},
      {a + "s q 0 5 + 100 ACGT\n" + t, "in.maf:2: the text holds 4 letters, the size is 5"},
      {a + q + "s t 0 4 + 100 ACG-T\n", "in.maf:1: the two \"s\" lines have texts of different lengths"},
      {a + q + "s t 0 4 x 100 ACGT\n", "in.maf:3: the strand of an \"s\" line is + or -"},
      {a + q + "s t 98 4 + 100 ACGT\n", "in.maf:3: the aligned letters run past the source size"},
      {a + q + "s t 0 4 +\n", "in.maf:3: an \"s\" line has 7 fields, this one 5"},
      {a + q + t + "\n" + a + "s q 0 4 + 90 ACGT\n" + t, "in.maf:5: gives q the size 90, an earlier block gave 100"},
      {"a score=1 E=x\n", "in.maf:1: E-value \"x\" is not a number"},
      {a + q + t + "p\n", "in.maf:4: unexpected line starting with \"p\""},
  };
  for (const Case& c : cases) {
    std::string error = "(no error)";
    try {
      read_maf(c.text);
    } catch (const InputError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.text;
  }
  // A finite E-value limit cannot be applied to a block without an E-value, so the reader must
  // refuse the block rather than keep or drop it silently.
  std::string error;
  try {
    read_maf("a score=1\n" + q + t, {1.0, 0});
  } catch (const InputError& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "in.maf:1: the \"a\" line has no E-value (E=) to filter by");
}

// Steps are 1, 2 or 5 times a power of ten, the smallest whose whole multiples within the length
// do not exceed the limit. For 40001 a step of 5000 fits 8 times, which suits a limit of 8; with 7
// the step has to grow to 10000. Length 0 still gives 1, so the step is never zero here.
TEST(Ticks, StepsAndLabelsUseReadableUnits) {
  EXPECT_EQ(dotplot::tick_step(0, 8), 1);
  EXPECT_EQ(dotplot::tick_step(10000, 8), 2000);
  EXPECT_EQ(dotplot::tick_step(10001, 8), 2000);
  EXPECT_EQ(dotplot::tick_step(40001, 8), 5000);
  EXPECT_EQ(dotplot::tick_step(40001, 7), 10000);
  EXPECT_EQ(dotplot::tick_step(3000000000LL, 8), 500000000);
  struct Case {
    int64_t value, step;
    const char* label;
  };
  // The unit follows the step, not the value: 1500000 at step 500000 stays in kb, so labels on one
  // axis need no fractions. Zero carries no unit.
  const Case cases[] = {{0, 1000, "0"},          {500, 500, "500 bp"},
                        {4000, 2000, "4 kb"},    {1500000, 500000, "1500 kb"},
                        {3000000, 1000000, "3 Mb"}, {2000000000, 1000000000, "2 Gb"}};
  for (const Case& c : cases) EXPECT_EQ(dotplot::tick_label(c.value, c.step), c.label);
}

TEST(SvgText, EscapesMarkupAndReplacesBadBytes) {
  EXPECT_EQ(dotplot::xml_text("a<b>&\"c\""), "a&lt;b&gt;&amp;&quot;c&quot;");
  // The valid two-byte character passes unchanged, while the invalid byte and the control
  // character each become one question mark.
  EXPECT_EQ(dotplot::xml_text("r\xc3\xa9s\xff\x01"), "r\xc3\xa9s??");
  EXPECT_EQ(dotplot::xml_text("\xe2\x80"), "??");  // cut multi-byte character
  EXPECT_EQ(dotplot::fit_text("chromosome1", 20), "chromosome1");
  EXPECT_EQ(dotplot::fit_text("chromosome1", 7), "chro...");
  // Width is counted in characters, not bytes: one two-byte letter plus three dots fills the limit
  // of 4, and the cut never splits a letter.
  EXPECT_EQ(dotplot::fit_text("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 4), "\xc3\xa9...");
  // With room for the dots alone, the label is dropped altogether.
  EXPECT_EQ(dotplot::fit_text("chromosome1", 3), "");
}

// Default-constructed data has no chunks, so both axes have zero length; the frame, the notice and
// the count in the title must still be written.
TEST(SvgPlot, EmptyReportStillGivesAFramedPlot) {
  std::ostringstream out;
  dotplot::PlotOptions options;
  options.title = "x";
  dotplot::write_svg(out, PslData{}, options);
  const std::string svg = out.str();
  EXPECT_NE(svg.find("id=\"plot-area\""), std::string::npos);
  EXPECT_NE(svg.find("no alignments"), std::string::npos);
  EXPECT_NE(svg.find("x \xe2\x80\x94 0 alignments"), std::string::npos);
  // Scaling by a zero length could put "nan" into the coordinates, so its absence is checked
  // across the whole output.
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  // The closing tag and its newline are 7 characters, so this shows that the document was written
  // to its end.
  EXPECT_EQ(svg.compare(svg.size() - 7, 7, "</svg>\n"), 0);
}

}  // namespace
