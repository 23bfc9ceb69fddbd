// Work rows of the banded dynamic programming for one thread, grown to the widest band the
// thread has needed so far rather than allocated for the widest band possible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "align/xdrop.hpp"

namespace vesk {

class DpArea {
 public:
  // Ints the rows of a band of `width` cells take, with room for whole vector loads past the
  // last cell; bands wider than kMaxBandWidth are refused before their rows are read.
  static size_t ints_for(int64_t width) {
    const int64_t cells = width < 0 ? 0 : (width > kMaxBandWidth ? kMaxBandWidth : width);
    return static_cast<size_t>(4 * cells) + kSlack;
  }
  // Rows for a band of `width` cells.
  int* rows(int64_t width) {
    const size_t need = ints_for(width);
    if (need > size_) grow(need);
    return data_.get();
  }
  size_t size() const { return size_; }

 private:
  static constexpr size_t kSlack = 64;
  void grow(size_t need);

  std::unique_ptr<int[]> data_;
  size_t size_ = 0;
};

}  // namespace vesk
