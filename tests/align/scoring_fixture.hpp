// Scoring set-up shared by the alignment and chaining unit tests: the default 32 x 32 matrix
// (match 5, transition -3, transversion -4, other -4, U scored as T), letter encoding and a
// deterministic random sequence generator.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "run/config.hpp"
#include "sequence/codes.hpp"
#include "sequence/matrix.hpp"
#include "support/test_support.hpp"

namespace vesk::test {

inline void fill_default_matrix() {
  if (!gv_matrix) gv_matrix = int_directtable(32, 32, 0);
  auto by_rule = [](int c) { return (c & 15) < 6; };
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) {
      int v = -4;
      if (by_rule(i) && by_rule(j)) {
        if (((i ^ j) & 15) == 0) v = 5;
        else if ((i ^ j) & 1) v = -4;
        else v = -3;
      }
      gv_matrix[i][j] = v;
    }
  }
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) {
      if (j == 7 || j == 23) gv_matrix[i][j] = gv_matrix[i][3];
      if (i == 7 || i == 23) gv_matrix[i][j] = gv_matrix[3][j];
    }
  }
  gv_max_abs_score = 5;
}

// Default run configuration with the default matrix and the given band parameter.
inline void reset_scoring(int delta) {
  reset_globals();
  fill_default_matrix();
  gv_delta = delta;
}

inline std::vector<unsigned char> encode(const std::string& letters) {
  std::vector<unsigned char> codes;
  for (char c : letters) codes.push_back(static_cast<unsigned char>(letter_code(static_cast<unsigned char>(c))));
  return codes;
}

// Codes 0..3 from a fixed-seed generator (mt19937 output is the same everywhere).
inline std::vector<unsigned char> random_bases(std::mt19937& rng, int n) {
  std::vector<unsigned char> v(static_cast<size_t>(n));
  for (auto& c : v) c = static_cast<unsigned char>(rng() % 4);
  return v;
}

// A text derived from the query by substitutions and single-letter indels.
inline std::vector<unsigned char> mutate(std::mt19937& rng, const std::vector<unsigned char>& q, int length) {
  std::vector<unsigned char> t;
  for (unsigned char c : q) {
    const unsigned r = rng() % 100;
    if (r < 5) continue;                                          // deletion
    if (r < 10) t.push_back(static_cast<unsigned char>(rng() % 4));  // insertion
    t.push_back(r < 25 ? static_cast<unsigned char>(rng() % 4) : c);
  }
  while (static_cast<int>(t.size()) < length) t.push_back(static_cast<unsigned char>(rng() % 4));
  t.resize(static_cast<size_t>(length));
  return t;
}

// Fills the matrix with random scores times `scale`, mostly positive between codes of one letter,
// and returns the largest magnitude.
inline int random_matrix(std::mt19937& rng, int scale) {
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
  int largest = 0;
  for (int a = 0; a < 32; ++a)
    for (int b = 0; b < 32; ++b) {
      gv_matrix[a][b] = a % 16 == b % 16 && rng() % 4 != 0 ? pick(1, 7) * scale : pick(-7, 2) * scale;
      largest = std::max(largest, std::abs(gv_matrix[a][b]));
    }
  return largest;
}

// A different base that scores as a transversion against c.
inline unsigned char transversion_of(unsigned char c) { return static_cast<unsigned char>((c + 1) % 4); }

}  // namespace vesk::test
