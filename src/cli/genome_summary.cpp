/*
 * Reduces the final alignment list to per-file totals and prints them as a two-column table.
 * check_summary_file has to run before the search, because it only probes the path and ends the
 * run on a refusal; write_genome_summary runs on the finished list, passes a one-to-one set
 * through figures_of and prints the resulting Figures. Both do nothing when gp_summary_file is
 * empty. Index 0 of the side array goes with gv_seqset[0] and index 1 with gv_seqset[1].
 */
#include "cli/genome_summary.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "output/record_values.hpp"
#include "postproc/final_filters.hpp"
#include "postproc/one_to_one.hpp"
#include "records/feature.hpp"
#include "run/config.hpp"
#include "run/messages.hpp"
#include "sequence/input_buffer.hpp"
#include "sequence/seqset.hpp"

namespace vesk {

namespace {

struct SideFigures {
  long long records = 0;
  long long letters = 0;
  long long aligned = 0;
  long long breakpoints = 0;
};

struct Figures {
  SideFigures side[2];
  long long alignments = 0;
  double identity_weight = 0.0;  // letters of both files in the alignments
  double identity_sum = 0.0;     // identity times that weight
};

void count_set(const SeqSet& set, SideFigures* s) {
  s->records = set.nbchunks;
  for (int k = 0; k < set.nbchunks; ++k) s->letters += set.chunksize[static_cast<size_t>(k)];
}

// An alignment end is a breakpoint unless it is at an end of its record.
int breakpoints(long start, long end, long size) { return (start > 0) + (end < size); }

Figures figures_of(const std::vector<MA*>& records) {
  Figures f;
  count_set(gv_seqset[0], &f.side[0]);
  count_set(gv_seqset[1], &f.side[1]);
  for (const MA* ma : records) {
    const RecordValues v = values_of(ma);
    const Coords c = coords_of(ma, v.L, 4);
    const long text_size = gv_seqset[1].chunksize[static_cast<size_t>(ma->text_chunk)];
    f.side[0].aligned += v.query_len;
    f.side[1].aligned += v.text_len;
    // The test takes starts as 0-based and ends as exclusive: an alignment over 0 to 60 of a
    // 100-letter record gives (0 > 0) + (60 < 100) = 1, and one over 10 to 60 gives 2.
    f.side[0].breakpoints += breakpoints(c.q1, c.q2, v.L);
    f.side[1].breakpoints += breakpoints(c.t1, c.t2, text_size);
    const double identity = percent_identical(v);
    // Weighting keeps short alignments from dominating: 90 % over 200 letters and 80 % over 600
    // give (18000 + 48000) / 800 = 82.5, not the plain mean of 85.
    const double weight = v.query_len + v.text_len;
    f.identity_sum += identity * weight;
    f.identity_weight += weight;
    ++f.alignments;
  }
  return f;
}

double percent(long long part, long long whole) {
  return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

void write_figures(FILE* out, const Figures& f) {
  const char* second_file = gp_nb_files == 2 ? gp_files[1] : gp_files[0];
  std::fprintf(out, "# genome comparison of the one-to-one set\n");
  std::fprintf(out, "figure\tfirst\tsecond\n");
  std::fprintf(out, "file\t%s\t%s\n", gp_files[0], second_file);
  std::fprintf(out, "records\t%lld\t%lld\n", f.side[0].records, f.side[1].records);
  std::fprintf(out, "bases\t%lld\t%lld\n", f.side[0].letters, f.side[1].letters);
  std::fprintf(out, "aligned_bases\t%lld\t%lld\n", f.side[0].aligned, f.side[1].aligned);
  std::fprintf(out, "aligned_percent\t%.2f\t%.2f\n", percent(f.side[0].aligned, f.side[0].letters),
               percent(f.side[1].aligned, f.side[1].letters));
  // The aligned count adds up lengths without looking for overlaps, so this difference relies on
  // the set being one-to-one: a letter held by two alignments would be subtracted twice.
  std::fprintf(out, "unaligned_bases\t%lld\t%lld\n", f.side[0].letters - f.side[0].aligned,
               f.side[1].letters - f.side[1].aligned);
  std::fprintf(out, "breakpoints\t%lld\t%lld\n", f.side[0].breakpoints, f.side[1].breakpoints);
  std::fprintf(out, "alignments\t%lld\t%lld\n", f.alignments, f.alignments);
  const double identity = f.identity_weight > 0 ? f.identity_sum / f.identity_weight : 0.0;
  std::fprintf(out, "average_identity\t%.2f\t%.2f\n", identity, identity);
}

// The error number comes in as an argument because building the text could itself change errno.
[[noreturn]] void summary_error(const char* what, int error) {
  const std::string text = std::string(what) + " \"" + gp_summary_file + "\": " + std::strerror(error);
  error_exit(text.c_str());
}

// Device and inode together identify a file, so a link or another spelling of the path still
// matches.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

void check_summary_file() {
  if (gp_summary_file.empty()) return;
  // A summary that cannot be created is refused before the search rather than after it.
  const size_t slash = gp_summary_file.rfind('/');
  // The slash is kept, so "/sum.tsv" gives "/" rather than an empty path.
  const std::string folder = slash == std::string::npos ? "." : gp_summary_file.substr(0, slash + 1);
  if (access(folder.c_str(), W_OK | X_OK) != 0) summary_error("cannot create the summary", errno);
  struct stat target;
  // Only an existing regular file can lose its content when it is later opened with "w", so a new
  // name or a device needs no comparison.
  if (stat(gp_summary_file.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return;
  for (int j = 0; j < gp_nb_files; ++j) {
    struct stat in;
    if (stat_input(gp_files[j], &in) == 0 && same_file(in, target))
      error_exit(("summary file \"" + gp_summary_file + "\" is also an input file").c_str());
  }
  for (const std::string& name : gv_output_names) {
    struct stat out;
    if (stat(name.c_str(), &out) == 0 && same_file(out, target))
      error_exit(("summary file \"" + gp_summary_file + "\" is also the report file").c_str());
  }
}

void write_genome_summary(const MA* head) {
  if (gp_summary_file.empty()) return;
  std::vector<MA*> records;
  if (gp_one_to_one) {
    for (const MA* ma = head; ma; ma = ma->next) records.push_back(const_cast<MA*>(ma));
  } else {
    // The caller's list is cloned before the reduction, so the records it still owns stay as they
    // are.
    for (const MA* ma = head; ma; ma = ma->next) records.push_back(clone_MA(ma));
    records = one_to_one_set(records, gv_features[0]);
  }
  const Figures f = figures_of(records);
  // With gp_one_to_one the vector borrows the caller's records, and releasing them here would
  // leave the list dangling.
  if (!gp_one_to_one)
    for (MA* ma : records) release_MA(ma);
  errno = 0;
  FILE* out = std::fopen(gp_summary_file.c_str(), "w");
  if (!out) summary_error("cannot create the summary", errno ? errno : EIO);
  write_figures(out, f);
  errno = 0;
  // The error flag must be read before fclose, which ends the stream's life; fclose is still
  // tested because buffered text may fail only when it is flushed there.
  const bool failed = std::ferror(out) != 0;
  if (std::fclose(out) != 0 || failed) summary_error("cannot write the summary", errno ? errno : EIO);
}

}  // namespace vesk
