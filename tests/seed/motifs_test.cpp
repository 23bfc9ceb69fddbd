// Seed pattern parsing: canonical form, weights, spans, warnings and ordering by span.
#include "seed/motifs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/config.hpp"
#include "run/messages.hpp"
#include "support/test_support.hpp"

namespace vesk {
namespace {

// Feeds seed patterns through set_motif_patterns and InitMotifs, then checks the rewritten
// patterns, weights, spans and standard error text. Results sit in globals, where gp_motif,
// gv_seed_weight and gv_seed_span share one index, so the fixture resets them around each test.
// Patterns must be installed first, because InitMotifs rewrites and reorders them in place. A '#'
// adds 2 to the weight, an '@' adds 1 and a '-' nothing.
const std::string kInvalid =
    "* Warning : \"some Invalid chars in the seed : Silently replaced by \\'-\\'\" \n";
const std::string kEnds =
    "* Warning : \"chars Other than Full Matches ('#'/'1') at first/or/last position of the Seeds are "
    "Strongly Discouraged!!\" \n";

class MotifsTest : public ::testing::Test {
 protected:
  void SetUp() override { test::reset_globals(); }
  void TearDown() override { test::reset_globals(); }

  // Installs the patterns, parses them and returns what was written to standard error.
  std::string parse(const std::vector<const char*>& patterns) {
    // Installing comes before the capture starts, so the returned text holds the output of
    // InitMotifs alone.
    set_motif_patterns(patterns.data(), static_cast<int>(patterns.size()));
    ::testing::internal::CaptureStderr();
    InitMotifs();
    return ::testing::internal::GetCapturedStderr();
  }
  std::vector<std::string> order() const {
    std::vector<std::string> out;
    for (int i = 0; i < gp_motif_count; ++i) out.push_back(gp_motif[i]);
    return out;
  }
};

TEST_F(MotifsTest, DefaultsAreOwnedWritableCopies) {
  EXPECT_EQ(gp_motif_count, 2);
  EXPECT_EQ(order(), (std::vector<std::string>{"###-#@-##@##", "###--#-#--#-###"}));
  EXPECT_EQ(gv_seed_weight[0], 18);
  EXPECT_EQ(gv_seed_span[0], 12);
  EXPECT_EQ(gv_seed_weight[1], 18);
  EXPECT_EQ(gv_seed_span[1], 15);
  EXPECT_EQ(gv_min_span, 12);
  gp_motif[0][0] = '#';  // writable: InitMotifs rewrites in place
  // The arguments are the current gp_motif strings themselves, so their text has to survive the
  // replacement of that list.
  EXPECT_EQ(parse({gp_motif[0], gp_motif[1]}), "");
  EXPECT_EQ(gv_seed_weight[0], 18);
  EXPECT_EQ(gv_seed_span[1], 15);
}

struct ParseCase {
  const char* pattern;
  const char* canonical;
  int weight;
  int span;
  std::string warnings;
};

TEST_F(MotifsTest, CanonicalFormWeightSpanAndWarnings) {
  // The end check sees the replaced text: "a##" becomes "-##" and draws both warnings. For the
  // weights, "#T#X#x#" has four '#' and three jokers, 4 * 2 + 3 = 11.
  const std::vector<ParseCase> cases = {
      {"1@1", "#@#", 5, 3, ""},
      {"#T#X#x#", "#@#@#@#", 11, 7, ""},
      {"#_#*#0#-#", "#-#-#-#-#", 10, 9, ""},
      {"@##", "@##", 5, 3, kEnds},
      {"##-", "##-", 4, 3, kEnds},
      {"@#@", "@#@", 4, 3, kEnds + kEnds},
      {"#a#", "#-#", 4, 3, kInvalid},
      {"#ab#", "#--#", 4, 4, kInvalid + kInvalid},
      {"a##", "-##", 4, 3, kInvalid + kEnds},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(parse({c.pattern}), c.warnings) << c.pattern;
    EXPECT_STREQ(gp_motif[0], c.canonical) << c.pattern;
    EXPECT_EQ(gv_seed_weight[0], c.weight) << c.pattern;
    EXPECT_EQ(gv_seed_span[0], c.span) << c.pattern;
    // Spans rise and fall from case to case (3, 7, 9, 3), so a minimum kept from an earlier parse
    // would fail here.
    EXPECT_EQ(gv_min_span, c.span) << c.pattern;
  }
}

// The one character is both first and last yet warns once, whereas "@#@" warns twice.
TEST_F(MotifsTest, SingleJokerSeedWarnsOnce) {
  EXPECT_EQ(parse({"###", "-"}), kEnds);
  EXPECT_STREQ(gp_motif[0], "-");
  EXPECT_EQ(gv_seed_weight[0], 0);
  EXPECT_EQ(gv_min_span, 1);
}

TEST_F(MotifsTest, WarningClosesAnOpenDotLine) {
  // The vector of pointers dies at the end of this statement, so InitMotifs cannot rely on its
  // address.
  set_motif_patterns(std::vector<const char*>{"-#"}.data(), 1);
  gv_dots_open = 1;
  ::testing::internal::CaptureStderr();
  InitMotifs();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\n" + kEnds);
  EXPECT_EQ(gv_dots_open.load(), 0);
}

TEST_F(MotifsTest, OrderedBySpanSmallestFirst) {
  struct OrderCase {
    std::vector<const char*> patterns;
    std::vector<std::string> expected;
  };
  // Equal spans need not keep their given order: in the second case "###-#" and "##-##" both span
  // 5 and come out reversed, while the third case leaves its tie as given.
  const std::vector<OrderCase> cases = {
      {{"##-#", "#-#"}, {"#-#", "##-#"}},
      {{"###-#", "##-##", "##-#"}, {"##-#", "##-##", "###-#"}},
      {{"##-##", "###-#"}, {"##-##", "###-#"}},
      {{"#-#-#-#-#-#-#-#", "###-#-#-#-#-#-#", "#-##-###-##-#"}, {"#-##-###-##-#", "###-#-#-#-#-#-#", "#-#-#-#-#-#-#-#"}},
  };
  for (const OrderCase& c : cases) {
    parse(c.patterns);
    EXPECT_EQ(order(), c.expected);
    for (int i = 0; i < gp_motif_count; ++i) EXPECT_EQ(gv_seed_span[i], static_cast<int>(c.expected[i].size()));
  }
  // Weights move with their patterns.
  parse({"##@##", "#@#"});
  EXPECT_EQ(gv_seed_weight[0], 5);
  EXPECT_EQ(gv_seed_weight[1], 9);
  EXPECT_EQ(gv_min_span, 3);
}

TEST_F(MotifsTest, NewPatternsReplaceTheDefaults) {
  parse({"###"});
  EXPECT_EQ(gp_motif_count, 1);
  EXPECT_EQ(gp_motif[1], nullptr);
  EXPECT_EQ(gv_min_span, 3);
  EXPECT_EQ(gv_seed_weight[0], 6);
}

TEST_F(MotifsTest, HeaviestAcceptedSeed) {
  const std::string heaviest(kMaxSeedWeight / 2, '#');
  EXPECT_EQ(parse({heaviest.c_str()}), "");
  EXPECT_EQ(gv_seed_weight[0], kMaxSeedWeight);
}

TEST_F(MotifsTest, TooHeavySeedIsRefused) {
  // The weight is 2 + 1 + 13 * 2 = 29, one above the limit. A valid seed goes first, so the check
  // has to reach the second one.
  const std::string too_heavy = "#@" + std::string(kMaxSeedWeight / 2 - 1, '#');
  EXPECT_EXIT(
      {
        set_motif_patterns(std::vector<const char*>{"###", too_heavy.c_str()}.data(), 2);
        InitMotifs();
      },
      ::testing::ExitedWithCode(1),
      "^\\* Error : \"seed weight of 29 bits is too large : at most 28 bits \\(14 '#'\\) are allowed per seed\" \n$");
}

}  // namespace
}  // namespace vesk
