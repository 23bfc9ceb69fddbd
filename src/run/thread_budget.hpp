// Thread budget of a run: the CPUs the process may use (its affinity mask, lowered to a cgroup
// CPU quota where one is set) or the number given with --threads, and how the run's threads share
// it: chunk searches at once, strands at once, extension threads, hit-pipeline workers and
// resolution helpers, so that no more threads are runnable at once than the budget.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vesk {

// CPUs this process may run on: those of its affinity mask, fewer when a cgroup CPU quota allows
// less; at least 1. Read from the system once per process.
int available_cpus();

// CPUs a cgroup quota allows, rounded up; 0 when there is no quota. `cpu_max` is the text of a
// cgroup v2 cpu.max file ("max 100000", "150000 100000"); the v1 form takes cpu.cfs_quota_us and
// cpu.cfs_period_us (a quota of -1 means none).
int quota_cpus_v2(const std::string& cpu_max);
int quota_cpus_v1(long long quota, long long period);

struct ThreadPlan {
  int budget = 1;
  int searches = 1;                // chunk searches at once
  bool parallel_strands = false;   // both strands of a chunk at once, else one after the other
  bool extension_threads = false;  // chains resolved next to the scan, else by the scanning thread
  int pipeline_workers = 0;        // hit-pipeline workers of each scanning strand
  int helpers = 0;                 // chain-resolution helpers of the whole process

  // Strands that scan at once, each holding its seed tables.
  int scanning_strands(int strands) const { return searches * (parallel_strands ? strands : 1); }
  // The most threads that can be runnable at once under this plan.
  int peak(int strands) const {
    const int lanes = scanning_strands(strands);
    return lanes * (1 + (extension_threads ? 1 : 0) + pipeline_workers) + helpers;
  }
};

// The plan for `budget` CPUs, `chunks` first-file chunks to search and `strands` (1 or 2) strands
// per chunk. Its peak never exceeds the budget.
ThreadPlan plan_threads(int budget, int chunks, int strands);

// How many chunk searches at once can shorten the run: the letters of chunks [first, end) over
// those of the longest one, at least 1. One long chunk among short ones is better served by all
// the threads than by one search among several.
int useful_searches(const std::vector<int>& chunk_sizes, int first, int end);

// The run's plan, set by the driver before any search thread starts. Before that (a scan run
// outside the driver), the plan for every available CPU, one chunk and both strands.
void set_thread_plan(const ThreadPlan& plan);
const ThreadPlan& thread_plan();

// Lets at most `slots` chunk searches run at once, whose seed indexes take together at most
// `memory` bytes (a search that needs more runs alone); among the waiting ones the lowest chunk
// goes first, so that chunks start in file order.
class SearchSlots {
 public:
  void reset(int slots, long long memory);
  void enter(int chunk, long long bytes);
  void leave(long long bytes);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int free_ = 1;
  long long memory_ = 0;
  long long free_memory_ = 0;
  std::set<int> waiting_;
};
}  // namespace vesk
