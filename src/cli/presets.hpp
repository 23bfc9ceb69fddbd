// Named presets: each is a fixed list of ordinary options, spliced into the command line where
// "--preset NAME" stands, so that options typed after it override it; and the list of them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vesk {

struct Preset {
  const char* name;
  std::vector<const char*> words;  // the options as separate command-line words
  const char* description;
};

// Every preset, in the order --list-presets shows them.
const std::vector<Preset>& presets();

// The preset called `name`, or null.
const Preset* find_preset(const char* name);

// The preset's options as they would be typed in a shell (words with seed symbols quoted).
std::string typed_options(const Preset& preset);

// One line per preset: name, tab, options as typed, tab, description. False when a write fails.
bool write_preset_list(FILE* out);

}  // namespace vesk
