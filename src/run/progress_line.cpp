/*
 * Keeps one process-wide record of how far a search has got and turns it into lines on standard
 * error. Starting fixes the chunk range, strand count, weights and clock; scanning threads then
 * add letters to per-chunk counters, and the thread that wins the turn takes a snapshot, formats
 * it and draws it. Finishing draws a last line, after which reports return at once. The fields
 * that start, finish and reset write without atomics are read by the scanning threads, so those
 * three calls belong where no thread is reporting.
 */
#include "run/progress_line.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

#include "run/config.hpp"
#include "run/messages.hpp"

namespace vesk {

namespace {

using Clock = std::chrono::steady_clock;

// Redraws on a terminal are cheap and a person watches them; a log gets one line per interval.
constexpr double kTerminalInterval = 0.2;
constexpr double kLogInterval = 5.0;

struct ProgressState {
  bool active = false;
  bool terminal = false;
  int nbchunks = 0;
  int first = 0;  // searched chunks: first .. end - 1
  int end = 0;
  int strands = 1;
  std::vector<double> weight;  // the time of a chunk's search grows with its size
  double total_weight = 0;
  std::unique_ptr<std::atomic<long long>[]> scanned;  // per chunk, both strands
  std::atomic<long> length{0};                        // letters one strand scans
  Clock::time_point start;
  std::atomic<long long> next_draw_ms{0};  // since start
  std::atomic<int> limit_raises{0};
  std::atomic<int> limit_threshold{0};
  size_t drawn_width = 0;  // of the open terminal line; under the stderr lock
  size_t columns = 0;      // of the terminal, 0 when not known
};

ProgressState g_state;

double seconds_since_start() {
  return std::chrono::duration<double>(Clock::now() - g_state.start).count();
}

double interval() { return g_state.terminal ? kTerminalInterval : kLogInterval; }

// Each piece is cut at 95 characters, so a longer text has to be appended in several calls.
template <class... Values>
void append(std::string& out, const char* format, Values... values) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, format, values...);
  out += buffer;
}

// Rounds to the nearest second, and negative times count as zero: 75.6 gives 1:16, 3725.4 gives
// 1:02:05.
void append_time(std::string& out, double seconds) {
  const long s = seconds > 0 ? static_cast<long>(seconds + 0.5) : 0;
  char buffer[32];
  if (s < 3600)
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld", s / 60, s % 60);
  else
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  out += buffer;
}

// Writes the line now; the caller holds the standard error lock.
void draw_locked(const ProgressFigures& figures) {
  std::string line = progress_line(figures);
  if (!g_state.terminal) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return;
  }
  // A line wider than the terminal would wrap, and the carriage return would then redraw only
  // its last row.
  if (!figures.finished && g_state.columns > 1 && line.size() >= g_state.columns)
    line.resize(g_state.columns - 1);
  // A message written since the last redraw closed the line: start a fresh one.
  if (!gv_dots_open.load()) g_state.drawn_width = 0;
  // Blanks cover the tail of a longer previous line: 55 characters drawn over 60 need 5.
  const int pad =
      g_state.drawn_width > line.size() ? static_cast<int>(g_state.drawn_width - line.size()) : 0;
  std::fprintf(stderr, "\r%s%*s", line.c_str(), pad, "");
  g_state.drawn_width = line.size();
  if (figures.finished) {
    std::fputc('\n', stderr);
    gv_dots_open.store(0);
  } else {
    gv_dots_open.store(1);
  }
  std::fflush(stderr);
}

}  // namespace

std::string progress_line(const ProgressFigures& f) {
  std::string out;
  // Letter counts in the unit of the total: plain below a million, then M and G.
  const double unit = f.total >= 1e9 ? 1e9 : f.total >= 1e6 ? 1e6 : 1;
  // Scanned letters use the unit of the total, not their own: 400000 of 2500000 reads "0.4 of 2.5
  // M letters scanned".
  const char* const count = unit > 1 ? "%.1f" : "%.0f";
  const char* const letters = unit == 1e9   ? " G letters scanned"
                              : unit == 1e6 ? " M letters scanned"
                                            : " letters scanned";
  if (f.finished) {
    out = "search finished : ";
    append(out, count, f.scanned / unit);
    out += letters;
    out += " in ";
    append_time(out, f.elapsed);
    if (f.limit_raises > 0)
      append(
          out,
          " ; -O limit reached %d time%s : chains scoring up to %d dropped, a larger -O keeps them",
          f.limit_raises, f.limit_raises > 1 ? "s" : "", f.limit_threshold);
    return out;
  }
  if (f.first_chunk == f.last_chunk)
    append(out, "chunk %d of %d : ", f.first_chunk, f.chunks);
  else
    append(out, "chunks %d-%d of %d : ", f.first_chunk, f.last_chunk, f.chunks);
  append(out, count, f.scanned / unit);
  out += " of ";
  append(out, count, f.total / unit);
  out += letters;
  out += ", ";
  append_time(out, f.elapsed);
  out += " elapsed, ";
  // Assumes the rest goes at the average pace so far: 30 s for a quarter of the work gives 30 *
  // 0.75 / 0.25, about 1:30 left. The test also keeps the division away from a zero share.
  if (f.done > 0 && f.elapsed >= 1.0) {
    out += "about ";
    append_time(out, f.elapsed * (1.0 - f.done) / f.done);
    out += " left";
  } else {
    out += "time left not known yet";
  }
  return out;
}

