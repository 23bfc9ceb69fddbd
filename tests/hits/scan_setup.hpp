// Run configurations shared by the scan and chain-resolution tests: the chaining distances of
// the default rates, the +1 / -1 scores of the scan tests, and the scores of the resolution tests.
#pragma once

#include <string>
#include <vector>

#include "align/scoring_fixture.hpp"
#include "hits/scan.hpp"
#include "run/config.hpp"
#include "run/messages.hpp"
#include "seed/seed_setup.hpp"
#include "support/test_support.hpp"

namespace vesk::test {

// The chaining distances of the default mutation, indel and tolerance rates.
inline void set_chain_distances() {
  gv_rho = 135;
  gv_hit_window = 142;
}

// The chaining distances and a band half-width of 6 (and its shift table): a default search's
// chaining, without the command line.
inline void set_chaining_defaults() {
  set_chain_distances();
  gv_delta = 6;
  initialise_deltashift();
}

// A clean configuration for scanning with `seeds`: the chaining defaults, +1 for equal bases and
// -1 otherwise (N and the ambiguity codes never match).
inline void reset_scan(const std::vector<std::string>& seeds) {
  reset_globals();
  set_chaining_defaults();
  for (int i = 0; i < 32; ++i)
    for (int j = 0; j < 32; ++j) gv_matrix[i][j] = (i % 16 < 4 && i % 16 == j % 16) ? 1 : -1;
  set_seeds(seeds);
}

// A clean configuration for resolving chains: the default matrix, a half-width of 6, the
// chaining distances, blocks of at least 12 letters and no progress dots.
inline void reset_resolution() {
  reset_scoring(6);
  set_chain_distances();
  gv_min_span = 12;
  gv_dots_open = 0;
}

}  // namespace vesk::test
