// Command line in process: accepted values and what they set, cost and gap conversions, seed
// lists, derived values, report files and pipes as inputs. The exact error lines and the usage
// text with its placeholders are checked on the built binary (tests/blackbox/cli_cases.py).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cmdline.hpp"
#include "run/config.hpp"
#include "output/report.hpp"
#include "sequence/codes.hpp"
#include "support/test_support.hpp"

namespace vesk {
namespace {

// Parsing writes into process-wide globals, so each test starts from a reset state. Several parse
// calls inside one test build on each other's values unless the test resets in between.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_globals();
    // The seed stage installs the defaults; keep the usage text meaningful without it.
    if (!gp_motif[0]) {
      // Both entries have to be set, because the usage test reads gp_motif[0] and gp_motif[1]
      // directly.
      gp_motif[0] = strdup("###-#@-##@##");
      gp_motif[1] = strdup("###--#-#--#-###");
      gp_motif_count = 2;
    }
    // Tests that involve report files compare this content afterwards to show that the input was
    // not overwritten.
    input_ = test::write_temp_file(">a\nACGT\n");
  }

  // Runs the argument loop on "vesk" followed by `args`.
  static void parse(std::vector<std::string> args) {
    // The program name goes in before any pointer is taken, since inserting can move the strings
    // and leave earlier pointers dangling.
    args.insert(args.begin(), "vesk");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // The closing null matches the argv of main and is not counted, because argc comes from
    // args.size().
    argv.push_back(nullptr);
    parse_command_line(static_cast<int>(args.size()), argv.data());
  }

  std::string input_;
};

std::string read_file(const std::string& path) {
  // A file that cannot be opened also yields an empty string, so an empty result alone does not
  // prove that the file exists.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(CommandLine, AcceptedValuesSetTheirFields) {
  struct Case {
    std::vector<std::string> args;
    // Evaluated after parsing; the lambdas capture nothing and read the globals at that moment.
    std::function<bool()> holds;
  };
  // Numbers are read up to the first unusable character, so "3x" gives 3 and "abc" gives 0. A
  // repeated option keeps its last value. The sort mode splits into digits: 88 gives key 8 and
  // chunk order 8, while 5 gives key 5 and chunk order 0.
  const std::vector<Case> cases = {
      {{"-d", "3x"}, [] { return gp_display_mode == 3; }},
      {{"--display", " 4"}, [] { return gp_display_mode == 4; }},
      {{"-r", "0", "--reverse", "1"}, [] { return gp_strand_mode == 1; }},
      {{"-s", "88"}, [] { return gp_sort_mode == 88 && gp_sort_key == 8 && gp_sort_chunk_order == 8; }},
      {{"--sort", "5"}, [] { return gp_sort_key == 5 && gp_sort_chunk_order == 0; }},
      {{"-l"}, [] { return gp_mask_lowercase == 1; }},
      {{"-T", "0", "-O", "1", "-S", "2147483647"},
       [] { return gp_tandem_distance == 0 && gp_max_ungapped == 1 && gp_selected_chunk == 2147483647; }},
      {{"-X", "100", "-c", "1"}, [] { return gp_xdrop == 100 && gp_hit_criterion == 1; }},
      {{"-m", "99", "-i", "100", "-a", "1"},
       [] { return gp_mutation_rate == 99 && gp_indel_rate == 100 && gp_alpha == 1; }},
      {{"-E", "1e-100"}, [] { return gp_evalue == 1e-100; }},
      {{"--Expectation", "2.5e3junk"}, [] { return gp_evalue == 2500.0; }},
      {{"-w", "abc"}, [] { return gp_window_coef == 0.0; }},
      {{"-w", "0x10"}, [] { return gp_window_coef == 0.0; }},  // decimal only: reads the 0
      {{"-e", "6", "-t", "1e100"}, [] { return gp_entropy == 6.0 && gp_trim == 1e100; }},
      {{"-L", "0.2,0.1"}, [] { return lambda == 0.2 && K == 0.1; }},
      {{"-W", "0, 7"}, [] { return gp_window_min == 0 && gp_window_max == 7; }},
      {{"-G", "-20,-3"}, [] { return gp_gap_open == -20 && gp_gap_extend == -3; }},
      {{"-C", "9", "-M", "0"},
       [] {
         // The later -M replaces the match cost 9 given by -C with 1, and sets the gap scores as
         // well.
         return gp_matrix_index == 0 && gp_costs[0] == 1 && gp_costs[1] == -3 && gp_costs[2] == -2 &&
                gp_costs[3] == -3 && gp_gap_open == -8 && gp_gap_extend == -2 && gp_matrix_given == 0;
       }},
  };
  for (const Case& c : cases) {
    // Without this reset, a field left by an earlier case could satisfy a later one.
    test::reset_globals();
    parse(c.args);
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_TRUE(c.holds()) << joined;
  }
}