void start_progress_line(int nbchunks, const std::vector<int>& chunksize, bool terminal) {
  reset_progress_line();
  ProgressState& s = g_state;
  s.active = true;
  s.terminal = terminal;
  struct winsize size {};
  s.columns = terminal && ioctl(2, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
  s.nbchunks = nbchunks;
  // A selected chunk counts from 1, and 0 means every chunk: 3 searches only index 2 (first 2, end
  // 3).
  s.first = gp_selected_chunk != 0 ? gp_selected_chunk - 1 : 0;
  s.end = gp_selected_chunk != 0 ? gp_selected_chunk : nbchunks;
  s.strands = gp_strand_mode == 2 ? 2 : 1;
  s.weight.assign(chunksize.begin(), chunksize.begin() + nbchunks);
  // Only searched chunks enter the sum, so that the share done can reach 1 when one chunk is
  // selected.
  for (int k = s.first; k < s.end; ++k) s.total_weight += s.weight[static_cast<size_t>(k)];
  s.scanned = std::make_unique<std::atomic<long long>[]>(static_cast<size_t>(nbchunks));
  for (int k = 0; k < nbchunks; ++k) s.scanned[static_cast<size_t>(k)].store(0);
  s.start = Clock::now();
  s.next_draw_ms.store(static_cast<long long>(interval() * 1000));
}

void advance_progress_line(long position, long length, int query_chunk, long long& reported) {
  ProgressState& s = g_state;
  if (!s.active || query_chunk < s.first || query_chunk >= s.end) return;
  s.length.store(length, std::memory_order_relaxed);
  // Only the advance since this strand's last report is added: 1500 after 1000 adds 500, and a
  // repeated or lower position adds nothing. The caller keeps one `reported` per strand and chunk.
  if (position > reported) {
    s.scanned[static_cast<size_t>(query_chunk)].fetch_add(position - reported);
    reported = position;
  }
  // One thread at a time takes the turn to draw; the others go on scanning.
  const long long now_ms = static_cast<long long>(seconds_since_start() * 1000);
  long long due = s.next_draw_ms.load();
  if (now_ms < due) return;
  const long long next = now_ms + static_cast<long long>(interval() * 1000);
  // Threads that read the same due time race here; the first moves it on and the others fail and
  // return. The next time counts from now, so a late draw is not followed by a burst of catch-up
  // lines.
  if (!s.next_draw_ms.compare_exchange_strong(due, next)) return;
  const ProgressFigures figures = progress_figures();
  std::lock_guard<std::mutex> lock(stderr_mutex());
  draw_locked(figures);
}

void note_score_limit(int threshold) {
  ProgressState& s = g_state;
  if (!s.active) return;
  s.limit_raises.fetch_add(1);
  int highest = s.limit_threshold.load();
  // A failed exchange reloads `highest`, so the loop ends once this threshold is stored or another
  // thread has stored one at least as high.
  while (highest < threshold && !s.limit_threshold.compare_exchange_weak(highest, threshold)) {
  }
}

ProgressFigures progress_figures() {
  const ProgressState& s = g_state;
  ProgressFigures f;
  f.chunks = s.nbchunks;
  // Without an active search the counters may already be released, so only the chunk count is
  // filled in.
  if (!s.active) return f;
  f.limit_raises = s.limit_raises.load();
  f.limit_threshold = s.limit_threshold.load();
  const long long full = static_cast<long long>(s.strands) * s.length.load();
  double weighted = 0;
  int last_finished = 0;
  for (int k = s.first; k < s.end; ++k) {
    const long long scanned = s.scanned[static_cast<size_t>(k)].load();
    f.scanned += static_cast<double>(scanned);
    // Each chunk adds its weight times its scanned share: weights 100 and 300, the first complete
    // and the second half scanned, give 250 of 400, a share of 0.625.
    if (full > 0)
      weighted += s.weight[static_cast<size_t>(k)] * static_cast<double>(scanned) / full;
    if (full > 0 && scanned >= full) {
      last_finished = k + 1;
    } else if (scanned > 0) {
      if (f.first_chunk == 0) f.first_chunk = k + 1;
      f.last_chunk = k + 1;
    }
  }
  // With no chunk partly scanned, the line names the highest finished one instead.
  if (f.first_chunk == 0) f.first_chunk = f.last_chunk = last_finished;
  f.total = static_cast<double>(full) * (s.end - s.first);
  f.done = s.total_weight > 0 ? weighted / s.total_weight : 0;
  f.elapsed = seconds_since_start();
  return f;
}

void finish_progress_line() {
  if (!g_state.active) return;
  // Taken while the state is still active, since an inactive one yields no counts.
  ProgressFigures figures = progress_figures();
  figures.finished = true;
  {
    std::lock_guard<std::mutex> lock(stderr_mutex());
    draw_locked(figures);
  }
  g_state.active = false;
}

void reset_progress_line() {
  ProgressState& s = g_state;
  s.active = false;
  s.weight.clear();
  s.total_weight = 0;
  // Frees the counters that reports index, so the scanning threads must be done by now.
  s.scanned.reset();
  s.length.store(0);
  s.drawn_width = 0;
  s.limit_raises.store(0);
  s.limit_threshold.store(0);
}

}  // namespace vesk
