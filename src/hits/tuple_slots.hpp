// Which diagonal slots of the scan hold a tuple, and which tuple: one bit per slot, tested on
// every seed hit, and a small open-addressing map from slot to tuple, read only where the bit is
// set. Only the tuples of lists not yet resolved are live, some hundred thousand at most, so the
// map takes a few megabytes where a pointer per slot would take eight bytes for every slot.
// Internal to src/hits.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hits/tuple.hpp"

namespace vesk::scan_core {

class TupleSlots {
 public:
  // Makes room for `slots` slots, none holding a tuple; false when memory is short.
  bool reset(size_t slots) {
    try {
      if (bits_.size() < slots / 64 + 1) bits_.resize(slots / 64 + 1);
      if (cells_.empty()) resize_cells(kMinCells);
    } catch (...) {
      return false;
    }
    std::fill(bits_.begin(), bits_.end(), 0);
    std::fill(cells_.begin(), cells_.end(), Cell{});
    used_ = 0;
    return true;
  }

  bool has(size_t slot) const { return bits_[slot >> 6] >> (slot & 63) & 1; }
  // The tuple of the slot, or nullptr when its bit is clear.
  tuple* at(size_t slot) const { return has(slot) ? cells_[find(slot)].t : nullptr; }
  // Makes t the slot's tuple; false when memory is short.
  bool set(size_t slot, tuple* t) {
    bits_[slot >> 6] |= uint64_t{1} << (slot & 63);
    size_t i = find(slot);
    if (cells_[i].slot == kEmpty) {
      if (4 * (used_ + 1) > 3 * cells_.size()) {
        if (!rebuild()) return false;
        i = find(slot);
      }
      ++used_;
      cells_[i].slot = static_cast<uint32_t>(slot);
    }
    cells_[i].t = t;
    return true;
  }
  // The slot no longer holds a tuple: only its bit changes, the map keeps a stale entry until
  // the next rebuild.
  void clear(size_t slot) { bits_[slot >> 6] &= ~(uint64_t{1} << (slot & 63)); }

  // Raw bits, for loops that clear many slots.
  uint64_t* bits() { return bits_.data(); }
  void prefetch_bit(size_t slot) const { __builtin_prefetch(&bits_[slot >> 6]); }
  // Requests the map cell where a lookup of the slot starts.
  void prefetch_tuple(size_t slot) const { __builtin_prefetch(&cells_[home(slot)]); }
  // Cells of the map, for tests and memory figures.
  size_t cells() const { return cells_.size(); }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static constexpr size_t kMinCells = 4096;
  struct Cell {
    uint32_t slot = kEmpty;
    tuple* t = nullptr;
  };

  // Fibonacci hashing: the top bits of the product, since neighbouring diagonals are the rule.
  size_t home(size_t slot) const {
    return static_cast<size_t>((uint64_t{slot} * 0x9E3779B97F4A7C15u) >> shift_);
  }
  void resize_cells(size_t n) {
    cells_.assign(n, Cell{});
    shift_ = 64;
    for (size_t k = n; k > 1; k >>= 1) --shift_;
  }
  // The cell holding the slot, or the empty cell where it would go.
  size_t find(size_t slot) const {
    const size_t mask = cells_.size() - 1;
    size_t i = home(slot);
    while (cells_[i].slot != kEmpty && cells_[i].slot != slot) i = (i + 1) & mask;
    return i;
  }
  // Drops the stale entries (slots whose bit is clear), and doubles the map when the live ones
  // still fill half of it: a rebuild then follows at least a quarter of its size of new entries,
  // so its cost per entry stays constant. Only the live entries are copied aside meanwhile.
  bool rebuild() {
    std::vector<Cell> live;
    try {
      for (const Cell& c : cells_)
        if (c.slot != kEmpty && has(c.slot)) live.push_back(c);
      if (2 * (live.size() + 1) > cells_.size()) {
        const size_t n = 2 * cells_.size();
        cells_.clear();
        cells_.shrink_to_fit();
        resize_cells(n);
      } else {
        std::fill(cells_.begin(), cells_.end(), Cell{});
      }
    } catch (...) {
      return false;
    }
    for (const Cell& c : live) cells_[find(c.slot)] = c;
    used_ = live.size();
    return true;
  }

  std::vector<uint64_t> bits_;  // one bit per slot
  std::vector<Cell> cells_;     // a power of two, at most three quarters used
  size_t used_ = 0;             // cells holding a slot, live or stale
  int shift_ = 64;              // 64 - log2(cells)
};

}  // namespace vesk::scan_core