TEST_F(CommandLine, CostsAreSignedAndCompleted) {
  struct Case {
    std::string value;
    // In the order match, transition, transversion, other. Omitted costs are filled in: "2" gives
    // -2 for all three mismatches, and "1,-3,-2" gets -3 as its fourth value, not the -2 before
    // it.
    int costs[4];
    std::string warnings;
  };
  const std::string match = "* Warning : \"match costs are converted into positive value\" \n";
  const std::string mismatch =
      "* Warning : \"mismatch costs (transition/transversion/other) are converted into negative "
      "values\" \n";
  const std::vector<Case> cases = {
      {"2", {2, -2, -2, -2}, ""},
      {"-2", {2, -2, -2, -2}, match},
      {"1,3", {1, -3, -3, -3}, mismatch},
      {"1,-3,-2", {1, -3, -2, -3}, ""},
      {"-1,3,2,4", {1, -3, -2, -4}, match + mismatch},
      {"1x,-2", {1, -2, -2, -2}, ""},
  };
  for (const Case& c : cases) {
    test::reset_globals();
    // Set beforehand so that the check for 0 below shows that a short -C list clears the flag.
    gp_matrix_given = 1;
    ::testing::internal::CaptureStderr();
    parse({"-C", c.value});
    // An exact comparison, so a case with no expected warning fails on any output, and three
    // converted mismatch costs must still give a single warning.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warnings) << c.value;
    EXPECT_EQ(std::vector<int>(gp_costs, gp_costs + 4), std::vector<int>(c.costs, c.costs + 4)) << c.value;
    EXPECT_EQ(gp_matrix_given, 0) << c.value;
    EXPECT_EQ(gp_gap_open, -16) << "-C leaves the gap scores alone";
  }
}

TEST_F(CommandLine, SixteenCostsAreAMatrixKeptAsRead) {
  // The second value stays +2, whereas in a list of up to four costs it would be turned negative.
  parse({"-C", "7,2,-3,-4,-5,6,-7,-8,-9,-10,11,-12,-13,-14,-15,16"});
  EXPECT_EQ(gp_matrix_given, 1);
  EXPECT_EQ(std::vector<int>(gp_costs, gp_costs + 4), (std::vector<int>{7, 2, -3, -4}));
}

