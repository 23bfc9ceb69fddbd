// SVG dot plot of the segments read from a PSL report: first-file chunks along the horizontal
// axis, second-file chunks along the vertical axis (origin at the bottom left), each chunk
// scaled to its size, with chunk names, ticks in bp/kb/Mb/Gb and one colour per orientation.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "psl_reader.hpp"

namespace dotplot {

struct PlotOptions {
  std::string title;        // the text before the alignment count on the title line
  std::string first_name;   // caption of the horizontal axis ("" = generic)
  std::string second_name;  // caption of the vertical axis ("" = generic)
  int size = 800;           // pixels of the longer axis
};

inline constexpr const char* kForwardColour = "#0072b2";
inline constexpr const char* kReverseColour = "#d55e00";

// The smallest step of the form 1, 2 or 5 times a power of ten of which at most `max_ticks`
// whole steps fit into `total` (1 for a total of 0).
int64_t tick_step(int64_t total, int max_ticks);

// A tick label such as "0", "500 bp", "20 kb" or "1.5 Mb"; the unit follows from the step.
std::string tick_label(int64_t value, int64_t step);

// Text made safe for XML: invalid UTF-8 and control bytes become '?', markup is escaped.
std::string xml_text(const std::string& text);

// Keeps at most `max_chars` characters, ending with "..." when cut; "" when not even 4 fit.
std::string fit_text(const std::string& text, int max_chars);

void write_svg(std::ostream& out, const PslData& data, const PlotOptions& options);

}  // namespace dotplot
