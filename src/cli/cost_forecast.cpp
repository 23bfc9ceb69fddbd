/*
 * Estimates the seed hits of the coming search and, past a limit, writes one warning line. Chunk
 * lengths, letter frequencies and strand choice are packed into one input, used first for the
 * current seeds and then for each preset that sets its own, so the figures are comparable.
 * Sequences and frequencies must be loaded before the call.
 */
#include "cli/cost_forecast.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/presets.hpp"
#include "hits/forecast.hpp"
#include "run/config.hpp"
#include "run/messages.hpp"
#include "sequence/matrix.hpp"
#include "sequence/seqset.hpp"

namespace vesk {

namespace {

// CPU time of one seed hit with its share of chaining and extension, with the default options on
// simulated pairs at 30 % divergence: 54 ns at 1.5 Mbp, 62 ns at 16 Mbp.
constexpr double kSecondsPerHit = 65e-9;

// Empty pieces are kept: "A,B" gives two patterns, "A," gives A and an empty one.
std::vector<std::string> split_patterns(const char* list) {
  std::vector<std::string> out;
  std::string piece;
  for (const char* c = list; *c; ++c) {
    if (*c == ',') {
      out.push_back(piece);
      piece.clear();
    } else {
      piece += *c;
    }
  }
  out.push_back(piece);
  return out;
}

// The seeds a preset sets, or empty when it keeps the current ones.
std::vector<std::string> preset_patterns(const Preset& preset) {
  // Stops one word early, as the list follows -p; i + 1 also keeps an empty word list from
  // wrapping the unsigned size.
  for (size_t i = 0; i + 1 < preset.words.size(); ++i)
    if (!std::strcmp(preset.words[i], "-p")) return split_patterns(preset.words[i + 1]);
  return {};
}

ForecastInput run_input(int first, int end) {
  ForecastInput in;
  const SeqSet& a = gv_seqset[0];
  const SeqSet& b = gv_seqset[gp_nb_files == 2 ? 1 : 0];
  // Only the selected chunks of the first set count, but every chunk of the second.
  for (int k = first; k < end; ++k) in.first_chunks.push_back(a.chunksize[static_cast<size_t>(k)]);
  for (const int size : b.chunksize) in.second_chunks.push_back(size);
  for (int x = 0; x < 4; ++x) {
    in.first_freq[x] = gv_base_freq[0][x];
    in.second_freq[x] = gv_base_freq[1][x];
  }
  in.self = gp_nb_files == 1;
  // Strand mode 0 is forward only, 1 reverse only, 2 both.
  in.forward = gp_strand_mode != 1;
  in.reverse = gp_strand_mode != 0;
  in.max_occurrences = gp_max_key_occurrences;
  return in;
}

// The caller's limit of 3e9 hits at 65 ns is 195 s, so its shortest text is "3 min".
std::string rough_time(double seconds) {
  char text[32];
  if (seconds < 120)
    std::snprintf(text, sizeof text, "%.0f s", seconds);
  else if (seconds < 7200)
    std::snprintf(text, sizeof text, "%.0f min", seconds / 60);
  else
    std::snprintf(text, sizeof text, "%.0f h", seconds / 3600);
  return text;
}

}  // namespace

void warn_if_costly(int first, int end) {
  const ForecastInput in = run_input(first, end);
  std::vector<std::string> seeds(gp_motif, gp_motif + gp_motif_count);
  bool near_cut = false;
  const double hits = forecast_seed_hits(seeds, in, &near_cut);
  if (hits <= kCostlyHits) return;
  const Preset* cheapest = nullptr;
  // Starting from the current count, a preset is kept only if it beats both the current seeds and
  // the presets before it.
  double fewest = hits;
  for (const Preset& preset : presets()) {
    const std::vector<std::string> patterns = preset_patterns(preset);
    if (patterns.empty()) continue;
    const double h = forecast_seed_hits(patterns, in);
    if (h < fewest) fewest = h, cheapest = &preset;
  }
  char text[400];
  const int written = std::snprintf(
      text, sizeof text,
      "large search : about %.2g seed hits are expected, roughly %s of CPU time%s", hits,
      rough_time(hits * kSecondsPerHit).c_str(),
      near_cut ? " (fewer if the work bound limits the seed occurrences)" : "");
  // Suggests a preset only if it at least halves the hits: 8e9 against 2e9 prints 4 times fewer.
  // The text continues at the first part's terminator.
  if (cheapest && hits >= 2 * fewest && written > 0)
    std::snprintf(text + written, sizeof text - static_cast<size_t>(written),
                  " ; --preset %s makes about %.0f times fewer", cheapest->name, hits / fewest);
  warning(text);
}

}  // namespace vesk
