/*
 * Turns the seed patterns in gp_motif into canonical strings and fills the weight and span arrays
 * that share their index. set_motif_patterns installs strings only, so InitMotifs has to run after
 * it before weights, spans and the smallest span match them. init_default_motifs needs no parse
 * because it writes the known figures itself.
 */
#include "seed/motifs.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "run/config.hpp"
#include "run/messages.hpp"

namespace vesk {

int gv_seed_weight[32];
int gv_seed_span[32];
int gv_min_span = 12;

namespace {

char* owned_copy(const char* text) {
  char* copy = strdup(text);
  if (!copy) allocation_error("gp_motif", "set_motif_patterns()");
  return copy;
}

// Canonical symbol and weight in bits of one pattern character; '\0' marks an invalid one.
struct Symbol {
  char canonical;
  int weight;
};

// Weights are key bits: '#' keeps both bits of a base, '@' one (purine or pyrimidine), a joker
// none.
Symbol classify(char c) {
  switch (c) {
    case '#': case '1': return {'#', 2};
    case '@': case 'T': case 'X': case 'x': return {'@', 1};
    case '-': case '_': case '*': case '0': return {'-', 0};
    default: return {'\0', 0};
  }
}

// Rewrites one pattern in canonical form; returns its weight and span.
std::pair<int, int> parse_pattern(char* pattern) {
  int weight = 0;
  int span = 0;
  // The rewrite is one character for one, so the length stays valid: "1x01" becomes "#@-#", weight
  // 5 and span 4.
  const std::size_t length = std::strlen(pattern);
  for (std::size_t j = 0; j < length; ++j) {
    Symbol sym = classify(pattern[j]);
    if (sym.canonical == '\0') {
      warning("some Invalid chars in the seed : Silently replaced by \\'-\\'");
      sym = {'-', 0};
    }
    pattern[j] = sym.canonical;
    weight += sym.weight;
    if (sym.canonical != '#' && (j == 0 || j + 1 == length))
      warning("chars Other than Full Matches ('#'/'1') at first/or/last position of the Seeds are Strongly Discouraged!!");
    ++span;
  }
  return {weight, span};
}

void refuse_heavy_seed(int weight) {
  char text[160];
  std::snprintf(text, sizeof text, "seed weight of %d bits is too large : at most %d bits (%d '#') are allowed per seed",
                weight, kMaxSeedWeight, kMaxSeedWeight / 2);
  error_exit(text);
}

// Pattern, weight and span move together because they share the seed index. With spans 5, 5, 3 for
// seeds A, B, C, InitMotifs swaps A with C and ends with C, B, A.
void exchange(int a, int b) {
  std::swap(gp_motif[a], gp_motif[b]);
  std::swap(gv_seed_weight[a], gv_seed_weight[b]);
  std::swap(gv_seed_span[a], gv_seed_span[b]);
}

}  // namespace

void set_motif_patterns(const char* const* patterns, int count) {
  if (count < 0) count = 0;
  if (count > kMaxSeeds) count = kMaxSeeds;
  char* fresh[kMaxSeeds] = {};
  // All copies are taken before an old entry is freed, so `patterns` may point into gp_motif
  // itself.
  for (int i = 0; i < count; ++i) fresh[i] = owned_copy(patterns[i] ? patterns[i] : "");
  for (int i = 0; i < kMaxSeeds; ++i) {
    std::free(gp_motif[i]);
    gp_motif[i] = fresh[i];
  }
  gp_motif_count = count;
}

void init_default_motifs() {
  const char* const defaults[2] = {"###-#@-##@##", "###--#-#--#-###"};
  set_motif_patterns(defaults, 2);
  // Eight '#' and two '@' give 18 bits; nine '#' below give 18 too. These figures must follow any
  // change to the patterns.
  gv_seed_weight[0] = 18;
  gv_seed_span[0] = 12;
  gv_seed_weight[1] = 18;
  gv_seed_span[1] = 15;
  gv_min_span = 12;
}

void InitMotifs() {
  const int count = gp_motif_count < 0 ? 0 : (gp_motif_count > kMaxSeeds ? kMaxSeeds : gp_motif_count);
  for (int i = 0; i < count; ++i) {
    if (!gp_motif[i]) gp_motif[i] = owned_copy("");
    const auto [weight, span] = parse_pattern(gp_motif[i]);
    if (weight > kMaxSeedWeight) refuse_heavy_seed(weight);
    gv_seed_weight[i] = weight;
    gv_seed_span[i] = span;
    // The first seed overwrites whatever minimum an earlier set of patterns left.
    if (i == 0 || span < gv_min_span) gv_min_span = span;
  }
  // Exchange ordering by span, smallest first; the exact exchange sequence fixes the order of
  // seeds of equal span, which decides seed 0 and the scan order.
  for (int j = 1; j < count; ++j)
    for (int k = 0; k < j; ++k)
      if (gv_seed_span[k] > gv_seed_span[j]) exchange(j, k);
}

}  // namespace vesk
