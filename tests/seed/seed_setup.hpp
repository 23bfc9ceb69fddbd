// Test fixtures for the seed index and the hit scan: installing seed patterns directly (without
// the pattern parser), turning letters into nucleotide codes, and reproducible random DNA.
#pragma once

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "run/config.hpp"
#include "seed/motifs.hpp"
#include "sequence/codes.hpp"

namespace vesk::test {

// Installs canonical patterns as the run's seeds, in the given order (callers pass them by
// increasing span, as the parser would leave them).
inline void set_seeds(const std::vector<std::string>& patterns) {
  std::vector<const char*> texts;
  for (const auto& p : patterns) texts.push_back(p.c_str());
  set_motif_patterns(texts.data(), static_cast<int>(texts.size()));  // owned copies
  gv_min_span = 1 << 30;
  for (size_t i = 0; i < patterns.size(); ++i) {
    int weight = 0;
    for (char c : patterns[i]) weight += c == '#' ? 2 : c == '@' ? 1 : 0;
    gv_seed_weight[i] = weight;
    gv_seed_span[i] = static_cast<int>(patterns[i].size());
    gv_min_span = std::min(gv_min_span, gv_seed_span[i]);
  }
}

inline std::vector<unsigned char> codes(const std::string& letters) {
  std::vector<unsigned char> out;
  for (char c : letters) out.push_back(static_cast<unsigned char>(letter_code(static_cast<unsigned char>(c))));
  return out;
}

inline std::string random_dna(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, 'A');
  for (char& c : s) c = "ACGT"[rng() % 4];
  return s;
}

inline std::string reverse_complement(const std::string& s) {
  std::string r(s.rbegin(), s.rend());
  for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : c == 'T' ? 'A' : c;
  return r;
}

// A text related to the query: substitutions, small indels and unrelated stretches.
inline std::string related_text(const std::string& query, unsigned seed) {
  std::mt19937 rng(seed);
  std::string text;
  for (size_t i = 0; i < query.size(); ++i) {
    const unsigned r = rng() % 100;
    if (r < 8) text += "ACGT"[rng() % 4];          // substitution
    else if (r == 8) continue;                      // deletion
    else if (r == 9) text.append({query[i], "ACGT"[rng() % 4]});  // insertion
    else text += query[i];
    if (i % 20000 == 10000) text += random_dna(3000, static_cast<unsigned>(i));  // unrelated stretch
  }
  return text;
}

}  // namespace vesk::test
