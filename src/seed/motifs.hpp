// Seed patterns: each pattern of gp_motif in canonical form ('#' match, '@' match or transition,
// '-' joker) with its weight in bits and its span in bases, ordered by span, smallest first.
#pragma once

namespace vesk {

extern int gv_seed_weight[32];
extern int gv_seed_span[32];
extern int gv_min_span;

// Largest seed weight accepted: keys must fit a signed 32-bit int and the per-seed tables hold
// 2^weight entries.
inline constexpr int kMaxSeedWeight = 28;

// Replaces gp_motif with owned copies of `count` patterns (at most 32) and sets gp_motif_count.
// Entries are allocated with malloc (strdup) and released with free; earlier entries are freed.
void set_motif_patterns(const char* const* patterns, int count);

// Installs the two default seeds with their weights and spans, without parsing.
void init_default_motifs();

// Parses every gp_motif entry in place, sets weights, spans and the smallest span, orders by span.
void InitMotifs();

}  // namespace vesk
