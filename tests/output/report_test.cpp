/*
 * Checks the text that display_MA_list writes in display modes 0 to 5, using small alignment
 * records built by hand. A test fills the two sequence sets, links records into a list with
 * record(), and lets report() send the list through a temporary file and hand back the text, which
 * split() and record_lines() then take apart. The writer reads its mode, stream, sequence sets,
 * statistics constants and record limit from globals, so they must be set before report() runs.
 * The last tests call the writer directly on their own streams, mostly in a child process where
 * writes fail and exit status 1 is expected.
 */
#include "output/report.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "run/config.hpp"
#include "sequence/seqset.hpp"
#include "stats/karlin.hpp"
#include "support/test_support.hpp"

namespace vesk {
namespace {

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against the format string.
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
  // vsnprintf cuts the text at 511 characters, so a longer expected string would lose its end
  // without notice.
  char buf[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

// The code is the letter's index in kLetters, plus 16 for lowercase: 'N' gives 6 and 'n' gives 22.
// The letter must occur in the table in one of the two cases, because a failed search returns a
// null pointer that the subtraction cannot use.
unsigned char code_of(char c) {
  static const char kLetters[] = "ACGTRYNUKWSMVHDB";
  const bool lower = c >= 'a' && c <= 'z';
  const char upper = lower ? static_cast<char>(c - 32) : c;
  const char* p = std::strchr(kLetters, upper);
  return static_cast<unsigned char>((p - kLetters) + (lower ? 16 : 0));
}

// Keeps the case, so lowercase stretches stay lowercase on the reverse strand. Letters other than
// A, C, G and T come back unchanged, which is right for N.
char complement_letter(char c) {
  switch (c) {
    case 'A': return 'T';
    case 'C': return 'G';
    case 'G': return 'C';
    case 'T': return 'A';
    case 'a': return 't';
    case 'c': return 'g';
    case 'g': return 'c';
    case 't': return 'a';
    default: return c;
  }
}

// Keeps empty fields, a trailing one included.
std::vector<std::string> split(const std::string& s, char sep) {
  // Starting with one empty field means n separators give n + 1 fields, and back() is valid even
  // for empty input.
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == sep) out.emplace_back();
    else out.back() += c;
  }
  return out;
}

// Lines of the report that belong to records (not headers, not track lines).
std::vector<std::string> record_lines(const std::string& report) {
  // The first line of a record in modes 0 and 1 begins with "*(", so it survives the test for "*
  // ", which drops only the name, score and mutation lines of mode 1. The empty field after the
  // last newline is dropped too.
  std::vector<std::string> out;
  for (const std::string& line : split(report, '\n'))
    if (!line.empty() && line[0] != '#' && line.rfind("track ", 0) != 0 && line.rfind("* ", 0) != 0)
      out.push_back(line);
  return out;
}

struct Chunk {
  std::string name;
  std::string letters;
};

// The fixture owns the letters and records, while the globals and the list hold plain pointers
// into its members.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_globals();
    lambda = 0.2;
    K = 0.1;
    // First set: "q0" of 1000 letters, "q1" of 500; second set: "t0" of 200 letters.
    std::string q0(1000, 'A');
    for (size_t i = 0; i < q0.size(); ++i) q0[i] = "ACGT"[(i * 7 + i / 3) % 4];
    set_first({{"q0", q0}, {"q1", std::string(500, 'C')}});
    // The ten letters in front of the copy of q0 put query position i opposite text position i +
    // 10. That is why record(0, 100, 10, 110) is a perfect match in the tests below. The length is
    // 2 + 8 + 190 = 200.
    set_second({{"t0", "GG" + std::string(8, 'T') + q0.substr(0, 190)}});
  }
  void TearDown() override {
    // Only a stream that a test left open is closed here; report() and close_report_stream() leave
    // the pointer null.
    if (gp_output) std::fclose(gp_output);
    gp_output = nullptr;
    // The sets point into vectors that die with the fixture, so the globals are emptied before
    // that happens.
    gv_seqset[0] = gv_seqset[1] = SeqSet{};
    data_rev = nullptr;
  }

  // Lays the chunks end to end without separators. With the default first set, the starts are 0
  // and 1000 and datasize is 1500.
  static void fill(SeqSet& set, std::vector<unsigned char>& store, const std::vector<Chunk>& chunks) {
    set = SeqSet{};
    store.clear();
    for (const Chunk& c : chunks) {
      set.chunkname.push_back(c.name);
      set.chunkstart.push_back(static_cast<int>(store.size()));
      set.chunksize.push_back(static_cast<int>(c.letters.size()));
      for (char l : c.letters) store.push_back(code_of(l));
    }
    set.nbchunks = static_cast<int>(chunks.size());
    set.datasize = static_cast<int>(store.size());
    // Taken after the last push_back, since a growing vector may move its letters.
    set.data = store.data();
  }

  // Also builds the reverse strand, chunk by chunk: each chunk is reverse-complemented in its own
  // place, so chunk starts are the same in both buffers.
  void set_first(const std::vector<Chunk>& chunks) {
    fill(gv_seqset[0], first_, chunks);
    std::vector<Chunk> rev = chunks;
    for (Chunk& c : rev) {
      c.letters.assign(c.letters.rbegin(), c.letters.rend());
      for (char& l : c.letters) l = complement_letter(l);
    }
    // Only the letters in rev_ are needed; the chunk table built along with them is the same as
    // the forward one and is dropped.
    SeqSet scratch;
    fill(scratch, rev_, rev);
    data_rev = rev_.data();
  }
  void set_second(const std::vector<Chunk>& chunks) { fill(gv_seqset[1], second_, chunks); }

  // A gap-free record with one anchor covering its bounds.
  MA* record(int ql, int qr, int tl, int tr, bool reverse = false, int query_chunk = 0) {
    // For (0, 100, 10, 110) the values are text end 110, text minus query offset 10, and length
    // 100. When the two intervals differ in length, the shorter one gives the anchor length.
    tuples_.push_back(tuple{nullptr, tr, tl - ql, std::min(qr - ql, tr - tl)});
    MA ma{};
    ma.tuples = &tuples_.back();
    ma.query_left = ql;
    ma.query_right = qr;
    ma.text_left = tl;
    ma.text_right = tr;
    ma.score = 60;
    ma.entropy = 1.5f;
    ma.query_chunk = query_chunk;
    ma.reverse = reverse ? 1 : 0;
    // A deque keeps its elements in place when it grows at the end, so the returned pointer, the
    // tuple addresses and the next links stay valid as records are added. After records_.clear()
    // the next record starts a new list, and earlier record pointers are dead.
    records_.push_back(ma);
    MA* m = &records_.back();
    if (records_.size() > 1) records_[records_.size() - 2].next = m;
    return m;
  }

  // Each call opens a fresh temporary file, so one test can print the same list in several modes.
  std::string report(int format) {
    gp_display_mode = format;
    gp_output = std::tmpfile();
    display_MA_list(records_.empty() ? nullptr : &records_.front());
    std::fflush(gp_output);
    std::rewind(gp_output);
    std::string out;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, gp_output)) > 0) out.append(buf, got);
    std::fclose(gp_output);
    // Without this, TearDown would close the same stream a second time.
    gp_output = nullptr;
    return out;
  }

  // The E-value and bit score the writer must print for score S with the search space m x n.
  static double evalue(int m, int n, int score) { return computeEvalue(K, lambda, m, n, score); }
  static double bits(int score) { return computeBitscore(K, lambda, score); }
  // With K = 1, lambda = 0 and score 0, the E-value K m n exp(-lambda S) is just 2 x 3 = 6, so any
  // other result shows that the real formula is not in place.
  static bool statistics_available() { return computeEvalue(1.0, 0.0, 2, 3, 0) == 6.0; }

  std::vector<unsigned char> first_, rev_, second_;
  std::deque<tuple> tuples_;
  std::deque<MA> records_;
};

