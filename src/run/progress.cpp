/*
 * Shares a fixed line width of dots among the chunks in proportion to their size, then writes each
 * dot as the scan passes its position. Step texts instead wait on a counter per point until enough
 * strands have arrived. start_progress() has to come before the scan, which reads the dots table
 * without a lock.
 */
#include "run/progress.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include <unistd.h>

#include "run/config.hpp"
#include "run/messages.hpp"
#include "run/progress_line.hpp"

namespace vesk {

std::vector<int> dots;

namespace {

constexpr int kSteps = 6;
constexpr const char* kStepTexts[kSteps] = {"\n\n grouping   ....  ", "finished\n", " filtering   ...  ",
                                            "finished\n", " sorting   .....  ", "finished\n"};
int gv_progress_count[kSteps] = {};
std::mutex gv_progress_lock[kSteps];

}  // namespace

// Rounds the running total up, not each chunk, so the counts add up to W. With W = 40 and chunks
// of 100 and 300, D reaches 10 and then 40, giving 10 and 30 dots.
std::vector<int> ComputeDotsTable(int nbchunks, const std::vector<int>& chunksize) {
  const long long W = gp_strand_mode == 2 ? 40 : 80;
  long long T = 0;
  for (int k = 0; k < nbchunks; ++k) T += chunksize[static_cast<size_t>(k)];
  std::vector<int> table(static_cast<size_t>(std::max(nbchunks, 0)), 0);
  long long R = 0, D = 0;
  for (int k = 0; k < nbchunks; ++k) {
    R += chunksize[static_cast<size_t>(k)];
    int count = 0;
    while (T * D < W * R) {
      ++D;
      ++count;
    }
    table[static_cast<size_t>(k)] = count;
  }
  return table;
}

void dot_writer(long position, long length, int query_chunk, long long& dots_printed) {
  // With --progress no dot is written: the strand's counter holds the letters it has reported.
  if (gp_progress) return advance_progress_line(position, length, query_chunk, dots_printed);
  if (gp_quiet) return;
  const size_t chunk = static_cast<size_t>(query_chunk);
  const int limit = gp_selected_chunk != 0 ? (gp_strand_mode == 2 ? 40 : 80)
                    : chunk < dots.size()  ? dots[chunk]
                                           : 0;  // no table: a scan outside a run writes no dots
  // Catches up when position has jumped several dots. With limit 40 and length 1000, the second
  // dot needs a position above 25.
  while (dots_printed < limit &&
         static_cast<double>(limit) * static_cast<double>(position) >
             static_cast<double>(dots_printed) * static_cast<double>(length)) {
    {
      std::lock_guard<std::mutex> lock(stderr_mutex());
      std::fputc('.', stderr);
      gv_dots_open.store(1);
      std::fflush(nullptr);
    }
    dots_printed += 1;
  }
}

void start_progress(int nbchunks, const std::vector<int>& chunksize) {
  dots = ComputeDotsTable(nbchunks, chunksize);
  if (gp_progress) start_progress_line(nbchunks, chunksize, isatty(2) != 0);
}

void end_progress() {
  if (gp_progress) finish_progress_line();
}

// Each step owns two neighbouring slots: the end of filtering is 2 * 1 + 1 = 3. With
// gp_strand_mode 2 the second arrival writes the text.
void progress_point(ProgressStep step, bool end) {
  if (gp_selected_chunk == 0 || gp_quiet || gp_progress) return;
  const int i = 2 * static_cast<int>(step) + (end ? 1 : 0);
  std::lock_guard<std::mutex> lock(gv_progress_lock[i]);
  gv_progress_count[i] += 1;
  if (gv_progress_count[i] >= gp_strand_mode) {
    std::lock_guard<std::mutex> err_lock(stderr_mutex());
    std::fputs(kStepTexts[i], stderr);
    std::fflush(nullptr);
  }
}

// Without this the old counts would let the next run's first strand write the texts.
void reset_progress() {
  for (int& count : gv_progress_count) count = 0;
  dots.clear();
  reset_progress_line();
}

}  // namespace vesk
