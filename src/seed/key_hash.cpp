/*
 * Open-addressing map with linear probing over three parallel arrays that share one slot index. At
 * least half the slots stay empty, so probes end; growth moves entries, so an index holds only
 * until the next insert.
 */
#include "seed/key_hash.hpp"

#include <algorithm>
#include <bit>

namespace vesk {

namespace {

constexpr size_t kSmallest = 1024;

// Slots for `keys` keys at a load of at most one half.
size_t capacity_for(size_t keys) { return std::bit_ceil(std::max(kSmallest, 2 * keys + 2)); }

}  // namespace

void KeyHash::clear(size_t expected) {
  const size_t wanted = capacity_for(expected);
  // A map much larger than the chunk needs is given back rather than swept.
  if (keys_.size() < wanted || keys_.size() > 8 * wanted) {
    keys_.assign(wanted, kEmpty);
    count_.assign(wanted, 0);
    begin_.assign(wanted, -1);
    keys_.shrink_to_fit();
    count_.shrink_to_fit();
    begin_.shrink_to_fit();
    mask_ = wanted - 1;
    // The slot is the top bits of the 32-bit product: 2048 slots give shift 21, leaving 11 bits.
    shift_ = 32 - static_cast<unsigned>(std::countr_zero(wanted));
  } else {
    // Old counts and run starts can stay, since insert resets both when it claims a slot.
    std::fill(keys_.begin(), keys_.end(), kEmpty);
  }
  size_ = 0;
}

void KeyHash::rehash(size_t capacity) {
  std::vector<uint32_t> old_keys(capacity, kEmpty);
  std::vector<int> old_count(capacity, 0);
  std::vector<int> old_begin(capacity, -1);
  old_keys.swap(keys_);
  old_count.swap(count_);
  old_begin.swap(begin_);
  mask_ = capacity - 1;
  shift_ = 32 - static_cast<unsigned>(std::countr_zero(capacity));
  size_ = 0;
  for (size_t e = 0; e < old_keys.size(); ++e) {
    if (old_keys[e] == kEmpty) continue;
    bool added = false;
    // This never grows the map again: the new capacity exceeds twice the old key count.
    const size_t n = insert(old_keys[e], added);
    count_[n] = old_count[e];
    begin_[n] = old_begin[e];
  }
}

size_t KeyHash::insert(uint32_t key, bool& added) {
  // With 512 keys in 1024 slots, the next call, even for a known key, grows to 4096.
  if (2 * (size_ + 1) > keys_.size()) rehash(capacity_for(2 * size_ + 2));
  size_t e = slot(key);
  for (; keys_[e] != kEmpty; e = (e + 1) & mask_)
    if (keys_[e] == key) {
      added = false;
      return e;
    }
  keys_[e] = key;
  count_[e] = 0;
  begin_[e] = -1;
  ++size_;
  added = true;
  return e;
}

}  // namespace vesk
