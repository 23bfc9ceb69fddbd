// Whether a scoring (4 x 4 letter scores and affine gap costs) lets unrelated sequences align
// with a score that grows with their length, and the gap costs that would stop it.
#pragma once

#include <optional>
#include <utility>

namespace vesk {

// Scores of the letters A, C, G, T against each other, row by row, and the gap costs (both <= 0):
// a gap of length L costs open + (L - 1) * extend.
struct Scoring {
  int scores[4][4];
  int open;
  int extend;
};

// Best local alignment score (affine gaps, full dynamic programming) of two fixed random
// sequences of `length` uniform letters each. Deterministic.
long long random_local_score(const Scoring& scoring, int length);
// The same, but it may stop (returning a score above `stop_above`) as soon as the best score
// passes `stop_above`.
long long random_local_score_until(const Scoring& scoring, int length, long long stop_above);

// True when the best local score of two random sequences grows with their length rather than
// with its logarithm: four times longer sequences score more than twice as much. In that regime
// every stretch of unrelated sequence gives an alignment, so the number of alignments grows with
// the product of the lengths and their E-values mean nothing. Answers are kept per scoring for
// the rest of the process.
bool grows_with_length(const Scoring& scoring);

// Best ungapped local score (the best run along one diagonal) of the same two sequences.
long long random_ungapped_score(const Scoring& scoring, int length);

// The gentlest multiple of the gap costs (extension at least 1) within [-100000, 0] for which the
// scores no longer grow with length; none when even the costliest gaps of that range do not do.
std::optional<std::pair<int, int>> sufficient_gaps(const Scoring& scoring);

}  // namespace vesk