TEST_F(ReportTest, EmptyListWritesOnlyTheHeaderOfTheTabularFormats) {
  const std::string header3 =
      "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n";
  EXPECT_EQ(header3.size(), 81u);
  // Indexed by display mode. Mode 5 expects nothing and mode 4 only its column header, because a
  // track line comes with a record, not with the report.
  const std::string expected[6] = {
      "",
      "",
      "# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, "
      "q. start, q. end, s. start, s. end, e-value, bit score\n",
      header3,
      "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity\n",
      "",
  };
  for (int format = 0; format <= 5; ++format) EXPECT_EQ(report(format), expected[format]) << "-d " << format;
}

TEST_F(ReportTest, PerfectForwardRecordInEveryFormat) {
  record(0, 100, 10, 110);
  const int m = gv_seqset[0].datasize, n = gv_seqset[1].datasize;
  const double e = evalue(m, n, 60), b = bits(60);
  // The record's interval 0 to 100 is half-open and counted from 0; modes 0 to 3 print it as 1 to
  // 100, while modes 4 and 5 keep 0 and 100.
  EXPECT_EQ(report(0), "*(1-100)(11-110)" + fmt(" Ev: %g s: 100/100 f\n", e));
  EXPECT_EQ(report(2), fmt("# Fields: Query id, Subject id, %% identity, alignment length, mismatches, "
                           "gap openings, q. start, q. end, s. start, s. end, e-value, bit score\n"
                           "q0\tt0\t100.00\t100\t0\t0\t1\t100\t11\t110\t%.2g\t%.3g\n", e, b));
  // Mode 3 puts the bit score before the E-value, the other way round from mode 2. "%2g" and "%3g"
  // set a minimum width, not a precision, so six significant digits are printed.
  EXPECT_EQ(record_lines(report(3)), std::vector<std::string>{fmt("1\t100\t11\t110\t100\t100\tf\t%2g\t%3g", b, e)});
  EXPECT_EQ(record_lines(report(4)), std::vector<std::string>{fmt("q0\t0\t100\t+\t10\t110\t%.3g\t%.2g\t100.00", b, e)});
  const std::string psl = report(5);
  EXPECT_EQ(psl.rfind("track name=\"q0\" description=\"empty\"\n"
                      "100\t0\t0\t0\t0\t0\t0\t0\t+\tq0\t1000\t0\t100\tt0\t200\t10\t110\t", 0), 0u) << psl;
  EXPECT_EQ(split(record_lines(psl).at(0), '\t').size(), 21u);
  EXPECT_EQ(psl.back(), '\n');
}

