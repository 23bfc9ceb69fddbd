// Mapping roles and qualities of the mapper formats, on alignments given by their interval on a
// second-file record and their score.
#include "output/mapping_quality.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vesk {
namespace {

struct Placed {
  int record, start, end, score;
  MappingRole role;
  int mapq;
};

// Builds the list in the order given and checks every alignment's role and quality.
void expect_roles(const std::vector<Placed>& cases) {
  std::vector<MA> list(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    list[i] = MA{};
    list[i].text_chunk = cases[i].record;
    list[i].text_left = cases[i].start;
    list[i].text_right = cases[i].end;
    list[i].score = cases[i].score;
    list[i].next = i + 1 < cases.size() ? &list[i + 1] : nullptr;
  }
  const MappingTable table = mapping_roles(cases.empty() ? nullptr : &list[0], 1000);
  for (size_t i = 0; i < cases.size(); ++i) {
    const MappingInfo info = table.at(&list[i]);
    EXPECT_EQ(info.role, cases[i].role) << "alignment " << i;
    EXPECT_EQ(info.mapq, cases[i].mapq) << "alignment " << i;
  }
}

constexpr MappingRole R = MappingRole::representative;
constexpr MappingRole P = MappingRole::primary;
constexpr MappingRole S = MappingRole::secondary;

TEST(MappingRoles, AloneIsRepresentativeWithQuality60) { expect_roles({{0, 0, 100, 500, R, 60}}); }

// 90 of B's 90 letters lie in A: B is secondary; A's quality is round(60 (1 - 400/500)) = 12.
TEST(MappingRoles, CoveredAlignmentIsSecondaryAndLowersTheQuality) {
  expect_roles({{0, 10, 100, 400, S, 0}, {0, 0, 100, 500, R, 12}});
}

// 40 of C's 140 letters lie in A: not more than half, so C is primary too (supplementary in SAM).
TEST(MappingRoles, HalfCoveredOrLessStaysPrimary) {
  expect_roles({{0, 0, 100, 500, R, 60}, {0, 60, 200, 300, P, 60}, {0, 150, 250, 200, P, 60}});
}

// D lies 20 letters in A and 90 in C: it belongs to C, whose quality is round(60 (1 - 350/400)).
TEST(MappingRoles, SecondaryBelongsToThePrimaryCoveringMostOfIt) {
  expect_roles({{0, 0, 100, 500, R, 60}, {0, 100, 200, 400, P, 8}, {0, 80, 190, 350, S, 0}});
}

// Each second-file record has its own placements; equal scores keep the list order.
TEST(MappingRoles, RecordsAreIndependentAndTiesKeepListOrder) {
  expect_roles({{1, 0, 100, 300, R, 0}, {0, 0, 100, 300, R, 60}, {1, 0, 100, 300, S, 0}});
}

}  // namespace
}  // namespace vesk
