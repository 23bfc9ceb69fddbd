// Fast window keys: the weighted positions of a seed pattern laid out once, so that the key of a
// window is a short shift-and-or loop over those positions only, and a running tracker of masked
// letters that tells in constant amortised time whether a window holds a masked letter.
// Both give exactly the keys and keyability of seed_window_key, which stays the reference.
#pragma once

#include <cstdint>
#include <vector>

#include "sequence/codes.hpp"

namespace vesk {

struct SeedLayout {
  int span = 0;
  std::vector<int> offset;          // window offset of each weighted pattern position, in order
  std::vector<uint8_t> shift;       // 2 for '#', 1 for '@'
  std::vector<uint8_t> value_mask;  // 3 for '#', 1 for '@' (purine 0 / pyrimidine 1)
};

// Layout of seed `seed` from its canonical pattern in gp_motif.
SeedLayout make_seed_layout(int seed);

// Key of the window at `window` ignoring masked letters; negative when it does not fit 31 bits.
inline int32_t layout_key(const SeedLayout& s, const unsigned char* window) {
  uint32_t key = 0;
  const int n = static_cast<int>(s.offset.size());
  for (int i = 0; i < n; ++i)
    key = (key << s.shift[i]) | (gv_code_base[window[s.offset[i]]] & s.value_mask[i]);
  return static_cast<int32_t>(key);
}

// Tells whether windows hold a masked letter; window starts must not decrease. Each letter is
// looked at once at most, and only when a window reaches it, so the cost is linear in the windows'
// extent whatever the letters (a text without a masked letter is never walked ahead to its end).
class MaskTracker {
 public:
  MaskTracker(const unsigned char* seq, int length, int start = 0)
      : seq_(seq), length_(length), clear_to_(start) {}
  // True when the `span` letters from `start` hold no masked letter (the window must fit).
  bool window_clear(int start, int span) {
    const int end = start + span;
    // A masked letter found at or after an earlier start, with none before it from there.
    if (masked_ >= start) return masked_ >= end;
    int i = clear_to_ > start ? clear_to_ : start;
    const int stop = end < length_ ? end : length_;
    while (i < stop && !gv_code_masked[seq_[i]]) ++i;
    clear_to_ = i;
    if (i < stop) {
      masked_ = i;
      return false;
    }
    return true;
  }

 private:
  const unsigned char* seq_;
  int length_;
  int clear_to_;     // letters from the last start up to here are known not to be masked
  int masked_ = -1;  // the last masked letter found
};

}  // namespace vesk
