// Slot-to-tuple map of the scan: every lookup answers as a plain pointer per slot would, through
// rebuilds and growth, and stale entries of cleared slots do not make the map grow.
#include "hits/tuple_slots.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace vesk::scan_core {
namespace {

tuple* fake(size_t k) { return reinterpret_cast<tuple*>((k + 1) * 16); }

// Random sets, clears and resets over a window of slots that moves along a large table, as the
// live diagonals of a scan do, checked against one pointer per slot after every step; with the
// bits in a table of their own and in the top bits of two-byte entries, whose other bits stay.
TEST(TupleSlotsTest, AnswersAsAPointerPerSlot) {
  for (const bool in_entries : {false, true}) {
    SCOPED_TRACE(in_entries ? "bits in entries" : "bit table");
    const unsigned seed = 20261225;
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    const size_t slots = size_t{1} << 20;
    std::vector<uint16_t> entries(slots);
    for (size_t s = 0; s < slots; ++s) entries[s] = static_cast<uint16_t>(s * 7 & 0x7FFF);
    TupleSlots map;
    if (in_entries) map.use_entry_flags(entries.data());
    ASSERT_TRUE(map.reset(slots));
    std::vector<tuple*> plain(slots, nullptr);
    size_t base = 0;
    for (size_t step = 0; step < 600000; ++step) {
      const size_t width = step < 300000 ? 200000 : 3000;  // many live slots, then few
      const size_t slot = (base + rng() % width) % slots;
      switch (rng() % 8) {
        case 0:
        case 1:
        case 2:
          plain[slot] = fake(step);
          ASSERT_TRUE(map.set(slot, fake(step)));
          break;
        case 3:
        case 4:
          plain[slot] = nullptr;
          map.clear(slot);
          break;
        default:
          ASSERT_EQ(map.at(slot), plain[slot]) << "step " << step << " slot " << slot;
          ASSERT_EQ(map.has(slot), plain[slot] != nullptr);
      }
      if (step % 64 == 0) ++base;
      if (step == 450000) {
        ASSERT_TRUE(map.reset(slots));
        // The owner of the entries clears their bits with them.
        for (uint16_t& e : entries) e &= 0x7FFF;
        std::fill(plain.begin(), plain.end(), nullptr);
      }
    }
    for (size_t s = 0; s < slots; ++s) {
      ASSERT_EQ(map.at(s), plain[s]) << "slot " << s;
      ASSERT_EQ(entries[s] & 0x7FFF, s * 7 & 0x7FFF) << "slot " << s;
      if (!in_entries) {
        ASSERT_EQ(entries[s] & 0x8000, 0) << "slot " << s;
      }
    }
  }
}

// A slot set and cleared again leaves a stale entry; a million of them on distinct slots, with
// never more than a few live, must not make the map grow. Every thousandth slot stays set: the
// rebuilds drop the stale entries around it and must still find it.
TEST(TupleSlotsTest, StaleEntriesDoNotGrowTheMap) {
  const size_t slots = size_t{1} << 22;
  TupleSlots map;
  ASSERT_TRUE(map.reset(slots));
  const size_t start = map.cells();
  for (size_t s = 0; s < 1000000; ++s) {
    ASSERT_TRUE(map.set(s * 3 % slots, fake(s)));
    if (s >= 8 && (s - 8) % 1000 != 0) map.clear((s - 8) * 3 % slots);
  }
  EXPECT_EQ(map.cells(), start);
  for (size_t s = 0; s < 1000000; s += 1000) ASSERT_EQ(map.at(s * 3 % slots), fake(s)) << "slot " << s * 3;
  for (size_t s = 1000000 - 8; s < 1000000; ++s) EXPECT_EQ(map.at(s * 3 % slots), fake(s));
  EXPECT_EQ(map.at(1), nullptr);
}

}  // namespace
}  // namespace vesk::scan_core
