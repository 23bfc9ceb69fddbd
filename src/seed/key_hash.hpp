// Key map of a seed index sized to the chunk: an open-addressing map from the keys a chunk holds
// to their run of occurrences, used when a table of every possible key would dwarf the chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk {

class KeyHash {
 public:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;  // keys are below 2^31

  // Empties the map for a new chunk, keeping its memory when it is large enough for about
  // `expected` keys.
  void clear(size_t expected);

  // Entry of `key`, or -1.
  long find(uint32_t key) const {
    for (size_t e = slot(key);; e = (e + 1) & mask_) {
      if (keys_[e] == key) return static_cast<long>(e);
      if (keys_[e] == kEmpty) return -1;
    }
  }
  // Start of the run of `key` in the index, -1 when the chunk holds no kept occurrence of it.
  int run_begin(uint32_t key) const {
    const long e = find(key);
    return e < 0 ? -1 : begin_[static_cast<size_t>(e)];
  }
  const uint32_t* slot_address(uint32_t key) const { return keys_.data() + slot(key); }

  // Entry of `key`, added with a zero count when it is new (`added` then set).
  size_t insert(uint32_t key, bool& added);

  size_t size() const { return size_; }
  size_t capacity() const { return keys_.size(); }
  uint32_t key_at(size_t e) const { return keys_[e]; }
  int& count(size_t e) { return count_[e]; }
  int count(size_t e) const { return count_[e]; }
  int& begin(size_t e) { return begin_[e]; }
  int begin(size_t e) const { return begin_[e]; }

  // True while the index of the seed is built on this map (not on the tables of every key).
  bool active = false;
  // Low-complexity keys of the seed pattern `excluded_for`, in increasing order.
  std::vector<uint32_t> excluded;
  std::string excluded_for;

 private:
  size_t slot(uint32_t key) const { return (key * 0x9E3779B1u) >> shift_ & mask_; }
  void rehash(size_t capacity);

  std::vector<uint32_t> keys_;
  std::vector<int> count_;
  std::vector<int> begin_;
  size_t mask_ = 0;
  unsigned shift_ = 32;
  size_t size_ = 0;
};

}  // namespace vesk
