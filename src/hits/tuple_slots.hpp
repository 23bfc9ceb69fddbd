// Which diagonal slots of the scan hold a tuple, and which tuple: one bit per slot, tested on
// every seed hit, and a small open-addressing map from slot to tuple, read only where the bit is
// set. The bits are either a table of their own or the top bits of the two-byte window-end
// entries of the scan (use_entry_flags), which every hit reads and writes anyway. Only the tuples of lists not yet resolved are live, some hundred thousand at most, so the
// map takes a few megabytes where a pointer per slot would take eight bytes for every slot.
// Internal to src/hits.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "records/tuple.hpp"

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

  // Keeps the bits in the top bit of entries[slot] instead of a table of their own (nullptr: the
  // table again); the caller clears them with its entries.
  void use_entry_flags(uint16_t* entries) { flags_ = entries; }

  bool has(size_t slot) const {
    if (flags_) return flags_[slot] & kEntryFlag;
    return bits_[slot >> 6] >> (slot & 63) & 1;
  }
  // The tuple of the slot, or nullptr when its bit is clear.
  tuple* at(size_t slot) const { return has(slot) ? cells_[find(slot)].t : nullptr; }
  // Makes t the slot's tuple; false when memory is short.
  bool set(size_t slot, tuple* t) {
    if (flags_) flags_[slot] = static_cast<uint16_t>(flags_[slot] | kEntryFlag);
    else bits_[slot >> 6] |= uint64_t{1} << (slot & 63);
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
  void clear(size_t slot) {
    if (flags_) flags_[slot] = static_cast<uint16_t>(flags_[slot] & ~kEntryFlag);
    else bits_[slot >> 6] &= ~(uint64_t{1} << (slot & 63));
  }

  // Raw bits, for loops that clear many slots: either the bit table or the flagged entries.
  uint64_t* bits() { return bits_.data(); }
  uint16_t* entry_flags() { return flags_; }
  void prefetch_bit(size_t slot) const {
    if (flags_) __builtin_prefetch(&flags_[slot]);
    else __builtin_prefetch(&bits_[slot >> 6]);
  }
  // Requests the map cell where a lookup of the slot starts.
  void prefetch_tuple(size_t slot) const {
    const char* cell = reinterpret_cast<const char*>(&cells_[home(slot)]);
    __builtin_prefetch(cell);
    __builtin_prefetch(cell + sizeof(Cell) - 1);  // cells may straddle two lines
  }
  // Cells of the map, for tests and memory figures.
  size_t cells() const { return cells_.size(); }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static constexpr size_t kMinCells = 4096;
  // Twelve bytes, not sixteen: the map is the scan's third largest table.
  struct [[gnu::packed]] Cell {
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
  // so its cost per entry stays constant. Without growth the live entries are moved in place;
  // growth copies only them aside, so the map never needs a second copy of its own size.
  bool rebuild() {
    // A cell empty before the stale entries are dropped: no probe run crosses it.
    size_t start = 0;
    while (cells_[start].slot != kEmpty) ++start;  // at most three quarters are used
    size_t live = 0;
    for (Cell& c : cells_) {
      if (c.slot == kEmpty) continue;
      if (has(c.slot)) ++live;
      else c.slot = kEmpty;
    }
    used_ = live;
    if (2 * (live + 1) <= cells_.size()) {
      settle_in_place(start);
      return true;
    }
    try {
      std::vector<Cell> kept;
      kept.reserve(live);
      for (const Cell& c : cells_)
        if (c.slot != kEmpty) kept.push_back(c);
      const size_t n = 2 * cells_.size();
      cells_.clear();
      cells_.shrink_to_fit();
      resize_cells(n);
      for (const Cell& c : kept) cells_[find(c.slot)] = c;
    } catch (...) {
      return false;
    }
    return true;
  }
  // Once stale entries are emptied, a live entry may sit past an empty cell of its probe run.
  // Each live entry is taken out and put back, in probe order from `start`, a cell that was
  // empty before: runs are then settled from their first cell on, each entry moves only back
  // towards its home, within its run, and no run is left with a hole.
  void settle_in_place(size_t start) {
    const size_t mask = cells_.size() - 1;
    for (size_t k = 1; k <= cells_.size(); ++k) {
      const size_t i = (start + k) & mask;
      if (cells_[i].slot == kEmpty) continue;
      const Cell c = cells_[i];
      cells_[i].slot = kEmpty;
      cells_[find(c.slot)] = c;
    }
  }

  static constexpr uint16_t kEntryFlag = 0x8000;
  std::vector<uint64_t> bits_;  // one bit per slot
  uint16_t* flags_ = nullptr;   // or the top bit of these entries
  std::vector<Cell> cells_;     // a power of two, at most three quarters used
  size_t used_ = 0;             // cells holding a slot, live or stale
  int shift_ = 64;              // 64 - log2(cells)
};

}  // namespace vesk::scan_core
