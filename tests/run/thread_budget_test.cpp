// Thread budget: cgroup quotas read as CPUs, and plans that never have more threads runnable at
// once than the budget, use all of a small budget, and run one thread at a time on one CPU; the
// search slots and the memory they share.
#include "run/thread_budget.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk {
namespace {

TEST(ThreadBudget, CgroupQuotasInCpus) {
  struct Case {
    const char* cpu_max;
    int cpus;
  };
  const Case v2[] = {{"max 100000\n", 0}, {"150000 100000\n", 2}, {"100000 100000", 1},
                     {"50000 100000\n", 1}, {"400000 100000\n", 4}, {"", 0}, {"800000\n", 8}};
  for (const Case& c : v2) EXPECT_EQ(quota_cpus_v2(c.cpu_max), c.cpus) << '"' << c.cpu_max << '"';
  EXPECT_EQ(quota_cpus_v1(-1, 100000), 0);
  EXPECT_EQ(quota_cpus_v1(250000, 100000), 3);
  EXPECT_EQ(quota_cpus_v1(100000, 0), 0);
  EXPECT_GE(available_cpus(), 1);
}

// A long chunk among short ones counts as one search; chunks of a size count each.
TEST(ThreadBudget, UsefulSearchesFollowTheLongestChunk) {
  const std::vector<int> sizes = {5300000, 120000, 90000, 5000, 4000, 3000, 2000};
  EXPECT_EQ(useful_searches(sizes, 0, 7), 1);
  EXPECT_EQ(useful_searches(sizes, 1, 7), 1);
  EXPECT_EQ(useful_searches({100, 100, 100, 100, 100}, 0, 5), 5);
  EXPECT_EQ(useful_searches({100, 100, 100, 100, 100}, 2, 3), 1);
  EXPECT_EQ(useful_searches({400, 100, 100, 100, 100}, 0, 5), 2);
}

TEST(ThreadBudget, PlansStayWithinTheBudget) {
  for (int strands : {1, 2})
    for (int chunks : {1, 2, 4, 7, 100})
      for (int budget = 1; budget <= 40; ++budget) {
        const ThreadPlan p = plan_threads(budget, chunks, strands);
        const int peak = p.peak(strands);
        SCOPED_TRACE(testing::Message() << "budget " << budget << ", chunks " << chunks << ", strands " << strands);
        EXPECT_LE(peak, budget);
        EXPECT_LE(p.searches, std::min(chunks, 4));
        EXPECT_GE(p.searches, 1);
        // A small budget is used whole, up to what the search can use (each strand with its
        // extension thread and two pipeline workers, and eight helpers).
        const int most = std::min(chunks, 4) * strands * 4 + 8;
        if (budget <= 16) {
          EXPECT_EQ(peak, std::min(budget, most));
        }
      }
  const ThreadPlan one = plan_threads(1, 7, 2);
  EXPECT_EQ(one.searches, 1);
  EXPECT_FALSE(one.parallel_strands);
  EXPECT_FALSE(one.extension_threads);
  EXPECT_EQ(one.pipeline_workers + one.helpers, 0);
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

// The searches at once keep their memory together within the bound, and one that needs more than
// the bound runs alone.
TEST(ThreadBudget, SearchSlotsShareTheMemory) {
  SearchSlots slots;
  slots.reset(4, 100);
  const long long bytes[] = {60, 60, 30, 200, 10, 50, 40};
  const int n = static_cast<int>(std::size(bytes));
  std::mutex lock;
  long long in_use = 0, most = 0;
  int inside = 0;
  bool alone_broken = false;
  std::vector<std::thread> searches;
  for (int k = 0; k < n; ++k)
    searches.emplace_back([&, k] {
      slots.enter(k, bytes[k]);
      {
        std::lock_guard<std::mutex> g(lock);
        in_use += std::min(bytes[k], 100LL);
        most = std::max(most, in_use);
        ++inside;
        if (bytes[k] > 100 && inside > 1) alone_broken = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      {
        std::lock_guard<std::mutex> g(lock);
        in_use -= std::min(bytes[k], 100LL);
        --inside;
      }
      slots.leave(bytes[k]);
    });
  for (std::thread& t : searches) t.join();
  EXPECT_LE(most, 100);
  EXPECT_FALSE(alone_broken);
}

}  // namespace
}  // namespace vesk
