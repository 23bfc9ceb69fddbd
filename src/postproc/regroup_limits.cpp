/*
 * Bounds regrouping work with pure arithmetic on the option values; the pass check replays the
 * window growth to count passes before any run.
 */
#include "postproc/regroup_limits.hpp"

#include <algorithm>
#include <cstdio>

#include "run/config.hpp"
#include "run/messages.hpp"

namespace vesk {

long long next_window(long long w) {
  // Capping while still in double keeps the cast within range. With w = 3 and coefficient 1.2, 3.6
  // truncates to 3, so 4 is returned.
  const double grown = std::min(static_cast<double>(w) * gp_window_coef, 4294967296.0);
  const long long next = static_cast<long long>(grown);
  return next == w ? w + 1 : next;
}

long long grouping_key_range(long long score, long long distance_limit) {
  if (gp_gap_extend == 0) return 2 * distance_limit;
  // Score 100, open -16 and extend -4 give 25 + 4 = 29.
  return score / (-gp_gap_extend) + gp_gap_open / gp_gap_extend;
}

void check_regroup_passes() {
  if (!(gp_window_coef > 1.0)) return;
  long long passes = 0;
  // Stopping one past the limit bounds this loop too.
  for (long long w = gp_window_min; w <= gp_window_max && passes <= kMaxRegroupPasses; w = next_window(w))
    ++passes;
  if (passes <= kMaxRegroupPasses) return;
  char text[400];
  std::snprintf(text, sizeof text,
                "the post-processing windows from %ld to %ld multiplied by %.15g each time would need more than %lld "
                "passes : please raise the window coefficient (-w) or narrow the window range (-W)",
                static_cast<long>(gp_window_min), static_cast<long>(gp_window_max), gp_window_coef,
                kMaxRegroupPasses);
  error_exit(text);
}

}  // namespace vesk
