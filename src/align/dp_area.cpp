#include "align/dp_area.hpp"

#include <algorithm>
#include <new>

#include "run/messages.hpp"

namespace vesk {

void DpArea::grow(size_t need) {
  // Doubling keeps the number of reallocations logarithmic in the widest band.
  const size_t widest = std::max(need, ints_for(kMaxBandWidth));
  const size_t size = std::min(std::max({need, 2 * size_, size_t{4096}}), widest);
  int* fresh = new (std::nothrow) int[size];
  if (!fresh) allocation_error("dynamic-programming band rows", "DpArea::grow()");
  data_.reset(fresh);
  size_ = size;
}

}  // namespace vesk
