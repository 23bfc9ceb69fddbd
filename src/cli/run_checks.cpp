#include "cli/run_checks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>

#include "run/config.hpp"
#include "run/messages.hpp"
#include "seed/key_index.hpp"
#include "seed/motifs.hpp"
#include "sequence/input_buffer.hpp"
#include "sequence/seqset.hpp"
#include "stats/karlin.hpp"
#include "stats/linear_phase.hpp"

namespace vesk {

namespace {

void check_selected_chunk() {
  const int n1 = gv_seqset[0].nbchunks;
  const int s = gp_selected_chunk;
  if (s != 0) {
    if (n1 < s)
      error_exit(
          "selected fasta chunk does not exist in the first file, please check your -S parameter");
    return;
  }
  if (n1 > 10) {
    std::lock_guard<std::mutex> lock(stderr_mutex());
    warning_locked(
        "the -S 0 parameter enumerates all the first file chunks, indexing one at a time : it can be "
        "slow !!");
    if (gv_seqset[1].nbchunks < n1) std::fputs("  reversing the order of the two files would help...\n", stderr);
  }
}

bool any_chunk_shorter(const SeqSet& set, int span) {
  return std::any_of(set.chunksize.begin(), set.chunksize.begin() + set.nbchunks,
                     [span](int size) { return size < span; });
}

void check_sizes() {
  const SeqSet& first = gv_seqset[0];
  const int span = gv_min_span;
  if (first.nbchunks == 1) {
    if (first.chunksize[0] < span)
      error_exit(
          R"(first file is too small to be indexed with the current seed(s). Please change the seed(s) with the \'-p \"<seed pattern>\"\' parameter)");
  } else if (gp_selected_chunk != 0) {
    if (first.chunksize[gp_selected_chunk - 1] < span)
      error_exit(
          R"(first file selected chunk is too small to be indexed with the current seed(s). Please change the seed(s) with the \'-p \"<seed pattern>\"\' parameter)");
  } else if (any_chunk_shorter(first, span)) {
    warning(
        R"(first file contains small chunk(s) that is/(are) too small to be indexed with the current seed(s) and will be ignored. Please change the seed(s) with the \'-p \"<seed pattern>\"\' parameter)");
  }
  if (gp_nb_files != 2) return;
  const SeqSet& second = gv_seqset[1];
  if (second.nbchunks == 1) {
    if (second.chunksize[0] < span)
      error_exit(
          R"(second file is too small to be processed with the current seed(s). Please change the seed(s) with the \'-p \"<seed pattern>\"\' parameter)");
  } else if (any_chunk_shorter(second, span)) {
    warning(
        R"(second file contains small chunk(s) that is/(are) too small to be processed with the current seed(s) and will be ignored. Please change the seed(s) with the \'-p \"<seed pattern>\"\' parameter)");
  }
}

int longest_chunk(const SeqSet& set) {
  const auto first = set.chunksize.begin();
  return set.nbchunks > 0 ? *std::max_element(first, first + set.nbchunks) : 0;
}

// A chunk's search holds, per seed, the occurrence lists of its windows and key tables sized by
// the seed weight, or for heavy seeds by the chunk (a map of its keys). The searches at once keep
// their indexes together within a few GiB, a larger one running alone with one strand at a time,
// so the memory of a run is that of one strand's index over its longest chunk. Heavy seeds (or
// many of them) over long chunks would ask for more than any machine has and be killed half-way,
// so such runs are refused before they start.
constexpr long long kMaxIndexBytes = 16LL << 30;

void check_index_memory() {
  const long long longest = longest_chunk(gv_seqset[0]);
  const long long total = index_bytes(longest);
  if (total <= kMaxIndexBytes) return;
  // The heaviest weight that the same number of seeds could all have within the limit.
  const long long lists = list_bytes(longest, gv_min_span);
  int fitting = 0;
  while ((key_table_size(fitting + 1, gv_min_span, longest).bytes + lists) * gp_motif_count <= kMaxIndexBytes &&
         fitting < kMaxSeedWeight)
    ++fitting;
  char text[400];
  if (fitting > 0)
    std::snprintf(text, sizeof text,
                  "the seed index would need %lld MiB of memory (at most %lld MiB are allowed) : "
                  "please use lighter or fewer seeds (-p), for example %d seed(s) of at most %d bits (%d '#')",
                  total >> 20, kMaxIndexBytes >> 20, gp_motif_count, fitting, fitting / 2);
  else
    std::snprintf(text, sizeof text,
                  "the seed index would need %lld MiB of memory (at most %lld MiB are allowed) : "
                  "please use fewer seeds (-p), for example at most %lld",
                  total >> 20, kMaxIndexBytes >> 20, std::max(1LL, kMaxIndexBytes / std::max(lists, 1LL) / 2));
  error_exit(text);
}

// The largest value an alignment column can score: the composition-bias correction may have
// raised some match scores above every value the options wrote.
long long largest_score() {
  long long largest = gv_max_abs_score;
  for (int i = 0; i < 32; ++i)
    for (int j = 0; j < 32; ++j) largest = std::max(largest, static_cast<long long>(gv_matrix[i][j]));
  return largest;
}

// Most letters an input file can hold: its size, or for a gzip file the most that deflate can
// expand its size to (1032 to 1). -1 when it is not a regular file, whose size is not known.
long long most_letters(const char* filename) {
  struct stat st;
  if (stat_input(filename, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const bool standard_input = is_standard_input(filename);
  const int fd = standard_input ? STDIN_FILENO : open(filename, O_RDONLY);
  unsigned char magic[2] = {};
  if (fd >= 0 && pread(fd, magic, 2, 0) != 2) magic[0] = 0;  // pread leaves standard input unread
  if (fd >= 0 && !standard_input) close(fd);
  const bool gzip = magic[0] == 0x1f && magic[1] == 0x8b;
  return static_cast<long long>(st.st_size) * (gzip ? 1032 : 1);
}

// True when the inputs may hold more than kMaxLinearPairs letter pairs (or their size is unknown).
bool large_inputs() {
  const long long first = most_letters(gp_files[0]);
  const long long second = gp_nb_files == 2 ? most_letters(gp_files[1]) : first;
  if (first < 0 || second < 0) return true;
  return first != 0 && second > kMaxLinearPairs / first;
}

}  // namespace

namespace {

// The outcome of the gap check, decided on the scores as given and held until lambda is known,
// with those scores: the composition correction changes the matrix in between.
enum class GapOutcome { None, Warning, Refusal };
GapOutcome g_gap_outcome = GapOutcome::None;
Scoring g_gap_scoring{};

GapOutcome decide_gap_costs() {
  // Scores too wide for the K computation are refused there, with their own message.
  if (lambda < 0 && K < 0 && scores_too_wide_for_K()) return GapOutcome::None;
  Scoring scoring{};
  bool any_negative = false;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      scoring.scores[i][j] = gv_matrix[i][j];
      any_negative |= gv_matrix[i][j] < 0;
    }
  // Without a negative score the expected score is not negative whatever the compositions (the
  // composition correction keeps every sign): lambda cannot exist, and its error comes alone.
  if (lambda < 0 && K < 0 && !any_negative) return GapOutcome::None;
  scoring.open = gp_gap_open;
  scoring.extend = gp_gap_extend;
  if (!grows_with_length(scoring)) return GapOutcome::None;
  g_gap_scoring = scoring;
  return large_inputs() ? GapOutcome::Refusal : GapOutcome::Warning;
}

}  // namespace

void check_gap_costs() {
  g_gap_outcome = decide_gap_costs();
  if (lambda >= 0) report_gap_check();  // -L: no statistics error can come first
}

bool gap_refusal_pending() { return g_gap_outcome == GapOutcome::Refusal; }

// The advised gaps are worked out only here, when the message is given: they cost far more
// than the decision.
void report_gap_check() {
  const GapOutcome outcome = g_gap_outcome;
  g_gap_outcome = GapOutcome::None;
  if (outcome == GapOutcome::None) return;
  const auto gaps = sufficient_gaps(g_gap_scoring);
  char advice[120];
  if (gaps)
    std::snprintf(advice, sizeof advice, "costlier gaps, for example -G %d,%d", gaps->first,
                  gaps->second);
  else
    std::snprintf(advice, sizeof advice, "smaller scores (-C) or costlier gaps (-G)");
  const int open = g_gap_scoring.open;
  const int extend = g_gap_scoring.extend;
  char text[600];
  if (outcome == GapOutcome::Refusal) {
    std::snprintf(text, sizeof text,
                  "the gap costs (-G %d,%d) are too cheap for the scores : unrelated sequences "
                  "would align with scores growing with their length, and on inputs of more than "
                  "%lld letter pairs the search would not end : please use %s",
                  open, extend, kMaxLinearPairs, advice);
    error_exit(text);
  }
  std::snprintf(text, sizeof text,
                "the gap costs (-G %d,%d) are too cheap for the scores : unrelated sequences align "
                "with scores growing with their length, and the E-values do not hold : consider %s",
                open, extend, advice);
  warning(text);
}

void check_sequences() {
  check_selected_chunk();
  check_sizes();
  check_index_memory();
}

// An alignment never scores more than the largest matrix value times the shorter of the two
// chunks it joins; the scores are ints, so a run whose best possible score would not fit is
// refused instead of overflowing.
void check_score_range() {
  const long long length = std::min(longest_chunk(gv_seqset[0]), longest_chunk(gv_seqset[1]));
  if (largest_score() * length > INT_MAX)
    error_exit(
        "alignment scores could exceed the integer range with these scores and sequence lengths : "
        "please use smaller scores (-C)");
}

}  // namespace vesk