// Only the start of the output is compared; whatever follows the blank line is left open. The
// transitions and transversions, 2 + 1, agree with the triplet counts 1 + 2 + 0.
TEST_F(ReportTest, FullFormatStartsWithPositionsNamesScoreAndMutations) {
  MA* ma = record(0, 100, 10, 110);
  ma->query_triplet_mutations[0] = 1;
  ma->query_triplet_mutations[1] = 2;
  ma->transitions = 2;
  ma->transversions = 1;
  ma->score = 45;
  const double e = evalue(gv_seqset[0].datasize, gv_seqset[1].datasize, 45);
  const std::string expected =
      "*(1-100)(11-110)" + fmt(" Ev: %g s: 100/100 f\n", e) +
      "* \"q0\" (1000 bp) / \"t0\" (200 bp)\n" +
      fmt("* score = 45 : bitscore = %.2f\n", static_cast<double>(static_cast<float>(bits(45)))) +
      fmt("* mutations per triplet 1, 2, 0 (%.2e) | ts : 2 tv : 1 | entropy : 1.5\n\n",
          static_cast<double>(static_cast<float>(computeTripletProbability(1, 2, 0))));
  const std::string got = report(1);
  EXPECT_EQ(got.substr(0, expected.size()), expected);
}

// Reverse records hold query positions on the reverse strand. In q0, with 1000 letters, the
// stretch 0 to 100 is forward 1000 - 100 = 900 to 1000, printed as 901 to 1000 where counting
// starts at 1. Mode 2 marks the strand by swapping the text ends; modes 3 to 5 keep them rising
// and use a letter or sign.
TEST_F(ReportTest, CoordinatesOfForwardAndReverseRecords) {
  struct Case {
    int format;
    bool reverse;
    std::vector<int> fields;   // tab-separated fields of the record line to compare
    std::string expected;      // those fields joined with spaces
  };
  const Case cases[] = {
      {2, false, {6, 7, 8, 9}, "1 100 11 110"},
      {2, true, {6, 7, 8, 9}, "901 1000 110 11"},
      {3, false, {0, 1, 2, 3, 6}, "1 100 11 110 f"},
      {3, true, {0, 1, 2, 3, 6}, "901 1000 11 110 r"},
      {4, false, {1, 2, 3, 4, 5}, "0 100 + 10 110"},
      {4, true, {1, 2, 3, 4, 5}, "900 1000 - 10 110"},
      {5, false, {8, 10, 11, 12, 15, 16}, "+ 1000 0 100 10 110"},
      {5, true, {8, 10, 11, 12, 15, 16}, "- 1000 900 1000 10 110"},
  };
  for (const Case& c : cases) {
    records_.clear();
    record(0, 100, 10, 110, c.reverse);
    const std::vector<std::string> cols = split(record_lines(report(c.format)).at(0), '\t');
    std::string got;
    for (int f : c.fields) got += (got.empty() ? "" : " ") + cols.at(static_cast<size_t>(f));
    EXPECT_EQ(got, c.expected) << "-d " << c.format << (c.reverse ? " reverse" : " forward");
  }
  // Formats 0 and 1 show a reverse record's query positions falling.
  for (int format : {0, 1}) {
    records_.clear();
    record(0, 100, 10, 110, true);
    const std::string line = record_lines(report(format)).at(0);
    EXPECT_EQ(line.rfind("*(1000-901)(11-110) Ev: ", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 10), " 100/100 r");
  }
}

