// Fast window keys: the weighted positions of a seed pattern laid out once, so that the key of a
// window is a short shift-and-or loop over those positions only, and a running tracker of masked
// letters that tells in constant amortised time whether a window holds a masked letter.
// The key is also read from a word of the window's letters that moves a letter a window.
// All give exactly the keys and keyability of seed_window_key, which stays the reference.
#pragma once

#include <cstdint>
#include <vector>

#include "sequence/codes.hpp"

namespace vesk {

// A stretch of a seed's key read from a LetterWord at once: ((word >> from) & mask) << to.
struct KeyBlock {
  uint8_t from = 0, to = 0;
  uint32_t mask = 0;
};

struct SeedLayout {
  int span = 0;
  std::vector<int> offset;          // window offset of each weighted pattern position, in order
  std::vector<uint8_t> shift;       // 2 for '#', 1 for '@'
  std::vector<uint8_t> value_mask;  // 3 for '#', 1 for '@' (purine 0 / pyrimidine 1)
  // The key from the window's LetterWord: a block per run of '#' and per '@'; none for spans
  // beyond a word's 32 letters.
  std::vector<KeyBlock> blocks;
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

// The 2-bit base values of the 32 letters from a window start in one word, the first letter in
// the top bits and letters past the end as 0: each window of consecutive starts costs one letter.
class LetterWord {
 public:
  LetterWord(const unsigned char* seq, int length, int start) : seq_(seq), length_(length), next_(start) {
    for (int i = 0; i < 31; ++i) load();
  }
  // The word of the window at the next start: `start`, then each following one in turn.
  uint64_t advance() {
    load();
    return word_;
  }

 private:
  void load() {
    word_ = word_ << 2 | (next_ >= 0 && next_ < length_ ? gv_code_base[seq_[next_]] & 3u : 0u);
    ++next_;
  }
  const unsigned char* seq_;
  int length_;
  int next_;
  uint64_t word_ = 0;
};

// layout_key of a window from its LetterWord; the layout has blocks.
inline int32_t word_key(const SeedLayout& s, uint64_t word) {
  uint32_t key = 0;
  for (const KeyBlock& b : s.blocks) key |= static_cast<uint32_t>((word >> b.from) & b.mask) << b.to;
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
