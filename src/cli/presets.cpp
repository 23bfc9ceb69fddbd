/*
 * Keeps the preset table and serves it by name or as a printed list. Words are stored bare, ready
 * to act as separate arguments; quoting is added by typed_options for display only.
 */
#include "cli/presets.hpp"

#include <cstring>

namespace vesk {

// The seeds, rates and gap costs below were chosen on simulated pairs with planted segments
// (bench/preset_search.py) and are measured against the peers by bench/frontier.sh.
const std::vector<Preset>& presets() {
  // Built once on the first call and never changed, so pointers returned by find_preset stay valid
  // until static destruction.
  static const std::vector<Preset> kPresets = {
      {"fast", {"-p", "###--#-##-#-###-#", "-m", "28"},
       "one 22-bit seed: large genomes, beats dc-megablast's sensitivity"},
      {"balanced", {"-p", "###--#-##-#-@##-#", "-m", "32"},
       "one 21-bit seed: blastn's sensitivity in about 0.6 of its CPU time"},
      {"sensitive", {"-p", "##-##---#-###--##", "-m", "32"},
       "one 20-bit seed: nearly the defaults' sensitivity at a third of their time"},
      {"distant", {"-m", "32", "-G", "-18,-4"},
       "the default seeds tuned for 30-35 % divergence, GC-poor pairs included; slower"},
  };
  return kPresets;
}

const Preset* find_preset(const char* name) {
  for (const Preset& preset : presets())
    if (!std::strcmp(preset.name, name)) return &preset;
  return nullptr;
}

std::string typed_options(const Preset& preset) {
  std::string text;
  for (const char* const word : preset.words) {
    if (!text.empty()) text += ' ';
    // An unquoted word starting with # would be a comment to a shell, so "balanced" is shown as -p
    // "###--#-##-#-@##-#" -m 32.
    const bool quote = std::strpbrk(word, "#@ ") != nullptr;
    if (quote) text += '"';
    text += word;
    if (quote) text += '"';
  }
  return text;
}

bool write_preset_list(FILE* out) {
  for (const Preset& preset : presets())
    std::fprintf(out, "%s\t%s\t%s\n", preset.name, typed_options(preset).c_str(),
                 preset.description);
  // The flush brings out errors still hidden by buffering, and ferror catches those of earlier
  // writes.
  return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace vesk