TEST_F(ReportTest, GapsShowAsOpeningsInsertsAndIdentity) {
  // One gap of three text letters: 100 query letters against 103 text letters.
  MA* ma = record(0, 100, 10, 113);
  ma->gaps = 3;
  ma->text_gaps = 3;
  ma->text_gap_opens = 1;
  ma->transitions = 1;
  const std::vector<std::string> blast = split(record_lines(report(2)).at(0), '\t');
  // Mismatches and gap letters both count against identity: (1 + 3) x 2 / 206 is 3.88 percent,
  // leaving 96.12. The divisor 3 + 100 + 103 is twice the alignment length.
  const double identity = ((1 + 3) * -2.0 / (3 + 100 + 103)) * 100.0 + 100.0;
  EXPECT_EQ(blast.at(2), fmt("%3.2f", identity));
  EXPECT_EQ(blast.at(3), "103");  // alignment length (100 + 103 + 3) / 2
  EXPECT_EQ(blast.at(4), "1");    // mismatches
  EXPECT_EQ(blast.at(5), "1");    // gap openings
  const std::vector<std::string> psl = split(record_lines(report(5)).at(0), '\t');
  EXPECT_EQ(psl.at(0), "99");  // matches (100 + 103 - 3) / 2 - 1
  EXPECT_EQ(psl.at(1), "1");
  EXPECT_EQ(psl.at(6), "1");   // tNumInsert
  EXPECT_EQ(psl.at(7), "3");   // tBaseInsert

  // A record without letters has no identity rather than a division by zero.
  records_.clear();
  record(5, 5, 5, 5);
  EXPECT_EQ(split(record_lines(report(4)).at(0), '\t').at(8), "0.00");
}

