#include "run/thread_budget.hpp"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace vesk {

namespace {

int affinity_cpus() {
  // Large enough for any machine this runs on; the kernel refuses a set smaller than its own.
  for (int size = 1024; size <= (1 << 16); size *= 4) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (!set) return 1;
    const size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    const int status = sched_getaffinity(0, bytes, set);
    const int count = status == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (status == 0) return std::max(count, 1);
  }
  return 1;
}

bool read_file(const std::string& path, std::string* text) {
  std::ifstream in(path);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// The folder of `path` inside `root` and every folder above it up to `root`: a limit set on a
// parent cgroup holds for its children, and inside a container the path may not exist as seen.
std::vector<std::string> cgroup_folders(const std::string& root, std::string path) {
  std::vector<std::string> folders;
  while (!path.empty() && path != "/") {
    folders.push_back(root + path);
    path.erase(path.find_last_of('/'));
  }
  folders.push_back(root);
  return folders;
}

int smaller_quota(int a, int b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); }

// CPUs the process's cgroups allow (v2 cpu.max, or v1 cfs quota and period); 0 when unlimited.
int cgroup_cpus() {
  std::string cgroups;
  if (!read_file("/proc/self/cgroup", &cgroups)) return 0;
  int cpus = 0;
  std::istringstream lines(cgroups);
  for (std::string line; std::getline(lines, line);) {
    const size_t a = line.find(':');
    const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    std::string controllers(",");
    controllers.append(line, a + 1, b - a - 1).push_back(',');
    const std::string path = line.substr(b + 1);
    if (line.compare(0, a, "0") == 0 && b == a + 1) {
      for (const std::string& folder : cgroup_folders("/sys/fs/cgroup", path)) {
        std::string text;
        if (read_file(folder + "/cpu.max", &text)) cpus = smaller_quota(cpus, quota_cpus_v2(text));
      }
    } else if (controllers.find(",cpu,") != std::string::npos) {
      for (const char* root : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpuacct,cpu"})
        for (const std::string& folder : cgroup_folders(root, path)) {
          std::string quota, period;
          if (read_file(folder + "/cpu.cfs_quota_us", &quota) && read_file(folder + "/cpu.cfs_period_us", &period))
            cpus = smaller_quota(cpus, quota_cpus_v1(std::atoll(quota.c_str()), std::atoll(period.c_str())));
        }
    }
  }
  return cpus;
}

ThreadPlan g_plan;
bool g_plan_set = false;

}  // namespace

int quota_cpus_v2(const std::string& cpu_max) {
  std::istringstream in(cpu_max);
  std::string quota;
  long long period = 100000;
  if (!(in >> quota) || quota == "max") return 0;
  in >> period;
  return quota_cpus_v1(std::atoll(quota.c_str()), period);
}

int quota_cpus_v1(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  const long long cpus = (quota + period - 1) / period;
  return static_cast<int>(std::min<long long>(cpus, 1 << 20));
}

int available_cpus() {
  static const int cpus = [] {
    const int affinity = affinity_cpus();
    const int quota = cgroup_cpus();
    return quota > 0 ? std::min(affinity, quota) : affinity;
  }();
  return cpus;
}

// Strands are the first to get CPUs (they do the scan), then each its extension thread, then the
// hit pipeline (half of what is left, at most two workers per strand), then the helpers. Up to
// four chunks are searched at once, as many as the budget has room for with both strands.
ThreadPlan plan_threads(int budget, int chunks, int strands) {
  ThreadPlan p;
  p.budget = std::max(budget, 1);
  strands = strands == 2 ? 2 : 1;
  p.parallel_strands = strands == 2 && p.budget >= 2;
  const int per_search = p.parallel_strands ? strands : 1;
  p.searches = std::clamp(p.budget / per_search, 1, std::clamp(chunks, 1, 4));
  const int lanes = p.scanning_strands(strands);
  int rest = p.budget - lanes;
  p.extension_threads = rest >= lanes;
  if (p.extension_threads) rest -= lanes;
  p.pipeline_workers = std::min(2, rest / (2 * lanes));
  rest -= p.pipeline_workers * lanes;
  p.helpers = std::min(8, rest);
  return p;
}

int useful_searches(const std::vector<int>& chunk_sizes, int first, int end) {
  long long total = 0, longest = 0;
  for (int k = std::max(first, 0); k < end && k < static_cast<int>(chunk_sizes.size()); ++k) {
    total += chunk_sizes[static_cast<size_t>(k)];
    longest = std::max<long long>(longest, chunk_sizes[static_cast<size_t>(k)]);
  }
  return longest > 0 ? static_cast<int>(std::clamp<long long>(total / longest, 1, 1 << 20)) : 1;
}

void set_thread_plan(const ThreadPlan& plan) {
  g_plan = plan;
  g_plan_set = true;
}

const ThreadPlan& thread_plan() {
  if (g_plan_set) return g_plan;
  static const ThreadPlan fallback = plan_threads(available_cpus(), 1, 2);
  return fallback;
}

void SearchSlots::reset(int slots, long long memory) {
  std::lock_guard<std::mutex> lock(mutex_);
  free_ = std::max(slots, 1);
  memory_ = free_memory_ = std::max(memory, 0LL);
  waiting_.clear();
}

void SearchSlots::enter(int chunk, long long bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  waiting_.insert(chunk);
  const long long taken = std::clamp(bytes, 0LL, memory_);
  changed_.wait(lock, [&] { return free_ > 0 && taken <= free_memory_ && *waiting_.begin() == chunk; });
  waiting_.erase(waiting_.begin());
  --free_;
  free_memory_ -= taken;
  changed_.notify_all();
}

void SearchSlots::leave(long long bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++free_;
    free_memory_ += std::clamp(bytes, 0LL, memory_);
  }
  changed_.notify_all();
}

}  // namespace vesk
