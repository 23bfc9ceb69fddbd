// Slots of the diagonal tables: the remainder by multiplication equals the mathematical
// remainder for every diagonal an int holds, and stepping from a slot wraps like the diagonals.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstdint>
#include <random>
#include <vector>

#include "hits/scan_core.hpp"

namespace vesk::scan_core {
namespace {

uint32_t reference(int64_t diag, int64_t size) {
  const int64_t r = diag % size;
  return static_cast<uint32_t>(r < 0 ? r + size : r);
}

TEST(DiagSlotsTest, SlotIsTheRemainderOfTheDiagonal) {
  std::mt19937_64 rng(20261225);
  const std::vector<uint32_t> sizes = {1, 2, 3, 7, 64, 1000, 183011, 1u << 20, (1u << 23) - 1, 5366321,
                                       (1u << 30) + 1, (1u << 31) - 1, 1u << 31};
  for (const uint32_t size : sizes) {
    SCOPED_TRACE(size);
    const DiagSlots slots(size);
    EXPECT_EQ(slots.size(), size);
    std::vector<int64_t> diags = {0, 1, -1, INT_MAX, INT_MIN, INT_MIN + 1, int64_t{size} - 1, size,
                                  -int64_t{size}, -int64_t{size} - 1};
    for (int k = 0; k < 20000; ++k) diags.push_back(static_cast<int32_t>(rng()));
    for (const int64_t d : diags) {
      if (d < INT_MIN || d > INT_MAX) continue;
      const uint32_t slot = slots.of(static_cast<int>(d));
      ASSERT_EQ(slot, reference(d, size)) << "diagonal " << d;
      for (const int step : {-16, -1, 0, 1, 16}) {
        if (static_cast<uint32_t>(std::abs(step)) > size || d + step < INT_MIN || d + step > INT_MAX) continue;
        ASSERT_EQ(slots.step(slot, step), reference(d + step, size)) << "diagonal " << d << " step " << step;
      }
    }
  }
}

}  // namespace
}  // namespace vesk::scan_core
