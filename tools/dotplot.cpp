// vesk-dotplot: draws the alignments of a PSL, MAF, blast6 or PAF report as an SVG dot plot,
// optionally without the weak or short ones, its axes optionally in the order of the files.
// Reads a file or standard input, writes the SVG to standard output or to the -o file.
// Malformed input and write failures end with a message and status 1.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "maf_reader.hpp"
#include "psl_reader.hpp"
#include "svg_plot.hpp"
#include "tabular_reader.hpp"

namespace {

// The defaults and limits quoted here are typed by hand. The 800 repeats the initial value of
// Arguments::size and 100..20000 repeats the test in parse_size, so a change there has to be made
// here too.
constexpr const char* kUsage =
    "Usage: vesk-dotplot [options] [report | -]\n"
    "Draws the alignments of a PSL (vesk -d 5 or --format psl), MAF (--format maf), BLAST\n"
    "tabular (--format blast6, blastn -outfmt 6) or PAF (--format paf) report as an SVG dot\n"
    "plot: the chunks of the first file (qName, the first \"s\" line, qseqid, the PAF target)\n"
    "along the horizontal axis, those of the second file along the vertical axis, forward (+)\n"
    "alignments in blue and reverse (-) ones in orange; every chunk keeps a visible width.\n"
    "The report is read from the named file, or from standard input when the name is - or\n"
    "missing; its format is recognised by its first lines.\n"
    "  -o, --output <file>   write the SVG to <file> instead of standard output\n"
    "  -q, --first <name>    name of the first file, shown in the title and on its axis\n"
    "  -t, --second <name>   name of the second file, shown in the title and on its axis\n"
    "      --title <text>    title text (default: \"<first> vs <second>\" when -q or -t is\n"
    "                        given, else the report name); the alignment count follows it\n"
    "  -s, --size <pixels>   length of the longer axis, 100..20000 (default 800)\n"
    "  -E, --max-evalue <e>  draw only alignments whose E-value is at most <e> (MAF, blast6\n"
    "                        and vesk's PAF: PSL lines carry no E-value)\n"
    "  -l, --min-length <n>  draw only alignments that cover at least <n> letters of the first\n"
    "                        file\n"
    "      --first-chunks <list>   order and size the horizontal axis as the chunks of the\n"
    "                        first file of <list> (vesk --list-chunks), in file order\n"
    "      --second-chunks <list>  the same for the vertical axis\n"
    "  -h, --help            show this help\n"
    "Exit status: 0 on success and with -h, 1 on any error.\n";

// Raised for a bad command line: the message is followed by a hint to -h.
struct UsageError {
  // Holds neither the program name nor the hint; main adds both when it prints the message.
  std::string message;
};

// The initial values describe a run without options: standard input to standard output, 800
// pixels, nothing filtered.
struct Arguments {
  // "-" stands for standard input and is compared literally in read_text, read_report and
  // default_title.
  std::string input = "-";
  std::string output;  // "" = standard output
  // An empty first or second name counts as not given, whereas an empty title can be a real
  // choice, which is why only the title has a flag.
  std::string first, second, title;
  bool title_given = false;
  int size = 800;
  dotplot::AlignmentFilter filter;
  std::string first_chunks, second_chunks;  // chunk lists giving the axes' order
  bool help = false;
};

// std::stoi throws on text without a leading number and on overflow; both end as used == 0. For
// "800px" it stops after 3 of 5 characters, so comparing used with the length rejects trailing
// text.
int parse_size(const std::string& text) {
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || value < 100 || value > 20000)
    throw UsageError{"--size needs an integer between 100 and 20000, not \"" + text + "\""};
  return value;
}

// strtod reports errors by value instead of throwing. The negated comparison also rejects NaN, for
// which value >= 0 is false. HUGE_VAL covers overflow such as "1e999" as well as "inf"; infinity
// is the filter's mark for "no E-value limit", so it cannot serve as a limit itself.
double parse_evalue(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(value >= 0) || value == HUGE_VAL)
    throw UsageError{"--max-evalue needs a non-negative number, not \"" + text + "\""};
  return value;
}

