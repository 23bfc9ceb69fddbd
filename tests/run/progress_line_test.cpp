// The labelled progress line: its text for the cases a run goes through, and the shared state
// that strand threads advance at once (chunks weighted by their size in the share done).
#include "run/progress_line.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "run/config.hpp"
#include "support/test_support.hpp"

namespace vesk {
namespace {

TEST(ProgressLine, Texts) {
  struct Case {
    ProgressFigures figures;
    const char* text;
  };
  const Case cases[] = {
      {{1, 1, 7, 1.9e6, 79.7e6, 5.0, 0.15, false},
       "chunk 1 of 7 : 1.9 of 79.7 M letters scanned, 0:05 elapsed, about 0:28 left"},
      {{2, 4, 7, 30e6, 79.7e6, 65.0, 0.5, false},
       "chunks 2-4 of 7 : 30.0 of 79.7 M letters scanned, 1:05 elapsed, about 1:05 left"},
      // No estimate from nothing done, nor from less than a second.
      {{1, 1, 2, 0, 36000, 0.4, 0.0, false},
       "chunk 1 of 2 : 0 of 36000 letters scanned, 0:00 elapsed, time left not known yet"},
      {{1, 1, 2, 12000, 36000, 0.6, 0.4, false},
       "chunk 1 of 2 : 12000 of 36000 letters scanned, 0:01 elapsed, time left not known yet"},
      {{3, 3, 120, 1.25e9, 2.5e9, 3725.0, 0.25, false},
       "chunk 3 of 120 : 1.2 of 2.5 G letters scanned, 1:02:05 elapsed, about 3:06:15 left"},
      {{7, 7, 7, 79.7e6, 79.7e6, 20.4, 1.0, true},
       "search finished : 79.7 M letters scanned in 0:20"},
      {{7, 7, 7, 79.7e6, 79.7e6, 20.4, 1.0, true, 2, 127},
       "search finished : 79.7 M letters scanned in 0:20 ; -O limit reached 2 times : chains "
       "scoring "
       "up to 127 dropped, a larger -O keeps them"},
  };
  for (const Case& c : cases) EXPECT_EQ(progress_line(c.figures), c.text);
}

// Three chunks of sizes 1, 3 and 6, both strands, each strand scanning 10000 letters.
TEST(ProgressLine, SharedStateAdvancedByStrandThreads) {
  test::reset_globals();
  gp_strand_mode = 2;
  start_progress_line(3, {100, 300, 600}, false);
  constexpr long kLength = 10000;

  // The last chunk alone, both strands done: 6 tenths of the work, 2 of its 6 scans.
  long long forward = 0, reverse = 0;
  advance_progress_line(kLength, kLength, 2, forward);
  advance_progress_line(kLength, kLength, 2, reverse);
  ProgressFigures f = progress_figures();
  EXPECT_DOUBLE_EQ(f.done, 0.6);
  EXPECT_EQ(f.scanned, 2.0 * kLength);
  EXPECT_EQ(f.total, 6.0 * kLength);
  EXPECT_EQ(f.first_chunk, 3);  // nothing in progress: the last chunk finished

  // The other four strands at once, in steps, as the scans report every so many letters.
  std::vector<std::thread> threads;
  for (int chunk = 0; chunk < 2; ++chunk)
    for (int strand = 0; strand < 2; ++strand)
      threads.emplace_back([chunk] {
        long long reported = 0;
        for (long p = 1000; p <= kLength; p += 1000)
          advance_progress_line(p, kLength, chunk, reported);
        // A position already reported adds nothing.
        advance_progress_line(kLength / 2, kLength, chunk, reported);
      });
  for (std::thread& t : threads) t.join();
  f = progress_figures();
  EXPECT_DOUBLE_EQ(f.done, 1.0);
  EXPECT_EQ(f.scanned, 6.0 * kLength);

  // With -S, only the selected chunk counts; the others are not searched.
  gp_selected_chunk = 2;
  start_progress_line(3, {100, 300, 600}, false);
  long long reported = 0;
  advance_progress_line(kLength, kLength, 0, reported);
  advance_progress_line(kLength / 2, kLength, 1, reported);
  f = progress_figures();
  EXPECT_EQ(f.total, 2.0 * kLength);
  EXPECT_DOUBLE_EQ(f.done, 0.25);
  EXPECT_EQ(f.first_chunk, 2);
  reset_progress_line();
  test::reset_globals();
}

// A scanned text of more than 2^31 letters: the letters reported past INT_MAX keep adding up.
TEST(ProgressLine, TextPastTwoToThe31Letters) {
  test::reset_globals();
  gp_strand_mode = 0;
  start_progress_line(1, {100}, false);
  constexpr long kLength = 3'000'000'000L;
  long long reported = 0;
  for (long p : {1'000'000'000L, 2'200'000'000L, kLength}) advance_progress_line(p, kLength, 0, reported);
  const ProgressFigures f = progress_figures();
  EXPECT_EQ(f.scanned, 3e9);
  EXPECT_DOUBLE_EQ(f.done, 1.0);
  reset_progress_line();
  test::reset_globals();
}

}  // namespace
}  // namespace vesk
