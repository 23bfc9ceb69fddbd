#include "stats/linear_phase.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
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

// The two sample kernels below are plain arithmetic over two local arrays indexed within their
// bounds: checking or tracing each of their millions of accesses (sanitizers, coverage feedback
// for a fuzzer) finds nothing and made a single check cost seconds in those builds.
#if defined(__clang__)
#define VESK_PLAIN_KERNEL __attribute__((no_sanitize("coverage", "address", "thread", "undefined")))
#elif defined(__GNUC__)
#define VESK_PLAIN_KERNEL __attribute__((no_sanitize("address", "thread", "undefined")))
#else
#define VESK_PLAIN_KERNEL
#endif

namespace {

VESK_PLAIN_KERNEL inline long long larger(long long x, long long y) { return x > y ? x : y; }

// The rows of the local alignment of a[0, length) against b[0, length); h and f hold length + 1
// entries, h set to 0 and f to kNone.
VESK_PLAIN_KERNEL long long local_rows(const int* a, const int* b, int length,
                                       const int (*scores)[4], long long open, long long extend,
                                       long long stop_above, long long* h, long long* f) {
  const long long kNone = INT64_MIN / 4;
  long long best = 0;
  for (int i = 1; i <= length; ++i) {
    long long diagonal = 0;  // h[i-1][j-1]
    long long left = 0;      // h[i][j-1]
    long long e = kNone;
    const int* row = scores[a[i - 1]];
    for (int j = 1; j <= length; ++j) {
      e = larger(left + open, e + extend);
      f[j] = larger(h[j] + open, f[j] + extend);
      const long long value = larger(larger(0, diagonal + row[b[j - 1]]), larger(e, f[j]));
      diagonal = h[j];
      h[j] = value;
      left = value;
      best = larger(best, value);
    }
    if (best > stop_above) return best;  // the best score only grows from row to row
  }
  return best;
}

// The best run along each diagonal of a[0, length) against b[0, length) (Kadane).
VESK_PLAIN_KERNEL long long ungapped_diagonals(const int* a, const int* b, int length,
                                               const int (*scores)[4]) {
  long long best = 0;
  for (int shift = -(length - 1); shift < length; ++shift) {
    long long run = 0;
    const int from = shift > 0 ? shift : 0;
    const int to = shift < 0 ? length + shift : length;
    for (int i = from; i < to; ++i) {
      run = larger(0, run + scores[a[i]][b[i - shift]]);
      best = larger(best, run);
    }
  }
  return best;
}

}  // namespace

long long random_local_score(const Scoring& scoring, int length) {
  return random_local_score_until(scoring, length, INT64_MAX);
}

long long random_local_score_until(const Scoring& scoring, int length, long long stop_above) {
  std::mt19937 generator(20);
  const std::vector<int> a = random_letters(generator, length);
  const std::vector<int> b = random_letters(generator, length);
  // h: best score ending at (i, j); e: ending with a gap in a; f: ending with a gap in b.
  std::vector<long long> h(length + 1, 0), f(length + 1, INT64_MIN / 4);
  return local_rows(a.data(), b.data(), length, scoring.scores, scoring.open, scoring.extend,
                    stop_above, h.data(), f.data());
}

namespace {

// Every scoring already measured in this process: the fuzz targets and the unit tests ask about
// the same scorings again and again, and each answer costs dynamic programs over the samples.
using ScoringKey = std::array<int, 18>;

ScoringKey key_of(const Scoring& scoring) {
  ScoringKey key{};
  for (int i = 0; i < 16; ++i) key[i] = scoring.scores[i / 4][i % 4];
  key[16] = scoring.open;
  key[17] = scoring.extend;
  return key;
}

template <typename Value>
class Answers {
 public:
  template <typename Compute>
  Value get(const ScoringKey& key, Compute compute) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto found = answers_.find(key);
      if (found != answers_.end()) return found->second;
    }
    const Value value = compute();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (answers_.size() >= kMostAnswers) answers_.clear();
    answers_.emplace(key, value);
    return value;
  }

 private:
  static constexpr size_t kMostAnswers = 1 << 16;
  std::mutex mutex_;
  std::map<ScoringKey, Value> answers_;
};

bool measure_growth(const Scoring& scoring) {
  const long long short_score = random_local_score(scoring, kShortLength);
  // The long score only has to be followed until it passes twice the short one.
  const long long long_score = random_local_score_until(scoring, kLongLength, 2 * short_score);
  return long_score > 2 * short_score;
}

}  // namespace

bool grows_with_length(const Scoring& scoring) {
  static Answers<bool> answers;
  return answers.get(key_of(scoring), [&] { return measure_growth(scoring); });
}

long long random_ungapped_score(const Scoring& scoring, int length) {
  std::mt19937 generator(20);
  const std::vector<int> a = random_letters(generator, length);
  const std::vector<int> b = random_letters(generator, length);
  return ungapped_diagonals(a.data(), b.data(), length, scoring.scores);
}

namespace {

// The ungapped scores of both samples, which depend on the letter scores only.
std::pair<long long, long long> ungapped_scores(const Scoring& scoring) {
  static Answers<std::pair<long long, long long>> answers;
  Scoring scores_only = scoring;
  scores_only.open = scores_only.extend = 0;
  return answers.get(key_of(scores_only), [&] {
    return std::make_pair(random_ungapped_score(scoring, kShortLength),
                          random_ungapped_score(scoring, kLongLength));
  });
}

std::optional<std::pair<int, int>> scan_for_gaps(const Scoring& scoring) {
  const double open = std::max(-scoring.open, 1);
  const double extend = std::max(-scoring.extend, 1);
  // Once opening a gap costs more than any ungapped alignment of the sample can score, no
  // alignment gains by a gap (cutting it at its last gap scores more), so every costlier trial
  // gives the ungapped answer: the scan can stop there with that answer.
  const auto [short_ungapped, long_ungapped] = ungapped_scores(scoring);
  const long long no_gap_pays = std::max(short_ungapped, long_ungapped);
  const bool grows_ungapped = long_ungapped > 2 * short_ungapped;
  for (double factor = 1.0;; factor *= 1.25) {
    Scoring trial = scoring;
    trial.open = -static_cast<int>(std::min<double>(std::ceil(open * factor), kMostGapCost));
    trial.extend = -static_cast<int>(std::min<double>(std::ceil(extend * factor), kMostGapCost));
    if (-static_cast<long long>(trial.open) > no_gap_pays) {
      if (grows_ungapped) return std::nullopt;
      return std::make_pair(trial.open, trial.extend);
    }
    if (!grows_with_length(trial)) return std::make_pair(trial.open, trial.extend);
    if (trial.open == -kMostGapCost && trial.extend == -kMostGapCost) return std::nullopt;
  }
}

}  // namespace

std::optional<std::pair<int, int>> sufficient_gaps(const Scoring& scoring) {
  static Answers<std::optional<std::pair<int, int>>> answers;
  return answers.get(key_of(scoring), [&] { return scan_for_gaps(scoring); });
}

}  // namespace vesk
