#include "cli/cmdline.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "run/config.hpp"
#include "run/messages.hpp"
#include "cli/presets.hpp"
#include "cli/run_checks.hpp"
#include "output/blast_fields.hpp"
#include "run/std_descriptors.hpp"
#include "output/gzip_stream.hpp"
#include "output/report_file.hpp"
#include "postproc/regroup_limits.hpp"
#include "seed/motifs.hpp"
#include "sequence/codes.hpp"
#include "sequence/input_buffer.hpp"
#include "sequence/matrix.hpp"
#include "stats/hit_criterion.hpp"

namespace vesk {

namespace {

// Report files named by -o, opened without truncation so that an input named again as the report
// survives until derive_run_values has compared them; gv_output_names holds the names.
std::vector<int> g_output_fds;

// Bytes of a too-long file name that the error line shows.
constexpr size_t kShownNameBytes = 64;

// ---------------------------------------------------------------------------------------------
// Usage text.

void write_extension_usage_locked(FILE* e);

void write_usage_locked() {
  FILE* const e = stderr;
  std::fputs(
      "* Usage :\n"
      "  vesk [options] { file.mfas | file1.mfas file2.mfas }\n"
      "      -h       display this Help screen\n"
      "      -d <int>    0 : Display alignment positions (kept for compatibility)\n"
      "                  1 : Display alignment positions + alignments + stats (default)\n"
      "                  2 : Display blast-like tabular output\n"
      "                  3 : Display light tabular output (better for post-processing)\n"
      "                  4 : Display BED file output\n"
      "                  5 : Display PSL file output\n"
      "      -r <int>    0 : process forward (query) strand\n"
      "                  1 : process Reverse complement strand\n"
      "                  2 : process both forward and Reverse complement strands (default)\n"
      "      -o <str> Output file\n"
      "      -l       mask Lowercase regions (seed algorithm only)\n"
      "      -s <int> Sort according to\n"
      "                  0 : alignment scores\n"
      "                  1 : entropy\n"
      "                  2 : mutual information (experimental)\n"
      "                  3 : both entropy and score\n"
      "                  4 : positions on the 1st file\n"
      "                  5 : positions on the 2nd file\n"
      "                  6 : alignment % id\n"
      "                  7 : 1st file sequence % id\n"
      "                  8 : 2nd file sequence % id\n"
      "                  10-18 : (0-8) + sort by \"first fasta-chunk order\"\n"
      "                  20-28 : (0-8) + sort by \"second fasta-chunk order\"\n"
      "                  30-38 : (0-8) + sort by \"both first/second chunks order\"\n"
      "                  40-48 : equivalent to (10-18) where \"best score for fst fasta-chunk\" "
      "replaces \"...\"\n"
      "                  50-58 : equivalent to (20-28) where \"best score for snd fasta-chunk\" "
      "replaces \"...\"\n"
      "                  60-68 : equivalent to (70-78), where \"sort by best score of fst "
      "fasta-chunk\" replaces \"...\"\n"
      "                  70-78 : BLAST-like behavior : \"keep fst fasta-chunk order\", then "
      "trigger all hits for all good snd fasta-chunk\n"
      "                  80-88 : equivalent to (30-38) where \"best score for fst/snd "
      "fasta-chunk\"\" replaces \"...\"\n"
      "      -v       display the current Version\n",
      e);
  const std::string blank_line = std::string(79, ' ') + "\n";
  std::fputs(blank_line.c_str(), e);
  std::fputs(
      "      -M <int> select a scoring Matrix (default 3):\n"
      "               [Match,Transversion,Transition],(Gopen,Gext)\n",
      e);
  // Each entry shows index, match, transversion, transition, gap open, gap extension.
  const auto entry = [](int i) {
    const int* const m = gv_builtin_matrices[i];
    char text[96];
    std::snprintf(text, sizeof text, "%2ld : [%3ld,%3ld,%3ld],(%3ld,%3ld)", static_cast<long>(i),
                  static_cast<long>(m[0]), static_cast<long>(m[1]), static_cast<long>(m[2]),
                  static_cast<long>(m[4]), static_cast<long>(m[5]));
    return std::string(text);
  };
  std::fprintf(e, "               %s  %s\n", entry(0).c_str(), entry(1).c_str());
  std::fprintf(e, "               %s  %s\n", entry(2).c_str(), entry(3).c_str());
  std::fprintf(e, "               %s\n", entry(4).c_str());
  std::fprintf(e,
               "      -C <int>[,<int>[,<int>[,<int>]]]\n"
               "               reset match/mismatch/transistion/other Costs (penalties)\n"
               "               you can also give the 16 values of matrix (ACGT order)\n"
               "      -G <int>,<int> reset Gap opening/extension penalties\n"
               "      -L <real>,<real> reset Lambda and K parameters of Gumbel law\n"
               "      -X <int>  Xdrop threshold score (default %ld)\n"
               "      -E <int>  E-value threshold (default %1.2g)\n"
               "      -e <real> low complexity filter :\n"
               "                minimal allowed Entropy of trinucleotide distribution\n"
               "                ranging between 0 (no filter) and 6 (default %1.2f)\n",
               static_cast<long>(gp_xdrop), gp_evalue, gp_entropy);
  std::fputs(blank_line.c_str(), e);
  std::fprintf(e,
               "      -O <int> memory limit of the number of ungapped alignments (default %ld)\n"
               "      -S <int> Select sequence from the first multi-fasta file (default %ld)\n"
               "                 * use 0 to select the full first multi-fasta file\n"
               "      -T <int> forbid aligning too close regions (e.g. Tandem repeats)\n"
               "               valid for single sequence comparison only (default %ld bp)\n",
               static_cast<long>(gp_max_ungapped), static_cast<long>(gp_selected_chunk),
               static_cast<long>(gp_tandem_distance));
  std::fputs(blank_line.c_str(), e);
  std::fprintf(e,
               "      -p <str> seed Pattern(s)\n"
               "                 * use '#' for match\n"
               "                 * use '@' for match or transition\n"
               "                 * use '-' or '_' for joker\n"
               "                 * use ',' for seed separator (max: %ld seeds)\n"
               "                 - example with one seed :\n"
               "                    vesk file.fas -p  \"#@#--##--#-##@#\"\n"
               "                 - example with two complementary seeds :\n"
               "                    vesk file.fas -p \"##-#-#@#-##@-##,##@#--@--##-#--###\"\n"
               "                 (default  \"",
               static_cast<long>(kMaxSeeds));
  for (int i = 0; i < gp_motif_count; ++i) {
    std::fputs(gp_motif[i] ? gp_motif[i] : "", e);
    std::fputc(i + 1 < gp_motif_count ? ',' : '"', e);
  }
  std::fputs(")\n", e);
  std::fprintf(e,
               "      -c <int> seed hit Criterion : 1 or 2 seeds to consider a hit (default %ld)\n",
               static_cast<long>(gp_hit_criterion));
  std::fputs(blank_line.c_str(), e);
  std::fprintf(e,
               "      -t <real> Trim out over-represented seeds codes\n"
               "                ranging between 0.0 (no trim) and +inf (default %1.2g)\n"
               "      -a <int> statistical tolerance Alpha (%%) (default %ld%%)\n"
               "      -i <int> Indel rate (%%)                  (default %ld%%)\n"
               "      -m <int> Mutation rate (%%)               (default %ld%%)\n",
               gp_trim, static_cast<long>(gp_alpha), static_cast<long>(gp_indel_rate),
               static_cast<long>(gp_mutation_rate));
  std::fputs(blank_line.c_str(), e);
  std::fprintf(e,
               "      -W <int>,<int> Window <min,max> range for post-processing and grouping\n"
               "                     alignments (default <%ld,%ld>)\n"
               "      -w <real> Window size coefficient for post-processing and grouping\n"
               "                alignments (default %g)\n"
               "                NOTE : -w 0 disables post-processing\n",
               static_cast<long>(gp_window_min), static_cast<long>(gp_window_max), gp_window_coef);
  write_extension_usage_locked(e);
}

[[noreturn]] void usage_and_exit() {
  {
    const std::lock_guard<std::mutex> lock(stderr_mutex());
    write_usage_locked();
  }
  terminate_process(0);
}

[[noreturn]] void version_and_exit() {
  stderr_printf("version 1.15\n");
  terminate_process(0);
}

// The command-line error line: the lead-in, the offending word and the tail between a quote and a
// blank on each side, then the usage text (with the values set so far), then status 1.
[[noreturn]] void command_line_error(const std::string& lead_in, const std::string& word,
                                     const std::string& tail) {
  {
    const std::lock_guard<std::mutex> lock(stderr_mutex());
    error_printf_locked("\" %s%s%s \"\n", lead_in.c_str(), word.c_str(), tail.c_str());
    write_usage_locked();
  }
  terminate_process(1);
}

// Errors whose word is the option as typed, standing between double quotes.
[[noreturn]] void option_error(const char* option, const char* tail) {
  command_line_error("\"", option, std::string("\"") + tail);
}

constexpr const char* kIntSyntax = " is not followed by an integer or by an integer outside the range";
constexpr const char* kIntRange = " is followed by an integer outside the range";
constexpr const char* kRealSyntax = " is not followed by a double";
constexpr const char* kRealRange = " is followed by a double outside the range";
constexpr const char* kIntPairSyntax = " is not followed by an <int>,<int>";
constexpr const char* kIntPairRange = " is followed by integers  outside the range";
constexpr const char* kRealPairSyntax = " is not followed by an <real>,<real>";
constexpr const char* kRealPairRange = " is followed by integers outside the range";
// Largest |value| of a -C score. The composition-bias correction scales a mismatch score by up to
// ln(16) / ln(1.01) < 279 and a match score by less than 2, and a dynamic-programming cell adds one
// score and one gap score (at most 100000) to a value as low as NEG; 279 * 10^6 + |NEG| + 2 * 10^5
// stays well inside int, so no corrected score can overflow a cell. Score ranges too wide for the
// K computation are refused there, with their own message.
constexpr int kMaxCost = 1000000;

// ---------------------------------------------------------------------------------------------
// Number readers.

// The leading base-10 integer of `text` (blanks and a sign may come first; the rest is ignored).
// Empty when there is no digit or the value does not fit a long; `end` receives the first
// character after the number.
std::optional<long> leading_long(const char* text, const char** end) {
  char* stop = nullptr;
  errno = 0;
  const long v = std::strtol(text, &stop, 10);
  *end = stop;
  if (stop == text || errno == ERANGE) return std::nullopt;
  return v;
}

std::optional<int> leading_int(const char* text) {
  const char* end = nullptr;
  const std::optional<long> v = leading_long(text, &end);
  if (!v || *v < INT_MIN || *v > INT_MAX) return std::nullopt;
  return static_cast<int>(*v);
}

// Length of the leading decimal number of `text`, leading blanks included; 0 when there is none.
// Only decimal notation counts, so that "inf", "nan" and hexadecimal forms read as no number.
size_t decimal_prefix(const char* text) {
  size_t i = 0;
  while (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\v' ||
         text[i] == '\f' || text[i] == '\r')
    ++i;
  if (text[i] == '+' || text[i] == '-') ++i;
  size_t digits = 0;
  while (text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (text[i] == '.') {
    ++i;
    while (text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (text[i] == 'e' || text[i] == 'E') {
    size_t j = i + 1;
    if (text[j] == '+' || text[j] == '-') ++j;
    if (text[j] >= '0' && text[j] <= '9') {
      while (text[j] >= '0' && text[j] <= '9') ++j;
      i = j;
    }
  }
  return i;
}

// Reads the decimal number of the first `length` characters; empty on overflow or underflow.
std::optional<double> read_decimal(const char* text, size_t length) {
  const std::string number(text, length);
  errno = 0;
  const double v = std::strtod(number.c_str(), nullptr);
  if (errno == ERANGE) return std::nullopt;
  return v;
}

int int_value(const char* option, const char* text, long lo, long hi) {
  const std::optional<int> v = leading_int(text);
  if (!v) option_error(option, kIntSyntax);
  if (*v < lo || *v > hi) option_error(option, kIntRange);
  return *v;
}

// Reals: a text that does not start with a number reads as 0. A NaN can never pass the range test.
double real_value(const char* option, const char* text, double lo, double hi) {
  const size_t length = decimal_prefix(text);
  const std::optional<double> v = length ? read_decimal(text, length) : std::optional<double>(0.0);
  if (!v) option_error(option, kRealSyntax);
  if (!(*v >= lo && *v <= hi)) option_error(option, kRealRange);
  return *v;
}

// "<int>,<int>": blanks may stand before each number, the comma follows the first one directly.
std::optional<std::pair<long, long>> int_pair(const char* text) {
  const char* end = nullptr;
  char* stop = nullptr;
  errno = 0;
  long first = std::strtol(text, &stop, 10);
  if (stop == text) return std::nullopt;
  if (errno == ERANGE) first = first < 0 ? LONG_MIN : LONG_MAX;  // stays out of every range
  if (*stop != ',') return std::nullopt;
  const char* second_text = stop + 1;
  errno = 0;
  long second = std::strtol(second_text, &stop, 10);
  end = stop;
  if (end == second_text) return std::nullopt;
  if (errno == ERANGE) second = second < 0 ? LONG_MIN : LONG_MAX;
  return std::make_pair(first, second);
}

// "<real>,<real>" in decimal notation; an overflow reads as infinity, an underflow as 0, and both
// then fail the range test.
std::optional<std::pair<double, double>> real_pair(const char* text) {
  const size_t first_length = decimal_prefix(text);
  if (!first_length || text[first_length] != ',') return std::nullopt;
  const char* second_text = text + first_length + 1;
  const size_t second_length = decimal_prefix(second_text);
  if (!second_length) return std::nullopt;
  const std::string a(text, first_length), b(second_text, second_length);
  return std::make_pair(std::strtod(a.c_str(), nullptr), std::strtod(b.c_str(), nullptr));
}

// ---------------------------------------------------------------------------------------------
// Options with a value.

void set_sort(const char* option, const char* value) {
  const int v = int_value(option, value, 0, 89);
  gp_sort_mode = v;
  gp_sort_key = v % 10;
  gp_sort_chunk_order = v / 10;
  if (gp_sort_key == 9) option_error(option, " is followed by integers outside the range");
}

void set_matrix(const char* option, const char* value) {
  gp_matrix_index = int_value(option, value, 0, 4);
  const int* const row = gv_builtin_matrices[gp_matrix_index];
  for (int i = 0; i < 4; ++i) gp_costs[i] = row[i];
  gp_gap_open = row[4];
  gp_gap_extend = row[5];
  gp_matrix_given = 0;
  fill_matrix_from_costs();
}

// Signs and completion of one to four costs, then the matrix from them.
void apply_costs(int count) {
  if (gp_costs[0] < 0) {
    warning("match costs are converted into positive value");
    gp_costs[0] = std::abs(gp_costs[0]);
  }
  if (gp_costs[1] > 0 || gp_costs[2] > 0 || gp_costs[3] > 0) {
    warning("mismatch costs (transition/transversion/other) are converted into negative values");
    for (int i = 1; i < 4; ++i) gp_costs[i] = -std::abs(gp_costs[i]);
  }
  gp_matrix_given = 0;
  if (count == 1) gp_costs[1] = gp_costs[2] = gp_costs[3] = -gp_costs[0];
  if (count == 2) gp_costs[2] = gp_costs[3] = gp_costs[1];
  if (count == 3) gp_costs[3] = gp_costs[1];
  fill_matrix_from_costs();
}

void set_costs(const char* option, const char* value) {
  int values[16] = {};
  int count = 0;
  const char* piece = value;
  while (true) {
    if (count == 16) command_line_error(" -\"", option, "\" has too many arguments");
    const char* const comma = std::strchr(piece, ',');
    const std::string text = comma ? std::string(piece, comma) : std::string(piece);
    const std::optional<int> v = leading_int(text.c_str());
    if (!v) option_error(option, " is not followed by a list of integers");
    // Larger costs would overflow the sums of the dynamic programming (and the absolute value of
    // INT_MIN does not exist).
    if (*v < -kMaxCost || *v > kMaxCost) option_error(option, kIntRange);
    values[count] = *v;
    if (count < 4) gp_costs[count] = *v;
    ++count;
    if (!comma) break;
    piece = comma + 1;
  }
  if (count == 16) {
    fill_matrix_from_values(values);
    gp_matrix_given = 1;
    return;
  }
  if (count > 4) command_line_error(" -\"", option, "\" has an incorrect number of arguments");
  apply_costs(count);
}

void set_gaps(const char* option, const char* value) {
  const auto pair = int_pair(value);
  if (!pair) option_error(option, kIntPairSyntax);
  const auto [open, extend] = *pair;
  if (open < -100000 || open > 100000 || extend < -100000 || extend > 100000)
    option_error(option, kIntPairRange);
  gp_gap_open = static_cast<int>(open);
  gp_gap_extend = static_cast<int>(extend);
  if (gp_gap_open > 0 || gp_gap_extend > 0) {
    warning("gaps costs are converted into negative values");
    gp_gap_open = -std::abs(gp_gap_open);
    gp_gap_extend = -std::abs(gp_gap_extend);
  }
}

void set_lambda(const char* option, const char* value) {
  const auto pair = real_pair(value);
  if (!pair) option_error(option, kRealPairSyntax);
  const auto [l, k] = *pair;
  if (!(l >= 1e-9 && l <= 1e9 && k >= 1e-9 && k <= 1e9)) option_error(option, kRealPairRange);
  lambda = l;
  K = k;
}

// Both bounds are ints, so values beyond INT_MAX are refused like negative ones.
void set_windows(const char* option, const char* value) {
  const auto pair = int_pair(value);
  if (!pair) option_error(option, kIntPairSyntax);
  const auto [lo, hi] = *pair;
  if (lo < 0 || hi < 0 || lo > INT_MAX || hi > INT_MAX) option_error(option, kIntPairRange);
  gp_window_min = static_cast<int>(lo);
  gp_window_max = static_cast<int>(hi);
}

void release_motifs() {
  for (int i = 0; i < kMaxSeeds; ++i) {
    std::free(gp_motif[i]);
    gp_motif[i] = nullptr;
  }
  gp_motif_count = 0;
}

char* owned_copy(const std::string& text) {
  char* const copy = strdup(text.c_str());
  if (!copy) allocation_error("gp_motif", "parse_command_line()");
  return copy;
}

void set_patterns(const char* option, const char* value) {
  if (!std::strpbrk(value, "#@1TXx"))
    command_line_error("pattern \"", value, "\"  doesn't have any \"#,1\" / \"@,T,X,x\" symbol");
  release_motifs();
  const char* piece = value;
  while (const char* const comma = std::strchr(piece, ',')) {
    gp_motif[gp_motif_count++] = owned_copy(std::string(piece, comma));
    if (gp_motif_count == kMaxSeeds) command_line_error("pattern \"", option, "\" has too many seeds");
    piece = comma + 1;
  }
  gp_motif[gp_motif_count++] = owned_copy(piece);
  InitMotifs();
}

void set_output(const char* value) {
  const int fd = open(value, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) command_line_error("Can't create output file \"", value, "\"");
  g_output_fds.push_back(fd);
  gv_output_names.emplace_back(value);
}

// ---------------------------------------------------------------------------------------------
// File names.

// "-" names standard input, which can be read only once and must be open.
void check_standard_input() {
  for (int j = 0; j < gp_nb_files; ++j)
    if (is_standard_input(gp_files[j]))
      command_line_error("Standard input \"", "-", "\" can be given as one file only");
  if (fcntl(STDIN_FILENO, F_GETFD) < 0) command_line_error("Can't open file \"", "-", "\"");
}

// True when `name` is a named pipe that an earlier file name already opened.
bool names_held_pipe(const char* name) {
  struct stat st;
  if (stat(name, &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
  for (int j = 0; j < gp_nb_files; ++j) {
    struct stat earlier;
    if (stat(gp_files[j], &earlier) == 0 && earlier.st_dev == st.st_dev && earlier.st_ino == st.st_ino)
      return true;
  }
  return false;
}

void record_file(const char* name) {
  if (gp_nb_files == kMaxFiles) command_line_error("Too many files : \"", name, "\" is the third one ...");
  const size_t length = std::strlen(name);
  if (length >= static_cast<size_t>(kFileNameSize))
    command_line_error("File name too long : \"", std::string(name, kShownNameBytes) + "...",
                       "\" has " + std::to_string(length) + " bytes, at most " +
                           std::to_string(kFileNameSize - 1) + " are accepted");
  char* const field = gp_files[gp_nb_files];
  std::memcpy(field, name, length + 1);
  if (is_standard_input(field)) {
    check_standard_input();
    ++gp_nb_files;
    return;
  }
  // A pipe named a second time is already held open: opening it again would wait for a writer
  // that may have written everything and gone. It is read once for both files.
  if (names_held_pipe(field)) {
    ++gp_nb_files;
    return;
  }
  // Opening a pipe and closing it again consumes nothing, so pipes pass the check intact.
  const int fd = open(field, O_RDONLY | O_CLOEXEC);
  if (fd < 0) command_line_error("Can't open file \"", field, "\"");
  struct stat st;
  // A named pipe stays open from its check on and is read through that descriptor: closing the
  // only reader would make the writer fail, and opening it again would wait for a writer that
  // may be gone.
  if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
    hold_open_input(field, fd);
  else
    close(fd);
  ++gp_nb_files;
}

// ---------------------------------------------------------------------------------------------
// Option table.

enum class Kind { Help, Version, Lowercase, Value };

struct Option {
  const char* short_name;
  const char* long_name;
  Kind kind;
  const char* missing_tail;  // tail when the value is missing
  void (*apply)(const char* option, const char* value);
};

constexpr const char* kNoArgument = " found without argument";

const Option kOptions[] = {
    {"-h", "--help", Kind::Help, nullptr, nullptr},
    {"-d", "--display", Kind::Value, kNoArgument,
     [](const char* o, const char* v) { gp_display_mode = int_value(o, v, 0, 5); }},
    {"-r", "--reverse", Kind::Value, kNoArgument,
     [](const char* o, const char* v) { gp_strand_mode = int_value(o, v, 0, 2); }},
    {"-l", "--lowercase", Kind::Lowercase, nullptr, nullptr},
    {"-s", "--sort", Kind::Value, kNoArgument, set_sort},
    {"-o", "--output", Kind::Value, " found without filename",
     [](const char*, const char* v) { set_output(v); }},
    {"-T", "--Tandems", Kind::Value, kNoArgument,
     [](const char* o, const char* v) { gp_tandem_distance = int_value(o, v, 0, INT_MAX); }},
    {"-O", "--nbO", Kind::Value, kNoArgument,
     [](const char* o, const char* v) { gp_max_ungapped = int_value(o, v, 1, INT_MAX); }},
    {"-S", "--nbs", Kind::Value, kNoArgument,
     [](const char* o, const char* v) { gp_selected_chunk = int_value(o, v, 0, INT_MAX); }},
    {"-M", "--Matrix", Kind::Value, kNoArgument, set_matrix},
    {"-C", "--Costs", Kind::Value, kNoArgument, set_costs},
    {"-G", "--Gaps", Kind::Value, kNoArgument, set_gaps},
    {"-X", "--Xdrop", Kind::Value, kNoArgument,
     [](const char* o, const char* v) { gp_xdrop = int_value(o, v, 0, 100); }},
    {"-E", "--Expectation", Kind::Value, kNoArgument,
     [](const char* o, const char* v) { gp_evalue = real_value(o, v, 1e-100, 1e10); }},
    {"-L", "--Lambda", Kind::Value, kNoArgument, set_lambda},
    {"-W", "--Windows", Kind::Value, kNoArgument, set_windows},
    {"-w", "--window", Kind::Value, kNoArgument,
     [](const char* o, const char* v) { gp_window_coef = real_value(o, v, 0.0, 1e16); }},
    {"-p", "--pattern", Kind::Value, " found without motif", set_patterns},
    {"-c", "--hitcriterion", Kind::Value, kNoArgument,
     [](const char* o, const char* v) { gp_hit_criterion = int_value(o, v, 1, 2); }},
    {"-e", "--entropy", Kind::Value, kNoArgument,
     [](const char* o, const char* v) { gp_entropy = real_value(o, v, 0.0, 6.0); }},
    {"-t", "--trim", Kind::Value, kNoArgument,
     [](const char* o, const char* v) { gp_trim = real_value(o, v, 0.0, 1e100); }},
    {"-v", "--version", Kind::Version, nullptr, nullptr},
    {"-m", "--mutations", Kind::Value, kNoArgument,
     [](const char* o, const char* v) { gp_mutation_rate = int_value(o, v, 0, 99); }},
    {"-a", "--alpha", Kind::Value, kNoArgument,
     [](const char* o, const char* v) { gp_alpha = int_value(o, v, 1, 99); }},
    {"-i", "--indels", Kind::Value, kNoArgument,
     [](const char* o, const char* v) { gp_indel_rate = int_value(o, v, 0, 100); }},
};

// ---------------------------------------------------------------------------------------------
// Extensions: long options only, "--name VALUE" or "--name=VALUE".

struct Extension {
  const char* name;
  bool takes_value;
  const char* usage;  // the line of the usage block, after the name
  void (*apply)(const char* option, const char* value);
};

void set_format(const char* option, const char* value) {
  static const std::pair<const char*, ReportFormat> kNames[] = {
      {"blast6", ReportFormat::Blast6}, {"paf", ReportFormat::Paf}, {"maf", ReportFormat::Maf},
      {"psl", ReportFormat::Psl},       {"bed", ReportFormat::Bed},       {"sam", ReportFormat::Sam},
  };
  for (const auto& [name, format] : kNames)
    if (!std::strcmp(value, name)) {
      gp_format = format;
      gp_blast6_fields.clear();
      return;
    }
  // "blast6" followed by blastn's field names.
  if (!std::strncmp(value, "blast6", 6) && (value[6] == ' ' || value[6] == '\t')) {
    std::vector<BlastField> fields;
    std::string bad;
    if (!parse_blast_fields(value + 6, &fields, &bad))
      option_error(option, (" is followed by an unknown blast6 field \"" + bad + "\"").c_str());
    if (fields.empty()) option_error(option, " is followed by no blast6 field");
    gp_format = ReportFormat::Blast6;
    gp_blast6_fields = value + 6;
    return;
  }
  option_error(option, " is not followed by a format name (blast6, blast6 FIELDS, paf, maf, psl, bed or sam)");
}

// The value of an extension that takes a real: the whole text is one decimal number in [lo, hi].
double whole_real(const char* option, const char* value, double lo, double hi) {
  const size_t length = decimal_prefix(value);
  if (!length || value[length] != '\0') option_error(option, kRealSyntax);
  const std::optional<double> v = read_decimal(value, length);
  if (!v) option_error(option, kRealSyntax);
  if (!(*v >= lo && *v <= hi)) option_error(option, kRealRange);
  return *v;
}

// A positive number of letter pairs; integers beyond 2^53 are rounded like blastn's.
void set_search_space(const char* option, const char* value) {
  gp_search_space = whole_real(option, value, 1.0, 1e30);
}

long long_value(const char* option, const char* text, long lo, long hi) {
  const char* end = nullptr;
  const std::optional<long> v = leading_long(text, &end);
  if (!v || *end != '\0') option_error(option, kIntSyntax);
  if (*v < lo || *v > hi) option_error(option, kIntRange);
  return *v;
}

constexpr int kMaxThreads = 1024;

// The preset named by the last --preset; the argument loop splices its options in.
const Preset* g_pending_preset = nullptr;

void set_preset(const char* option, const char* value) {
  g_pending_preset = find_preset(value);
  if (g_pending_preset) return;
  std::string names;
  for (const Preset& preset : presets()) names += (names.empty() ? "" : ", ") + std::string(preset.name);
  option_error(option, (" is not followed by a preset name (" + names + ")").c_str());
}

[[noreturn]] void list_presets_and_exit(const char*, const char*) {
  if (!write_preset_list(stdout)) error_exit("Can't write the preset list");
  terminate_process(0);
}

const Extension kExtensions[] = {
    {"threads", true, " <int> number of threads (default: usable CPUs ; -t is seed trimming)",
     [](const char* o, const char* v) {
       gp_threads = static_cast<int>(long_value(o, v, 1, kMaxThreads));
     }},
    {"quiet", false, "  no progress dots nor summaries (warnings and errors are still shown)",
     [](const char*, const char*) { gp_quiet = 1; }},
    {"progress", false, "  labelled progress line : chunk, letters, time left (replaces the dots)",
     [](const char*, const char*) { gp_progress = 1; }},
    {"format", true, " <str> standard report format : blast6 [FIELDS], paf, maf, psl, bed or sam (replaces -d)",
     set_format},
    {"search-space", true, " <real> fixed search space (product of lengths) of the E-values",
     set_search_space},
    {"list-chunks", false, "  list the chunks of each file with their sizes, then stop",
     [](const char*, const char*) { gp_list_chunks = 1; }},
    {"max-occurrences", true,
     " <int> occurrences followed per seed key (default: limited only on repeats)",
     [](const char* o, const char* v) { gp_max_key_occurrences = long_value(o, v, 1, INT_MAX); }},
    {"min-length", true, " <int> filter: keep alignments of at least this many columns",
     [](const char* o, const char* v) { gp_min_length = long_value(o, v, 0, INT_MAX); }},
    {"min-identity", true, " <real> filter: keep alignments of at least this percent identity",
     [](const char* o, const char* v) { gp_min_identity = whole_real(o, v, 0.0, 100.0); }},
    {"max-evalue", true, " <real> filter: keep alignments of at most this E-value (search unchanged)",
     [](const char* o, const char* v) { gp_max_evalue = whole_real(o, v, 0.0, 1e300); }},
    {"best", true, " <int> filter: best non-overlapping alignments per second-file record",
     [](const char* o, const char* v) { gp_best = long_value(o, v, 1, INT_MAX); }},
    {"one-to-one", false, "  filter: every letter of either file in at most one alignment",
     [](const char*, const char*) { gp_one_to_one = 1; }},
    {"summary", true, " <file> write the genome comparison summary of the one-to-one set",
     [](const char*, const char* v) { gp_summary_file = v; }},
    {"sam-cigar-m", false, "  SAM CIGARs with M for letter pairs in place of = and X",
     [](const char*, const char*) { gp_sam_cigar_m = 1; }},
    {"preset", true,
     " <str> named set of options (changes what is found); later options override it",
     set_preset},
    {"list-presets", false, "  list the presets with their options, then stop", list_presets_and_exit},
    {"compress", false,
     "  gzip the report, also on standard output (-o names ending in .gz always)",
     [](const char*, const char*) { gp_compress = 1; }},
};

const Extension* find_extension(const char* name, size_t length) {
  for (const Extension& extension : kExtensions)
    if (std::strlen(extension.name) == length && !std::strncmp(name, extension.name, length))
      return &extension;
  return nullptr;
}

// Applies the extension named by argv[i], if it is one; returns the number of arguments used
// (0 when argv[i] is not an extension).
int apply_extension(int argc, const char* const* argv, int i) {
  const char* const arg = argv[i];
  if (std::strncmp(arg, "--", 2) != 0) return 0;
  const char* const name = arg + 2;
  const char* const equals = std::strchr(name, '=');
  const size_t length = equals ? static_cast<size_t>(equals - name) : std::strlen(name);
  const Extension* const extension = find_extension(name, length);
  if (!extension) return 0;
  const std::string typed(arg, 2 + length);
  if (!extension->takes_value) {
    if (equals) option_error(typed.c_str(), " does not take a value");
    extension->apply(typed.c_str(), nullptr);
    return 1;
  }
  if (equals) {
    extension->apply(typed.c_str(), equals + 1);
    return 1;
  }
  if (i + 1 >= argc) option_error(typed.c_str(), kNoArgument);
  extension->apply(typed.c_str(), argv[i + 1]);
  return 2;
}

const Option* find_option(const char* arg) {
  for (const Option& option : kOptions)
    if (!std::strcmp(arg, option.short_name) || !std::strcmp(arg, option.long_name)) return &option;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Report files.

[[noreturn]] void output_error(size_t i) {
  command_line_error("Can't create output file \"", gv_output_names[i], "\"");
}

// Refuses a regular report file that is one of the input files: it would be emptied before
// being read.
void check_output_is_not_input(size_t i) {
  struct stat out;
  if (fstat(g_output_fds[i], &out) != 0) output_error(i);
  if (!S_ISREG(out.st_mode)) return;
  for (int j = 0; j < gp_nb_files; ++j) {
    struct stat in;
    if (stat_input(gp_files[j], &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      command_line_error("Output file \"", gv_output_names[i], "\" is also an input file");
  }
}

// Refuses a report written to standard output when that is a regular file that is also an input
// file (as `>> input.fa` makes it): the input would change while it is read.
void check_stdout_is_not_input() {
  struct stat out;
  if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode)) return;
  for (int j = 0; j < gp_nb_files; ++j) {
    struct stat in;
    if (stat_input(gp_files[j], &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      command_line_error("Output file \"", gp_files[j], "\" is also an input file");
  }
}

bool ends_with_gz(const std::string& name) {
  return name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
}

// Every -o file is emptied in turn; the last one becomes the report stream. Without -o the
// report goes to standard output, compressed only on request.
void settle_outputs() {
  if (g_output_fds.empty()) {
    check_stdout_is_not_input();
    // A closed standard output stays the plain stream, whose writes then fail as they should.
    if (gp_compress && !std_descriptor_was_closed(STDOUT_FILENO)) {
      std::fflush(stdout);
      gp_output = open_gzip_stream(STDOUT_FILENO, false);
      if (!gp_output) command_line_error("Can't create output file \"", "-", "\"");
    }
    return;
  }
  for (size_t i = 0; i < g_output_fds.size(); ++i) check_output_is_not_input(i);
  if (gap_refusal_pending()) {
    for (const int fd : g_output_fds) close(fd);
    g_output_fds.clear();
    return;
  }
  for (size_t i = 0; i < g_output_fds.size(); ++i) {
    const int fd = g_output_fds[i];
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) output_error(i);
    if (i + 1 < g_output_fds.size()) {
      close(fd);
      continue;
    }
    const std::string& name = gv_output_names[i];
    gp_output = open_report_file(fd, name.c_str(), gp_compress || ends_with_gz(name));
    if (!gp_output) output_error(i);
  }
  g_output_fds.clear();
}

void write_extension_usage_locked(FILE* e) {
  std::fputs("    extensions (long options only, also as --name=value) :\n", e);
  for (const Extension& extension : kExtensions)
    std::fprintf(e, "      --%s%s\n", extension.name, extension.usage);
}

}  // namespace

void write_usage() {
  const std::lock_guard<std::mutex> lock(stderr_mutex());
  write_usage_locked();
}

void parse_command_line(int argc, char** argv) {
  for (const int fd : g_output_fds) close(fd);
  g_output_fds.clear();
  // The words still to read; a preset replaces its own words by its options.
  std::vector<const char*> args(argv, argv + argc);
  int i = 1;
  while (i < static_cast<int>(args.size())) {
    const char* const arg = args[static_cast<size_t>(i)];
    if (arg[0] != '-' || is_standard_input(arg)) {
      record_file(arg);
      ++i;
      continue;
    }
    const Option* const option = find_option(arg);
    if (!option) {
      const int used = apply_extension(static_cast<int>(args.size()), args.data(), i);
      if (!used) option_error(arg, " is not a valid argument");
      if (g_pending_preset) {
        const auto at = args.begin() + i;
        args.insert(args.erase(at, at + used), g_pending_preset->words.begin(),
                    g_pending_preset->words.end());
        g_pending_preset = nullptr;
        continue;
      }
      i += used;
      continue;
    }
    switch (option->kind) {
      case Kind::Help:
        usage_and_exit();
      case Kind::Version:
        version_and_exit();
      case Kind::Lowercase:
        gp_mask_lowercase = 1;
        ++i;
        continue;
      case Kind::Value:
        if (i + 1 >= static_cast<int>(args.size())) option_error(arg, option->missing_tail);
        option->apply(arg, args[static_cast<size_t>(i) + 1]);
        i += 2;
        continue;
    }
  }
}

void derive_run_values() {
  if (gp_nb_files == 0) command_line_error("No file found", " ... ", "give at least one file ...");
  check_regroup_passes();  // before any -o file is emptied
  check_gap_costs();
  settle_outputs();
  if (gp_mask_lowercase == 1) mask_lowercase_codes();
  gp_mutation_ratio = gp_mutation_rate / 100.0;
  gp_indel_ratio = gp_indel_rate / 100.0;
  gp_alpha_ratio = gp_alpha / 100.0;
  gv_rho = waiting_time_distrib_2(1.0 - gp_mutation_ratio, gv_seed_weight[0] / 2, gp_alpha_ratio);
  gv_delta = randomwalk_delta(gp_indel_ratio, gv_rho, gp_alpha_ratio);
  gv_hit_window = gv_rho + gv_delta + 1;
}

}  // namespace vesk
