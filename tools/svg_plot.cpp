#include "svg_plot.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace dotplot {
namespace {

constexpr double kRight = 30, kTop = 70;
constexpr double kTickLabels = 60;    // room for the tick labels left of the vertical axis
constexpr int kMaxNameChars = 30;     // a chunk name turned across its axis is cut to this
constexpr int kMinAlongChars = 12;    // a name cut along its axis keeps at least this much
constexpr double kFont = 12;          // tick labels and chunk names
constexpr double kCharWidth = 0.62;   // average glyph width of a sans-serif font, in font sizes
constexpr double kMinLabelGapX = 70;  // pixels between tick labels along the horizontal axis
constexpr double kMinLabelGapY = 20;

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Share of the longer axis that every chunk takes at least, so that a small record (a plasmid
// beside a chromosome) stays visible; its letters keep the plot's scale inside that room.
constexpr double kMinChunkShare = 0.006;

// Cumulative start of each chunk along its axis, each given at least `min_room` letters.
std::vector<int64_t> offsets(const std::vector<Chunk>& chunks, int64_t min_room, int64_t& total) {
  std::vector<int64_t> out;
  total = 0;
  for (const Chunk& c : chunks) {
    out.push_back(total);
    total += std::max(c.size, min_room);
  }
  return out;
}

int64_t letters_of(const std::vector<Chunk>& chunks) {
  int64_t total = 0;
  for (const Chunk& c : chunks) total += c.size;
  return total;
}

int chars_for(double pixels) { return static_cast<int>(pixels / (kFont * kCharWidth)); }

size_t utf8_length(const std::string& s, size_t i);

int char_count(const std::string& text) {
  int n = 0;
  for (size_t i = 0; i < text.size(); i += std::max<size_t>(1, utf8_length(text, i))) ++n;
  return n;
}

bool fits(const std::string& text, int max_chars) { return char_count(text) <= max_chars; }

struct Axis {
  std::vector<int64_t> start;
  int64_t total = 0;
  double pixels = 0;
  double scale = 0;  // pixels per base
};

Axis make_axis(const std::vector<Chunk>& chunks, int64_t min_room) {
  Axis a;
  a.start = offsets(chunks, chunks.size() > 1 ? min_room : 0, a.total);
  return a;
}

int64_t min_room(const PslData& data) {
  const double longest = static_cast<double>(std::max(letters_of(data.queries), letters_of(data.texts)));
  return static_cast<int64_t>(longest * kMinChunkShare);
}

class SvgWriter {
 public:
  SvgWriter(std::ostream& out, const PslData& data, const PlotOptions& options)
      : out_(out), data_(data), options_(options), x_(make_axis(data.queries, min_room(data))),
        y_(make_axis(data.texts, min_room(data))) {
    // One scale for both axes keeps a self comparison square and its diagonal at 45 degrees;
    // a very short axis is stretched so that it stays readable.
    const double size = options.size;
    const double longest = static_cast<double>(std::max<int64_t>({x_.total, y_.total, 1}));
    for (Axis* a : {&x_, &y_}) {
      a->pixels = std::max(size * static_cast<double>(a->total) / longest, size / 4);
      a->scale = a->total > 0 ? a->pixels / static_cast<double>(a->total) : 0;
    }
    layout_margins();
  }

  void write() {
    const double width = left_ + x_.pixels + kRight;
    const double height = kTop + y_.pixels + bottom_;
    out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << num(width) << "\" height=\""
         << num(height) << "\" viewBox=\"0 0 " << num(width) << ' ' << num(height)
         << "\" font-family=\"sans-serif\" font-size=\"" << kFont << "\">\n"
         << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    title();
    out_ << "<rect id=\"plot-area\" x=\"" << num(left_) << "\" y=\"" << num(kTop) << "\" width=\""
         << num(x_.pixels) << "\" height=\"" << num(y_.pixels)
         << "\" fill=\"none\" stroke=\"black\"/>\n";
    chunk_borders();
    ticks_x();
    ticks_y();
    names();
    segments(false, kForwardColour, "forward");
    segments(true, kReverseColour, "reverse");
    if (data_.alignments == 0)
      out_ << "<text x=\"" << num(left_ + x_.pixels / 2) << "\" y=\"" << num(kTop + y_.pixels / 2)
           << "\" text-anchor=\"middle\" fill=\"#666\">no alignments</text>\n";
    out_ << "</svg>\n";
  }

 private:
  double px(int chunk, double pos) const {
    return left_ + (static_cast<double>(x_.start[chunk]) + pos) * x_.scale;
  }
  double py(int chunk, double pos) const {
    return kTop + y_.pixels - (static_cast<double>(y_.start[chunk]) + pos) * y_.scale;
  }

  void title() {
    const int64_t n = data_.alignments;
    std::string line = options_.title + " \u2014 " + std::to_string(n) +
                       (n == 1 ? " alignment" : " alignments");
    if (data_.filtered_out > 0) line += " (" + std::to_string(data_.filtered_out) + " left out by the filter)";
    out_ << "<text id=\"title\" x=\"" << num(left_) << "\" y=\"28\" font-size=\"16\">"
         << xml_text(line) << "</text>\n";
    legend(left_, kForwardColour, "forward (+): " + std::to_string(data_.forward_alignments));
    legend(left_ + 190, kReverseColour,
           "reverse (\u2212): " + std::to_string(data_.reverse_alignments));
  }

  void legend(double x, const char* colour, const std::string& text) {
    out_ << "<line x1=\"" << num(x) << "\" y1=\"48\" x2=\"" << num(x + 24)
         << "\" y2=\"48\" stroke=\"" << colour << "\" stroke-width=\"3\"/>\n"
         << "<text x=\"" << num(x + 30) << "\" y=\"52\">" << xml_text(text) << "</text>\n";
  }

  void chunk_borders() {
    for (size_t i = 1; i < data_.queries.size(); ++i) {
      const double x = px(static_cast<int>(i), 0);
      out_ << "<line x1=\"" << num(x) << "\" y1=\"" << num(kTop) << "\" x2=\"" << num(x)
           << "\" y2=\"" << num(kTop + y_.pixels) << "\" stroke=\"#999\"/>\n";
    }
    for (size_t i = 1; i < data_.texts.size(); ++i) {
      const double y = py(static_cast<int>(i), 0);
      out_ << "<line x1=\"" << num(left_) << "\" y1=\"" << num(y) << "\" x2=\""
           << num(left_ + x_.pixels) << "\" y2=\"" << num(y) << "\" stroke=\"#999\"/>\n";
    }
  }

  // The end of a chunk that another chunk follows is that chunk's 0, which gets the tick.
  static int64_t tick_end(const std::vector<Chunk>& chunks, size_t c) {
    return c + 1 < chunks.size() ? chunks[c].size - 1 : chunks[c].size;
  }

  // Ticks count from the start of each chunk; one step serves the whole axis so that the
  // labels never crowd, and a label too close to the previous one is left out.
  void ticks_x() {
    const int64_t step = tick_step(x_.total, std::max(1, static_cast<int>(x_.pixels / 90)));
    const double base = kTop + y_.pixels;
    double last_label = -1e9;
    for (size_t c = 0; c < data_.queries.size(); ++c) {
      for (int64_t v = 0; v <= tick_end(data_.queries, c); v += step) {
        const double x = px(static_cast<int>(c), static_cast<double>(v));
        out_ << "<line x1=\"" << num(x) << "\" y1=\"" << num(base) << "\" x2=\"" << num(x)
             << "\" y2=\"" << num(base + 5) << "\" stroke=\"black\"/>\n";
        if (x - last_label < kMinLabelGapX) continue;
        last_label = x;
        out_ << "<text x=\"" << num(x) << "\" y=\"" << num(base + 18)
             << "\" text-anchor=\"middle\">" << tick_label(v, step) << "</text>\n";
      }
    }
  }

  void ticks_y() {
    const int64_t step = tick_step(y_.total, std::max(1, static_cast<int>(y_.pixels / 60)));
    double last_label = 1e9;
    for (size_t c = 0; c < data_.texts.size(); ++c) {
      for (int64_t v = 0; v <= tick_end(data_.texts, c); v += step) {
        const double y = py(static_cast<int>(c), static_cast<double>(v));
        out_ << "<line x1=\"" << num(left_ - 5) << "\" y1=\"" << num(y) << "\" x2=\""
             << num(left_) << "\" y2=\"" << num(y) << "\" stroke=\"black\"/>\n";
        if (last_label - y < kMinLabelGapY) continue;
        last_label = y;
        out_ << "<text x=\"" << num(left_ - 8) << "\" y=\"" << num(y + 4)
             << "\" text-anchor=\"end\">" << tick_label(v, step) << "</text>\n";
      }
    }
  }

  // A chunk name is written along its axis when it fits the chunk's length, and cut along it
  // when a recognisable part fits. Only a chunk too short for that gets its name across the
  // axis (cut to kMaxNameChars): turned names take a wide margin and read worse, so one long
  // name must not turn its neighbours' labels. A chunk thinner than a line gets no name.
  struct NameLabel {
    std::string text;
    bool across = false;
  };

  static std::vector<NameLabel> layout_names(const std::vector<Chunk>& chunks, const Axis& a,
                                             double& across_room) {
    std::vector<NameLabel> labels;
    int longest_across = 0;
    for (const Chunk& c : chunks) {
      const double length = static_cast<double>(c.size) * a.scale;
      NameLabel label;
      const int along = chars_for(length);
      if (fits(c.name, along)) {
        label.text = c.name;
      } else if (along >= kMinAlongChars) {
        label.text = fit_text(c.name, along);
      } else if (length >= kFont) {
        label.text = fit_text(c.name, kMaxNameChars);
        label.across = true;
        longest_across = std::max(longest_across, char_count(label.text));
      }
      labels.push_back(label);
    }
    across_room = longest_across > 0 ? longest_across * kFont * kCharWidth + 8 : kFont + 8;
    return labels;
  }

  void layout_margins() {
    x_names_ = layout_names(data_.queries, x_, x_room_);
    y_names_ = layout_names(data_.texts, y_, y_room_);
    left_ = 40 + y_room_ + kTickLabels;
    bottom_ = 30 + x_room_ + 30;
  }

  void names() {
    const double top = kTop + y_.pixels + 28;  // below the tick labels
    for (size_t c = 0; c < data_.queries.size(); ++c) {
      const NameLabel& label = x_names_[c];
      if (label.text.empty()) continue;
      const double x = px(static_cast<int>(c), 0) +
                       static_cast<double>(data_.queries[c].size) * x_.scale / 2;
      if (label.across) {
        text_at(x + kFont / 3, top, "end", -90, label.text, true);
      } else {
        text_at(x, top + kFont, "middle", 0, label.text, true);
      }
    }
    const double right = 40 + y_room_;  // left of the tick labels
    for (size_t c = 0; c < data_.texts.size(); ++c) {
      const NameLabel& label = y_names_[c];
      if (label.text.empty()) continue;
      const double y = py(static_cast<int>(c), 0) -
                       static_cast<double>(data_.texts[c].size) * y_.scale / 2;
      if (label.across) {
        text_at(right - 8, y + kFont / 3, "end", 0, label.text, true);
      } else {
        text_at(right - 8 - kFont / 3, y, "middle", -90, label.text, true);
      }
    }
    text_at(left_ + x_.pixels / 2, top + x_room_ + 22, "middle", 0,
            options_.first_name.empty() ? "first file (qName)"
                                        : "first file: " + options_.first_name, false);
    text_at(18, kTop + y_.pixels / 2, "middle", -90,
            options_.second_name.empty() ? "second file (tName)"
                                         : "second file: " + options_.second_name, false);
  }

  void text_at(double x, double y, const char* anchor, int angle, const std::string& text,
               bool chunk_name) {
    out_ << "<text" << (chunk_name ? " class=\"chunk\" font-weight=\"bold\"" : "") << " x=\""
         << num(x) << "\" y=\"" << num(y) << "\" text-anchor=\"" << anchor << "\"";
    if (angle != 0) out_ << " transform=\"rotate(" << angle << ' ' << num(x) << ' ' << num(y) << ")\"";
    out_ << ">" << xml_text(text) << "</text>\n";
  }

  // One path per orientation keeps the file small; round caps keep one-base blocks visible.
  void segments(bool reverse, const char* colour, const char* id) {
    out_ << "<path id=\"" << id << "\" fill=\"none\" stroke=\"" << colour
         << "\" stroke-width=\"1.5\" stroke-linecap=\"round\" d=\"";
    for (const Segment& s : data_.segments) {
      if (s.reverse != reverse) continue;
      out_ << 'M' << num(px(s.query_chunk, s.q0)) << ' ' << num(py(s.text_chunk, s.t0)) << 'L'
           << num(px(s.query_chunk, s.q1)) << ' ' << num(py(s.text_chunk, s.t1));
    }
    out_ << "\"/>\n";
  }

  std::ostream& out_;
  const PslData& data_;
  const PlotOptions& options_;
  Axis x_, y_;
  std::vector<NameLabel> x_names_, y_names_;
  double x_room_ = 0, y_room_ = 0;  // room taken by the chunk names of each axis
  double left_ = 0, bottom_ = 0;
};

// Length of the UTF-8 sequence that starts at s[i], or 0 when it is not valid.
size_t utf8_length(const std::string& s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
  return n;
}

}  // namespace

int64_t tick_step(int64_t total, int max_ticks) {
  int64_t step = 1;
  while (true) {
    for (const int64_t m : {1, 2, 5}) {
      if (total / (step * m) <= max_ticks) return step * m;
    }
    step *= 10;
  }
}

std::string tick_label(int64_t value, int64_t step) {
  if (value == 0) return "0";
  struct Unit {
    int64_t size;
    const char* name;
  };
  static const Unit units[] = {{1000000000, "Gb"}, {1000000, "Mb"}, {1000, "kb"}, {1, "bp"}};
  for (const Unit& u : units) {
    if (step < u.size && u.size != 1) continue;
    char buf[48];
    if (value % u.size == 0) {
      std::snprintf(buf, sizeof buf, "%lld %s", static_cast<long long>(value / u.size), u.name);
    } else {
      std::snprintf(buf, sizeof buf, "%g %s", static_cast<double>(value) / u.size, u.name);
    }
    return buf;
  }
  return std::to_string(value);
}

std::string xml_text(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t n = utf8_length(text, i);
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (n == 0 || (n == 1 && (c < 0x20 || c == 0x7f))) {
      out += '?';
      ++i;
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.append(text, i, n);
    }
    i += n;
  }
  return out;
}

std::string fit_text(const std::string& text, int max_chars) {
  std::vector<size_t> starts;  // byte offset of each character
  for (size_t i = 0; i < text.size();) {
    starts.push_back(i);
    i += std::max<size_t>(1, utf8_length(text, i));
  }
  if (static_cast<int>(starts.size()) <= max_chars) return text;
  if (max_chars < 4) return "";
  return text.substr(0, starts[max_chars - 3]) + "...";
}

void write_svg(std::ostream& out, const PslData& data, const PlotOptions& options) {
  SvgWriter(out, data, options).write();
}

}  // namespace dotplot