TEST_F(ReportTest, RecordLimitStopsAfterTheFirstRecordInEveryFormat) {
  record(0, 100, 10, 110);
  record(200, 300, 20, 120, true);
  gp_max_ungapped = 1;
  for (int format = 0; format <= 5; ++format) {
    std::size_t written = 0;
    // Recognises a record line in whichever mode is printed: "*(" for modes 0 and 1, a digit for 3
    // and 5, the query name for 2 and 4. For an empty line, line[0] is the terminating null, which
    // is not a digit.
    for (const std::string& line : split(report(format), '\n')) written += line.rfind("*(", 0) == 0 || std::isdigit(static_cast<unsigned char>(line[0])) || line.rfind("q0\t", 0) == 0;
    EXPECT_EQ(written, 1u) << "-d " << format;
  }
  gp_max_ungapped = 2;
  EXPECT_EQ(record_lines(report(3)).size(), 2u);
}

// The track line follows the order of the list: chunks 0, 1, 0 give three lines with q0 named
// twice, while 0, 0 gives one.
TEST_F(ReportTest, TrackLineAtEveryChangeOfFirstSetChunk) {
  struct Case {
    std::vector<int> chunks;
    std::vector<std::string> tracks;
  };
  const Case cases[] = {
      {{0, 0}, {"q0"}},
      {{0, 1, 0}, {"q0", "q1", "q0"}},
  };
  for (const Case& c : cases) {
    for (int format : {4, 5}) {
      records_.clear();
      for (int k : c.chunks) record(0, 100, 10, 110, false, k);
      std::vector<std::string> tracks;
      for (const std::string& line : split(report(format), '\n'))
        if (line.rfind("track ", 0) == 0) tracks.push_back(line);
      std::vector<std::string> expected;
      for (const std::string& name : c.tracks) expected.push_back("track name=\"" + name + "\" description=\"empty\"");
      EXPECT_EQ(tracks, expected) << "-d " << format << " with " << c.chunks.size() << " records";
    }
  }
}

TEST_F(ReportTest, SearchSpaceIsTheWholeFirstSetUnlessOneChunkIsSelected) {
  if (!statistics_available()) GTEST_SKIP() << "statistics functions not built in this tree";
  // Record on chunk q1 (500 letters) of a first set of 1500 letters; the second set has 200.
  record(0, 100, 10, 110, false, 1);
  // 0 selects no chunk and 2 means the second one, q1, so selection counts from 1.
  for (int selected : {0, 2}) {
    gp_selected_chunk = selected;
    const int m = selected ? 500 : 1500;
    // Written out here rather than taken from evalue(), as an independent check. With K = 0.1,
    // lambda = 0.2 and score 60, m = 1500 gives about 0.18 and m = 500 about 0.061.
    const double e = 200.0 * (m * K) * std::exp(-lambda * 60);
    const std::vector<std::string> bed = split(record_lines(report(4)).at(0), '\t');
    EXPECT_EQ(bed.at(7), fmt("%.2g", e)) << "-S " << selected;
    EXPECT_EQ(bed.at(6), fmt("%.3g", (60 * lambda - std::log(K)) / std::log(2.0)));
    EXPECT_EQ(split(record_lines(report(5)).at(0), '\t').at(10), "500");  // qSize
  }
}

TEST_F(ReportTest, LowercaseAndNAreCountedOnlyInsideTheAlignedQueryStretch) {
  // q0 ends in "acNn": q1 starts with lowercase letters that must never be counted.
  set_first({{"q0", std::string(96, 'A') + "acNn"}, {"q1", "nnnnacgt"}});
  set_second({{"t0", std::string(100, 'A')}});
  // The stretch ends at the last letter of q0, and q1 follows directly in the buffer, so reading
  // one letter too far would raise both counts.
  record(90, 100, 0, 10);
  const std::vector<std::string> psl = split(record_lines(report(5)).at(0), '\t');
  EXPECT_EQ(psl.at(2), "3");  // repMatches: a, c, n
  EXPECT_EQ(psl.at(3), "2");  // nCount: N, n
  // On the reverse strand the stretch is the reverse complement: "nNgt" then T's.
  records_.clear();
  // The stretch is "nNg": lowercase n and g, and two Ns in either case.
  record(0, 3, 0, 3, true);
  const std::vector<std::string> rev = split(record_lines(report(5)).at(0), '\t');
  EXPECT_EQ(rev.at(2), "2");
  EXPECT_EQ(rev.at(3), "2");

  // At the very end of an exact-size buffer nothing past the stretch is read.
  const std::vector<unsigned char> codes = {code_of('A'), code_of('n'), code_of('g'), code_of('N')};
  // Start 1 and length 3 cover n, g and N, up to the end of the buffer. A zero or negative length
  // must give 0.
  EXPECT_EQ(count_lowercase(codes.data(), 1, 3), 2);
  EXPECT_EQ(count_N(codes.data(), 1, 3), 2);
  EXPECT_EQ(count_lowercase(codes.data(), 4, 0), 0);
  EXPECT_EQ(count_N(codes.data(), 2, -5), 0);
}

