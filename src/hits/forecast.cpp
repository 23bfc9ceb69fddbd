#include "hits/forecast.hpp"

#include <algorithm>
#include <cstring>

#include "hits/work_bound.hpp"

namespace vesk {

namespace {

// Probability that one seed position agrees between a letter of the first file and one of the
// scanned strand, whose frequencies are `second` (already complemented for the reverse strand).
// Codes: A 0, C 1, G 2, T 3; the transition partner of a code is code ^ 2.
double agree(char symbol, const double* first, const double* second) {
  double p = 0;
  if (std::strchr("#1", symbol)) {
    for (int a = 0; a < 4; ++a) p += first[a] * second[a];
    return p;
  }
  if (std::strchr("@TXx", symbol)) {
    for (int a = 0; a < 4; ++a) p += first[a] * (second[a] + second[a ^ 2]);
    return p;
  }
  return 1.0;
}

double windows(const std::vector<long long>& chunks, long long span) {
  double n = 0;
  for (const long long length : chunks)
    if (length >= span) n += static_cast<double>(length - span + 1);
  return n;
}

// How far past the work bound's cut point the estimate must be before the cut is assumed. The
// independent-letters model is off by some ten per cent on real and planted composition (it gave
// 1.14 times the hits of 16 Mbp pairs at GC 35 %), so near the cut point it cannot tell whether
// the run will be cut; there it gives the uncut count, the cost of the run if it is not.
constexpr double kCutMargin = 1.25;

// Seed hits of one strand: each seed's pairs of windows times its agreement; then the limits of
// the work bound, which keeps each key to the occurrences asked for and, when the hits of a
// scan would pass a quarter of its bound, to about a thirty-second of it.
double strand_hits(const std::vector<std::string>& patterns, const ForecastInput& in,
                   const double* second, bool* near_cut) {
  double hits = 0, per_position = 0, positions = 0;
  for (const std::string& pattern : patterns) {
    const long long span = static_cast<long long>(pattern.size());
    const double scanned = windows(in.second_chunks, span);
    double pairs = windows(in.first_chunks, span) * scanned;
    if (in.self) pairs /= 2;  // the self scans follow only the occurrences before the window
    for (const char symbol : pattern) pairs *= agree(symbol, in.first_freq, second);
    if (in.max_occurrences > 0) pairs = std::min(pairs, static_cast<double>(in.max_occurrences) * scanned);
    hits += pairs;
    positions = std::max(positions, scanned);
    if (scanned > 0) per_position += pairs / scanned;
  }
  const double rate = static_cast<double>(work_bound::kMaxHitsPerPosition);
  const double bound = std::max(static_cast<double>(work_bound::kFloor), rate * positions);
  if (in.max_occurrences != 0) return hits;
  const double past = std::min(per_position / (rate / 4), 4 * hits / bound);
  if (past > kCutMargin) return bound / 32;
  if (past > 1 / kCutMargin && near_cut) *near_cut = true;
  return hits;
}

}  // namespace

double forecast_seed_hits(const std::vector<std::string>& patterns, const ForecastInput& in, bool* near_cut) {
  double complement[4];
  for (int a = 0; a < 4; ++a) complement[a] = in.second_freq[3 - a];
  if (near_cut) *near_cut = false;
  return (in.forward ? strand_hits(patterns, in, in.second_freq, near_cut) : 0) +
         (in.reverse ? strand_hits(patterns, in, complement, near_cut) : 0);
}

}  // namespace vesk
