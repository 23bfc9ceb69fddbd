// The scanning thread's table of window ends: two-byte entries give the candidate search the
// answers of four-byte ones for ends near the scan position, whatever their base and tuple bits,
// and moving the base forgets exactly the ends that fall below it and keeps every tuple bit.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "hits/scan.hpp"
#include "hits/scan_core.hpp"

namespace vesk::scan_core {
namespace {

// A rebase keeping `keep` below the scan position.
void moving_the_base(int keep) {
  PositionTable t;
  ASSERT_TRUE(t.prepare(1000, true, keep));
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(t.get(static_cast<size_t>(i)), -1);
  // Ends 0 .. 29970; every third slot holds a tuple, set before or after its end.
  uint16_t* const e = t.narrow_data();
  auto flagged = [&](int i) { return (e[i] & PositionTable::kTupleFlag) != 0; };
  for (int i = 0; i < 1000; ++i) {
    if (i % 6 == 0) e[i] |= PositionTable::kTupleFlag;
    t.put(static_cast<size_t>(i), i * 30);
    if (i % 6 == 3) e[i] |= PositionTable::kTupleFlag;
  }
  EXPECT_FALSE(t.advance(PositionTable::kReach - 1));
  EXPECT_EQ(t.base(), 0);
  ASSERT_TRUE(t.advance(PositionTable::kReach + 100));
  const int base = PositionTable::kReach + 100 - keep;
  EXPECT_EQ(t.base(), base);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(t.get(static_cast<size_t>(i)), i * 30 >= base ? i * 30 : -1) << i;
    EXPECT_EQ(flagged(i), i % 3 == 0) << i;
  }
  t.put(3, base + 5);
  EXPECT_TRUE(flagged(3));
  t.put_without_tuple(3, base + 6);
  EXPECT_EQ(t.get(3), base + 6);
  EXPECT_FALSE(flagged(3));
  t.clear_ends(base + 10);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(t.get(static_cast<size_t>(i)), -1) << i;
    EXPECT_EQ(flagged(i), i % 3 == 0 && i != 3) << i;
  }
  t.forget(999);
  EXPECT_EQ(t.get(999), -1);
  EXPECT_FALSE(flagged(999));
  t.clear(7);
  EXPECT_EQ(t.base(), 7);
  EXPECT_FALSE(flagged(0));
  t.put(3, 7);
  EXPECT_EQ(t.get(3), 7);
  EXPECT_EQ(t.get(4), -1);
}

TEST(PositionTableTest, MovingTheBaseForgetsOnlyTheEndsBelowIt) {
  for (const int keep : {PositionTable::kKeep, PositionTable::kShortKeep}) {
    SCOPED_TRACE(keep);
    moving_the_base(keep);
  }
}

// Random ends around the window end of each search, empty slots among them, on tables of both
// widths: the same candidate, entry and slot for every variant, every half-width the fast path
// takes, and bases below, at and far above what the bounds reach.
TEST(PositionTableTest, NarrowEntriesAnswerTheSearchLikeWideOnes) {
  const int saved_rho = gv_rho, saved_delta = gv_delta;
  std::mt19937 rng(1225);
  for (const int delta : {0, 3, 6, 15}) {
    gv_rho = 135;
    gv_delta = delta;
    initialise_deltashift();
    const uint32_t size = 4099;
    const DiagSlots slots(size);
    for (const int base : {0, 1000, 50000, 1 << 30}) {
      SCOPED_TRACE(testing::Message() << "delta " << delta << " base " << base);
      PositionTable narrow, wide;
      ASSERT_TRUE(narrow.prepare(size, true));
      ASSERT_TRUE(wide.prepare(size, false));
      narrow.clear(base);
      wide.clear(base);
      const int pend0 = base + 400;
      for (uint32_t k = 0; k < size; ++k) {
        if (rng() % 3 == 0) continue;
        const int end = base + static_cast<int>(rng() % 600);  // some beyond pend0 + 135
        narrow.put(k, end);
        wide.put(k, end);
      }
      // Tuple bits on slots with and without an end: the search reads past them.
      for (uint32_t k = 0; k < size; ++k)
        if (rng() % 2 == 0) narrow.narrow_data()[k] |= PositionTable::kTupleFlag;
      CandidateSearch a(slots), b(slots);
      for (int h = 0; h < 20000; ++h) {
        const int pend = pend0 + static_cast<int>(rng() % 64);
        const int diag = static_cast<int>(rng() % (3 * size)) - static_cast<int>(size);
        const uint32_t slot = slots.of(diag);
        const int pos = pend - 12;
        int dc1, l1, dc2, l2;
        uint32_t s1 = 0, s2 = 0;
        switch (h % 3) {
          case 0:
            a.find<Variant::Forward>(narrow, pos, pend, diag, slot, 1 << 30, 1 << 30, dc1, l1, s1);
            b.find<Variant::Forward>(wide, pos, pend, diag, slot, 1 << 30, 1 << 30, dc2, l2, s2);
            break;
          case 1:
            a.find<Variant::Reverse>(narrow, pos, pend, diag, slot, 1 << 20, 1 << 20, dc1, l1, s1);
            b.find<Variant::Reverse>(wide, pos, pend, diag, slot, 1 << 20, 1 << 20, dc2, l2, s2);
            break;
          default:
            a.find<Variant::Chunks>(narrow, pos, pend, diag, slot, 1 << 20, 1 << 20, dc1, l1, s1);
            b.find<Variant::Chunks>(wide, pos, pend, diag, slot, 1 << 20, 1 << 20, dc2, l2, s2);
        }
        ASSERT_EQ(dc1, dc2) << "hit " << h;
        ASSERT_EQ(l1, l2) << "hit " << h;
        if (dc1 >= 0) {
          ASSERT_EQ(s1, s2) << "hit " << h;
        }
      }
    }
  }
  gv_rho = saved_rho;
  gv_delta = saved_delta;
  initialise_deltashift();
}

}  // namespace
}  // namespace vesk::scan_core