// Write failures end the run with status 1 and a message; nothing is reported as success.
class ReportWriteErrorTest : public ReportTest {};

// /dev/full opens normally but refuses every write. A report this short can sit in the stream's
// buffer, so the failure may show only when close_report_stream flushes it. The second case sends
// the report to stdout, where an empty list in mode 2 still writes a header that can fail.
TEST_F(ReportWriteErrorTest, FullDiskIsAnErrorWhenTheReportIsClosed) {
  record(0, 100, 10, 110);
  const char* message = "\\* Error : \"cannot write the report: No space left on device\" \n";
  EXPECT_EXIT(
      {
        gp_output = std::fopen("/dev/full", "w");
        gp_display_mode = 0;
        display_MA_list(&records_.front());
        close_report_stream();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), message);
  EXPECT_EXIT(
      {
        if (!std::freopen("/dev/full", "w", stdout)) std::_Exit(2);
        gp_display_mode = 2;
        display_MA_list(nullptr);
        close_report_stream();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), message);
}

// There is no call to close_report_stream here, so display_MA_list itself must notice the error.
// The 2000 lines come to more than 50,000 bytes, well beyond a usual stream buffer, which forces a
// write midway.
TEST_F(ReportWriteErrorTest, LargeReportStopsAtTheFirstFailedWrite) {
  for (int i = 0; i < 2000; ++i) record(0, 100, 10, 110);
  EXPECT_EXIT(
      {
        gp_output = std::fopen("/dev/full", "w");
        gp_display_mode = 3;
        display_MA_list(&records_.front());
        std::_Exit(0);  // not reached: the writer stops before the end of the list
      },
      ::testing::ExitedWithCode(1), "cannot write the report: No space left on device");
}

// With SIGPIPE ignored, writing to a pipe whose read end is closed fails with an error instead of
// killing the child, so the writer gets to print its message and exit with 1.
TEST_F(ReportWriteErrorTest, ClosedPipeIsAnError) {
  record(0, 100, 10, 110);
  EXPECT_EXIT(
      {
        signal(SIGPIPE, SIG_IGN);
        int fds[2];
        if (pipe(fds) != 0) std::_Exit(2);
        close(fds[0]);
        gp_output = fdopen(fds[1], "w");
        gp_display_mode = 0;
        display_MA_list(&records_.front());
        close_report_stream();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "cannot write the report: Broken pipe");
}

TEST_F(ReportWriteErrorTest, CompleteReportClosesQuietly) {
  record(0, 100, 10, 110);
  const std::string path = test::write_temp_file("", ".txt");
  gp_output = std::fopen(path.c_str(), "w");
  gp_display_mode = 0;
  display_MA_list(&records_.front());
  close_report_stream();
  // The closed stream must also be cleared from the global, or TearDown would close it again.
  EXPECT_EQ(gp_output, nullptr);
  std::FILE* in = std::fopen(path.c_str(), "r");
  char buf[256] = {};
  const size_t got = std::fread(buf, 1, sizeof buf - 1, in);
  std::fclose(in);
  EXPECT_EQ(std::string(buf, got).rfind("*(1-100)(11-110) Ev: ", 0), 0u);
}

}  // namespace
}  // namespace vesk