// Works like parse_size with a 64-bit range. Zero is accepted and equals the default, which drops
// no alignment for its length.
int64_t parse_length(const std::string& text) {
  size_t used = 0;
  long long value = -1;
  try {
    value = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || value < 0)
    throw UsageError{"--min-length needs a non-negative integer, not \"" + text + "\""};
  return value;
}

// Scans left to right, and a repeated option overwrites its earlier value. Help is only noted
// here, so a bad option after -h still raises UsageError.
Arguments parse_arguments(int argc, char** argv) {
  Arguments args;
  bool have_input = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Moves i on to the option's value, so the loop does not see that word as an argument of its
    // own. A value may therefore start with a dash: "-q -x" names the first file "-x". Call it at
    // most once per option.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError{"option " + std::string(arg) + " needs a value"};
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      args.help = true;
    } else if (arg == "-o" || arg == "--output") {
      args.output = value();
      if (args.output.empty()) throw UsageError{"option -o needs a file name"};
    } else if (arg == "-q" || arg == "--first") {
      args.first = value();
    } else if (arg == "-t" || arg == "--second") {
      args.second = value();
    } else if (arg == "--title") {
      args.title = value();
      args.title_given = true;
    } else if (arg == "-s" || arg == "--size") {
      args.size = parse_size(value());
    } else if (arg == "-E" || arg == "--max-evalue") {
      args.filter.max_evalue = parse_evalue(value());
    } else if (arg == "-l" || arg == "--min-length") {
      args.filter.min_length = parse_length(value());
    } else if (arg == "--first-chunks") {
      args.first_chunks = value();
    } else if (arg == "--second-chunks") {
      // A lone "-" has size 1, so it passes the unknown-option test below and is taken as the
      // input name.
      args.second_chunks = value();
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError{"unknown option \"" + std::string(arg) + "\""};
    } else {
      // The flag is needed because args.input already holds "-" by default and cannot show whether
      // a report was named.
      if (have_input) throw UsageError{"more than one input report given (\"" + std::string(arg) + "\")"};
      args.input = arg;
      have_input = true;
    }
  }
  return args;
}

// With only -q a, the title becomes "a vs second file". The flag is tested first, so --title ""
// gives an empty title instead of a derived one.
std::string default_title(const Arguments& args) {
  if (args.title_given) return args.title;
  if (!args.first.empty() || !args.second.empty())
    return (args.first.empty() ? "first file" : args.first) + " vs " +
           (args.second.empty() ? "second file" : args.second);
  return args.input == "-" ? "standard input" : args.input;
}

// Serves both the report and the chunk lists, so "-" means standard input for either.
std::string read_text(const std::string& input) {
  std::ostringstream text;
  if (input == "-") {
    text << std::cin.rdbuf();
    if (std::cin.bad()) throw dotplot::InputError("standard input: read error");
    return text.str();
  }
  std::ifstream file(input, std::ios::binary);
  if (!file) throw dotplot::InputError("cannot open " + input + ": " + std::strerror(errno));
  // Inserting an empty buffer would set failbit on text, so an empty file skips the insertion and
  // yields "".
  if (file.peek() != std::ifstream::traits_type::eof()) text << file.rdbuf();
  if (file.bad()) throw dotplot::InputError(input + ": read error");
  return text.str();
}

// An empty name means the option was not given, and the axis keeps the order the reader chose.
void order_by_list(dotplot::PslData& data, const std::string& list, bool first_axis) {
  if (list.empty()) return;
  std::istringstream in(read_text(list));
  dotplot::order_axis(data, first_axis, dotplot::read_chunk_list(in, list), list);
}

