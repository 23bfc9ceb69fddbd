/*
 * Judges by simulation whether gap costs keep local alignment scores from growing in proportion to
 * length. A seeded pair of random sequences is aligned at a short and at a long length and the two
 * best scores are compared. The search for sufficient costs repeats that test with ever costlier
 * gaps until it passes or both costs reach their cap.
 */
#include "stats/linear_phase.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace vesk {

namespace {

constexpr int kShortLength = 300;
constexpr int kLongLength = 1200;
constexpr int kMostGapCost = 100000;

// The same letters on every platform: mt19937 output is fixed by the standard, unlike the
// distributions built on it.
std::vector<int> random_letters(std::mt19937& generator, int length) {
  std::vector<int> letters(length);
  // The top two bits of a 32-bit output give a letter from 0 to 3.
  for (int& letter : letters) letter = static_cast<int>(generator() >> 30);
  return letters;
}

}  // namespace

long long random_local_score(const Scoring& scoring, int length) {
  std::mt19937 generator(20);
  const std::vector<int> a = random_letters(generator, length);
  const std::vector<int> b = random_letters(generator, length);
  const long long open = scoring.open;
  const long long extend = scoring.extend;
  // A quarter of the minimum lies far below real scores, yet leaves room to add gap costs without
  // overflow.
  const long long kNone = INT64_MIN / 4;
  // h: best score ending at (i, j); e: ending with a gap in a; f: ending with a gap in b.
  std::vector<long long> h(length + 1, 0), f(length + 1, kNone);
  long long best = 0;
  for (int i = 1; i <= length; ++i) {
    long long diagonal = 0;  // h[i-1][j-1]
    long long left = 0;      // h[i][j-1]
    long long e = kNone;
    const int* row = scoring.scores[a[i - 1]];
    for (int j = 1; j <= length; ++j) {
      e = std::max(left + open, e + extend);
      // h[j] still holds row i - 1 here, so this step must come before h[j] is overwritten below.
      f[j] = std::max(h[j] + open, f[j] + extend);
      const long long value = std::max({0LL, diagonal + row[b[j - 1]], e, f[j]});
      diagonal = h[j];
      h[j] = value;
      left = value;
      best = std::max(best, value);
    }
  }
  return best;
}

bool grows_with_length(const Scoring& scoring) {
  const long long short_score = random_local_score(scoring, kShortLength);
  const long long long_score = random_local_score(scoring, kLongLength);
  return long_score > 2 * short_score;
}

std::optional<std::pair<int, int>> sufficient_gaps(const Scoring& scoring) {
  // A zero cost would stay zero under any factor; starting from at least 1 lets both costs reach
  // the cap, which ends the loop.
  const double open = std::max(-scoring.open, 1);
  const double extend = std::max(-scoring.extend, 1);
  for (double factor = 1.0;; factor *= 1.25) {
    Scoring trial = scoring;
    trial.open = -static_cast<int>(std::min<double>(std::ceil(open * factor), kMostGapCost));
    trial.extend = -static_cast<int>(std::min<double>(std::ceil(extend * factor), kMostGapCost));
    if (!grows_with_length(trial)) return std::make_pair(trial.open, trial.extend);
    if (trial.open == -kMostGapCost && trial.extend == -kMostGapCost) return std::nullopt;
  }
}

}  // namespace vesk