TEST_F(CommandLine, PositiveGapScoresAreNegated) {
  ::testing::internal::CaptureStderr();
  parse({"-G", "5,-2"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "* Warning : \"gaps costs are converted into negative values\" \n");
  EXPECT_EQ(gp_gap_open, -5);
  EXPECT_EQ(gp_gap_extend, -2);
}

TEST_F(CommandLine, PatternListReplacesTheSeeds) {
  std::string list;
  for (int i = 0; i < kMaxSeeds; ++i) {
    if (i) list += ',';
    list += i % 2 ? "#@#" : "##-#";
  }
  // The lone "#" from the first -p must vanish; if lists were added together, the count would
  // exceed kMaxSeeds.
  parse({"-p", "#", "-p", list});
  ASSERT_EQ(gp_motif_count, kMaxSeeds);
  // The seeds are ordered by span, shortest first.
  EXPECT_STREQ(gp_motif[0], "#@#");
  // Index 31 must fall among the span 4 seeds, which follow all those of span 3, so this check
  // depends on the value of kMaxSeeds.
  EXPECT_STREQ(gp_motif[31], "##-#");

  parse({"--pattern", "1T-x,"});  // an empty last piece is still a pattern (of span 0)
  ASSERT_EQ(gp_motif_count, 2);
  EXPECT_STREQ(gp_motif[0], "");
  EXPECT_STREQ(gp_motif[1], "#@-@");
  // The entry after the last pattern must be null, even though the longer list before it had
  // filled that slot.
  EXPECT_EQ(gp_motif[2], nullptr);
}

TEST_F(CommandLine, FileNamesAreRecordedInOrder) {
  const std::string second = test::write_temp_file(">b\nGG\n");
  parse({"-d", "0", input_, "-r", "1", second});
  EXPECT_EQ(gp_nb_files, 2);
  EXPECT_EQ(std::string(gp_files[0]), input_);
  EXPECT_EQ(std::string(gp_files[1]), second);
}

TEST_F(CommandLine, DerivedValuesFollowTheOptions) {
  parse({"-l", "-m", "30", "-i", "10", "-a", "1", input_});
  derive_run_values();
  // Options are given in percent and stored as fractions, so 30 becomes 0.30.
  EXPECT_DOUBLE_EQ(gp_mutation_ratio, 0.30);
  EXPECT_DOUBLE_EQ(gp_indel_ratio, 0.10);
  EXPECT_DOUBLE_EQ(gp_alpha_ratio, 0.01);
  EXPECT_EQ(gv_hit_window, gv_rho + gv_delta + 1);
  for (int code = 16; code < 32; ++code) EXPECT_EQ(gv_code_masked[code], 1) << code;
}

TEST_F(CommandLine, ReportFilesAreEmptiedOnlyAfterTheCheck) {
  const std::string first = test::write_temp_file("old report 1");
  const std::string last = test::write_temp_file("old report 2");
  parse({"-o", first, input_, "--output", last});
  EXPECT_EQ(read_file(first), "old report 1") << "nothing is truncated while arguments are read";
  EXPECT_EQ(gv_output_names, (std::vector<std::string>{first, last}));
  derive_run_values();
  ASSERT_NE(gp_output, nullptr);
  std::fputs("new", gp_output);
  // Flushing rules out stdio buffering as the reason why the named file is still empty below.
  std::fflush(gp_output);
  EXPECT_EQ(read_file(first), "");
  EXPECT_EQ(read_file(last), "") << "the report appears only once it is complete";
  close_report_stream();
  EXPECT_EQ(read_file(last), "new");
  EXPECT_EQ(read_file(input_), ">a\nACGT\n");
}

TEST_F(CommandLine, ReportFileThatIsAnInputIsRefusedInEitherOrder) {
  for (const bool output_first : {true, false}) {
    test::reset_globals();
    const std::vector<std::string> args =
        output_first ? std::vector<std::string>{"-o", input_, input_}
                     : std::vector<std::string>{input_, "-o", input_};
    // The statement runs in a child process, so its exit does not end the test and its changes to
    // the globals are lost.
    EXPECT_EXIT(
        {
          parse(args);
          derive_run_values();
        },
        ::testing::ExitedWithCode(1), "Output file \".*\" is also an input file");
    EXPECT_EQ(read_file(input_), ">a\nACGT\n");
  }
}

TEST_F(CommandLine, PipeInputPassesTheOpenCheckUnread) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], ">p\nAC\n", 6), 6);
  close(fds[1]);
  parse({"/dev/fd/" + std::to_string(fds[0])});
  EXPECT_EQ(gp_nb_files, 1);
  char buf[16] = {};
  // Reads from the same pipe; had the open check consumed anything, fewer than 6 bytes would be
  // left.
  EXPECT_EQ(read(fds[0], buf, sizeof buf), 6);
  EXPECT_STREQ(buf, ">p\nAC\n");
  close(fds[0]);
}

TEST_F(CommandLine, UsageListsTheCurrentSeeds) {
  ::testing::internal::CaptureStderr();
  write_usage();
  const std::string usage = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(usage.find("\n                 (default  \"" + std::string(gp_motif[0]) + "," +
                       gp_motif[1] + "\")\n      -c <int>"),
            std::string::npos)
      << usage;
}

}  // namespace
}  // namespace vesk