// The whole text is held in memory because the format tests look at its beginning and the chosen
// reader then parses it again from the start, which standard input could not offer twice. PSL is
// the fallback: whatever neither test recognises goes to read_psl.
dotplot::PslData read_report(const Arguments& args) {
  const std::string source = args.input == "-" ? "standard input" : args.input;
  const std::string text = read_text(args.input);
  std::istringstream in(text);
  if (dotplot::looks_like_maf(text)) return dotplot::read_maf(in, source, args.filter);
  const dotplot::TabularKind kind = dotplot::tabular_kind(text);
  if (kind != dotplot::TabularKind::none) return dotplot::read_tabular(in, source, kind, args.filter);
  // A blank report has no PSL lines to object to, so it passes on to read_psl even with -E.
  const bool empty = text.find_first_not_of(" \t\r\n") == std::string::npos;
  if (args.filter.by_evalue() && !empty)
    throw dotplot::InputError(source +
                              ": PSL lines carry no E-value; draw a MAF, blast6 or PAF report "
                              "(vesk --format maf) to filter by E-value");
  return dotplot::read_psl(in, source, args.filter);
}

// The report must come first, since order_by_list renumbers segments that already exist. Each list
// touches its own axis only: with --first-chunks alone, the vertical axis stays as the reader left
// it.
dotplot::PslData read_input(const Arguments& args) {
  dotplot::PslData data = read_report(args);
  order_by_list(data, args.first_chunks, true);
  order_by_list(data, args.second_chunks, false);
  return data;
}

// The output file is created only after the input has been read, so a bad report leaves an
// existing plot untouched.
void write_output(const Arguments& args, const dotplot::PslData& data) {
  // options is a local that write_svg uses by reference, so it has to live until the drawing is
  // done.
  dotplot::PlotOptions options;
  options.title = default_title(args);
  options.first_name = args.first;
  options.second_name = args.second;
  options.size = args.size;
  if (args.output.empty()) {
    dotplot::write_svg(std::cout, data, options);
    // Output may still sit in the buffer, where a full disk or closed pipe goes unnoticed;
    // flushing first lets the stream test below see the failure.
    std::cout.flush();
    if (!std::cout) throw dotplot::InputError("cannot write the plot to standard output");
    return;
  }
  // Opening with trunc empties an existing plot at once, so a write error after this point does
  // not bring the old one back.
  std::ofstream file(args.output, std::ios::binary | std::ios::trunc);
  if (!file) throw dotplot::InputError("cannot create " + args.output + ": " + std::strerror(errno));
  dotplot::write_svg(file, data, options);
  // Closing writes the remaining buffer and sets failbit if that fails, so it has to precede the
  // test.
  file.close();
  if (!file) throw dotplot::InputError("cannot write the plot to " + args.output);
}

}  // namespace

// Errors travel as exceptions up to this point. Each handler prints its message to standard error
// and falls through to the shared return 1.
int main(int argc, char** argv) {
  // Must run before the first input or output on the standard streams; after that its effect is
  // implementation-defined.
  std::ios::sync_with_stdio(false);
  try {
    const Arguments args = parse_arguments(argc, argv);
    if (args.help) {
      std::cout << kUsage;
      std::cout.flush();
      // Help that could not be written counts as an error too, hence the flush before the stream
      // is tested.
      return std::cout ? 0 : 1;
    }
    // read_input is evaluated as an argument, so it finishes, or throws, before write_output can
    // open the output file.
    write_output(args, read_input(args));
    return 0;
  } catch (const UsageError& e) {
    std::cerr << "vesk-dotplot: " << e.message << "\nTry 'vesk-dotplot -h' for help.\n";
  } catch (const dotplot::InputError& e) {
    std::cerr << "vesk-dotplot: " << e.what() << '\n';
  } catch (const std::bad_alloc&) {
    std::cerr << "vesk-dotplot: out of memory\n";
  }
  return 1;
}
