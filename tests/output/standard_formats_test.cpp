// Number forms of the standard formats: blastn's E-value and bit score forms and the BED score.
#include "output/standard_formats.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vesk {
namespace {

// Values on both sides of each limit of blastn's forms, and values seen in its output.
TEST(StandardFormats, EvaluesInBlastnForms) {
  const std::vector<std::pair<double, const char*>> cases = {
      {0.0, "0.0"},          {1e-200, "0.0"},       {2e-180, "2.00e-180"},
      {1.02e-138, "1.02e-138"}, {2.21e-18, "2.21e-18"}, {0.000899, "8.99e-04"},
      {0.0009, "0.001"},     {0.0163, "0.016"},     {0.0999, "0.100"},
      {0.1, "0.10"},         {0.75, "0.75"},        {1.0, "1.0"},
      {9.6, "9.6"},          {10.0, "10"},          {35.2, "35"},
      {449.0, "449"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(blast_evalue_text(value), text) << value;
}

TEST(StandardFormats, BitScoresInBlastnForms) {
  const std::vector<std::pair<double, const char*>> cases = {
      {9.5, " 9.5"},       {48.64, "48.6"},     {99.9, "99.9"},     {99.95, " 99"},
      {100.84, "100"},     {132.9, "132"},      {98436.7, "98436"}, {99999.0, "99999"},
      {99999.5, "1.000e+05"}, {2434000.0, "2.434e+06"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(blast_bitscore_text(value), text) << value;
}

TEST(StandardFormats, BedScoreIsTheTruncatedBitScoreWithin0To1000) {
  const std::vector<std::pair<double, int>> cases = {
      {-3.0, 0}, {0.4, 0}, {132.9, 132}, {999.99, 999}, {1000.0, 1000}, {3899.5, 1000},
      {std::nan(""), 0},
  };
  for (const auto& [bits, score] : cases) EXPECT_EQ(bed_score(bits), score) << bits;
}

}  // namespace
}  // namespace vesk
