// Masked-letter tracker of the window keys: the same answers as looking at every letter of each
// window, for the call patterns of the index and the scan (starts that repeat with other spans,
// starts that jump ahead, a first start beyond 0), on texts with and without masked letters.
#include "seed/window_keys.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "sequence/codes.hpp"

namespace vesk {
namespace {

constexpr unsigned char kN = 6;  // code of N, masked by default

bool naive_clear(const std::vector<unsigned char>& seq, int start, int span) {
  for (int i = start; i < start + span; ++i)
    if (gv_code_masked[seq[static_cast<size_t>(i)]]) return false;
  return true;
}

// A text of `length` letters with a masked letter at each of `masked` and random bases elsewhere.
std::vector<unsigned char> text_with(int length, const std::vector<int>& masked, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> seq(static_cast<size_t>(length));
  for (auto& c : seq) c = static_cast<unsigned char>(rng() % 4);
  for (int p : masked) seq[static_cast<size_t>(p)] = kN;
  return seq;
}

TEST(MaskTracker, MatchesLetterByLetterWalk) {
  reset_code_masks();
  struct Case {
    const char* name;
    int length;
    std::vector<int> masked;
  };
  std::vector<int> dense;
  for (int p = 0; p < 600; p += 7) dense.push_back(p);
  const std::vector<Case> cases = {
      {"no masked letter", 600, {}},
      {"masked first and last letters", 600, {0, 599}},
      {"a run of masked letters", 600, {300, 301, 302, 303}},
      {"one masked letter in seven", 600, dense},
      {"a single letter, masked", 1, {0}},
  };
  const int spans[] = {1, 3, 12, 15};
  for (const Case& c : cases) {
    const std::vector<unsigned char> seq = text_with(c.length, c.masked, 11);
    for (int first : {0, 5, 301}) {
      if (first >= c.length) continue;
      // Every start from `first`, each asked with several spans as the seeds of a scan do.
      MaskTracker every(seq.data(), c.length, first);
      // Starts that jump ahead by a varying stride, as a scan resumed further on does.
      MaskTracker jumps(seq.data(), c.length, first);
      for (int p = first; p < c.length; ++p)
        for (int span : spans) {
          if (p + span > c.length) continue;
          ASSERT_EQ(every.window_clear(p, span), naive_clear(seq, p, span))
              << c.name << ", first " << first << ", start " << p << ", span " << span;
          if ((p - first) % (span + 4) == 0) {
            ASSERT_EQ(jumps.window_clear(p, span), naive_clear(seq, p, span))
                << c.name << " (jumps), first " << first << ", start " << p << ", span " << span;
          }
        }
    }
  }
}

}  // namespace
}  // namespace vesk
