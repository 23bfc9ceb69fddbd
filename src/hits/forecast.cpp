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

// Seed hits of one strand: each seed's pairs of windows times its agreement; then the limits of
// the work bound, which keeps each key to the occurrences asked for and, when the hits of a
// scan would pass a quarter of its bound, to about a thirty-second of it.
double strand_hits(const std::vector<std::string>& patterns, const ForecastInput& in,
                   const double* second) {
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
  if (in.max_occurrences == 0 && per_position > rate / 4 && 4 * hits > bound) return bound / 32;
  return hits;
}

}  // namespace

double forecast_seed_hits(const std::vector<std::string>& patterns, const ForecastInput& in) {
  double complement[4];
  for (int a = 0; a < 4; ++a) complement[a] = in.second_freq[3 - a];
  return (in.forward ? strand_hits(patterns, in, in.second_freq) : 0) +
         (in.reverse ? strand_hits(patterns, in, complement) : 0);
}

}  // namespace vesk
