#include "hits/resolve_batch.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "cli/config.hpp"
#include "cli/messages.hpp"
#include "cli/thread_budget.hpp"
#include "hits/ma.hpp"
#include "hits/resolve.hpp"
#include "hits/scan.hpp"

namespace vesk {

bool resolve_detail::force_sequential = false;
int resolve_detail::helpers_override = -1;

namespace {

// Helpers of the whole process, shared by every feature, as many as the thread budget leaves.
int helper_count() {
  if (resolve_detail::helpers_override >= 0) return resolve_detail::helpers_override;
  return thread_plan().helpers;
}

// What a thread needs to resolve lists on its own besides the batch's context: a
// dynamic-programming area.
struct Context {
  DpArea area;
};

// Contexts of threads that come and go (the extension threads), kept for reuse.
class ContextStock {
 public:
  static ContextStock& instance() {
    static ContextStock* const stock = new ContextStock;  // never destroyed: threads may outlive exit
    return *stock;
  }
  Context* take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        Context* c = free_.back();
        free_.pop_back();
        return c;
      }
    }
    Context* c = new (std::nothrow) Context;
    if (!c) allocation_error("feature", "InitFeature()");
    // Every context stays listed here for the life of the process, also while a thread holds
    // it, so none is ever unreachable (a helper thread keeps its own until the process ends).
    std::lock_guard<std::mutex> lock(mutex_);
    all_.push_back(c);
    return c;
  }
  void give(Context* c) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      free_.push_back(c);
    } catch (...) {
      delete c;
    }
  }

 private:
  std::mutex mutex_;
  std::vector<Context*> free_;
  std::vector<Context*> all_;
};

// Items 0 .. n-1 handed out in runs of kRun to the threads that work on the batch: most lists
// hold a block or two and resolve in a few microseconds, so one item at a time would spend more
// on the hand-out than on the work.
class ListBatch {
 public:
  static constexpr int kRun = 64;

  ListBatch(int n, int max_helpers, std::function<void(int, Context&)> work)
      : n_(n), max_helpers_(max_helpers), work_(std::move(work)) {}

  void work_on(Context& c) {
    for (int from; (from = next_.fetch_add(kRun, std::memory_order_relaxed)) < n_;) {
      const int to = std::min(n_, from + kRun);
      for (int i = from; i < to; ++i) work_(i, c);
      if (finished_.fetch_add(to - from, std::memory_order_acq_rel) + (to - from) == n_) {
        std::lock_guard<std::mutex> lock(mutex_);
        done_.notify_all();
      }
    }
  }
  bool exhausted() const { return next_.load(std::memory_order_relaxed) >= n_; }
  bool wants_helper() {
    std::lock_guard<std::mutex> lock(mutex_);
    return helpers_ < max_helpers_;
  }
  void add_helper() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++helpers_;
  }
  // The helper's last access to the batch: the owner may destroy it right after.
  void drop_helper() {
    std::lock_guard<std::mutex> lock(mutex_);
    --helpers_;
    done_.notify_all();
  }
  // Returns when every item is finished and no helper holds the batch any more.
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return finished_.load(std::memory_order_acquire) == n_ && helpers_ == 0; });
  }

 private:
  const int n_;
  const int max_helpers_;
  std::function<void(int, Context&)> work_;
  std::atomic<int> next_{0};
  std::mutex mutex_;
  std::condition_variable done_;
  std::atomic<int> finished_{0};
  int helpers_ = 0;
};

// Helper threads started on first need; they wait for batches and work on the oldest one that
// still has items and wants a helper.
class HelperPool {
 public:
  static HelperPool& instance() {
    static HelperPool* const pool = new HelperPool;  // never destroyed: its threads run until the process ends
    return *pool;
  }

  // Works on the batch with up to `helpers` helper threads until every item is finished.
  // A helper cannot join a finished batch: it finds batches only in the queue and registers
  // (add_helper) before it lets go of the pool lock; the owner takes the batch out of the queue
  // under that lock before it waits, and wait() returns only once every registered helper has
  // dropped it. A helper that registers while items are left but finds none simply drops it.
  void run(ListBatch& b, int helpers) {
    if (helpers > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      start_threads(helpers);
      queue_.push_back(&b);
      wake_.notify_all();
    }
    Context* c = ContextStock::instance().take();
    b.work_on(*c);
    ContextStock::instance().give(c);
    if (helpers > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto it = std::find(queue_.begin(), queue_.end(), &b);
      if (it != queue_.end()) queue_.erase(it);
    }
    b.wait();
  }

 private:
  void start_threads(int wanted) {
    for (; threads_ < wanted; ++threads_) {
      try {
        std::thread(&HelperPool::helper_loop, this).detach();
      } catch (const std::exception&) {
        thread_error();
      }
    }
  }

  ListBatch* pick_locked() {
    for (auto it = queue_.begin(); it != queue_.end();) {
      if ((*it)->exhausted()) {
        it = queue_.erase(it);
      } else if ((*it)->wants_helper()) {
        return *it;
      } else {
        ++it;
      }
    }
    return nullptr;
  }

  void helper_loop() {
    Context* const c = ContextStock::instance().take();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ListBatch* const b = pick_locked();
      if (!b) {
        wake_.wait(lock);
        continue;
      }
      b->add_helper();
      lock.unlock();
      b->work_on(*c);
      b->drop_helper();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<ListBatch*> queue_;
  int threads_ = 0;
};

// One list resolved ahead of its turn.
struct Speculation {
  ResolveLog log;
  MA* head = nullptr;
  MA* tail = nullptr;
  long long records = 0;
  tuple_list* copy = nullptr;  // the list as it was, kept when the batch may raise the threshold
};

tuple_list* copy_list(const tuple_list* tl) {
  tuple_list* c = CreateTupleList();
  tuple** link = &c->tuples;
  for (const tuple* t = tl->tuples; t; t = t->next) {
    *link = CreateTuple(t->text_end, t->diag, t->size);
    link = &(*link)->next;
  }
  return c;
}

void release_list(tuple_list* tl) {
  if (!tl) return;
  release_tuple_chain(tl->tuples);
  release_tuple_list(tl);
}

void release_records(MA* ma) {
  while (ma) {
    MA* const next = ma->next;
    release_MA(ma);
    ma = next;
  }
}

void resolve_now(tuple_list* tl, const unsigned char* query, int query_length,
                 const unsigned char* text, int text_length, feature* f) {
  ResolveTupleList(tl, query, query_length, text, text_length, f);
  release_list(tl);
}

// Counts the scores as the list's own resolution would have, unless one of them would raise the
// threshold: then nothing is counted and false is returned.
bool replay_counts(feature* f, const std::vector<int>& scores) {
  if (scores.empty()) return true;
  int counts[32];
  std::copy(f->TUcount, f->TUcount + 32, counts);
  for (const int s : scores) {
    const int c = score_class(s);
    if (raises_threshold(counts[c], c, f->ungapped_score_threshold)) return false;
    if (counts[c] < 2147483647) ++counts[c];
  }
  std::copy(counts, counts + 32, f->TUcount);
  return true;
}

void append_records(feature* f, const Speculation& s) {
  if (!s.head) return;
  (f->MA_list_tail ? f->MA_list_tail->next : f->MA_list) = s.head;
  f->MA_list_tail = s.tail;
  f->nb_align_detected += s.records;
}

// Whether counting one score per tuple of the batch could raise the threshold: a list records
// at most one score per tuple it holds, so no class receives more than `tuples` of them.
bool batch_may_raise(int64_t tuples, const feature* f) {
  for (int c = 0; c < 32; ++c)
    if (raises_threshold(f->TUcount[c] + tuples - 1, c, f->ungapped_score_threshold)) return true;
  return false;
}

}  // namespace

void resolve_batch(const std::vector<tuple_list*>& lists, int64_t tuples, const unsigned char* query,
                   int query_length, const unsigned char* text, int text_length, feature* f) {
  const int n = static_cast<int>(lists.size());
  if (gv_tuple_list_hook)
    for (const tuple_list* tl : lists) gv_tuple_list_hook(tl, f);
  const int helpers = std::min(helper_count(), n - 1);
  if (resolve_detail::force_sequential || helpers <= 0) {
    for (tuple_list* tl : lists) resolve_now(tl, query, query_length, text, text_length, f);
    return;
  }

  // Speculation: each list against the threshold of the batch start, its counts and warnings
  // logged, its records kept aside. The threads of the batch read only the context built here
  // (f does not change until the commit below, which runs on this thread after every item is
  // finished) and each writes only its own Speculation and its own dynamic-programming area.
  const bool may_raise = batch_may_raise(tuples, f);
  std::vector<Speculation> speculations(static_cast<size_t>(n));
  ResolveContext base = resolve_context(f);
  base.fixed_threshold = f->ungapped_score_threshold;
  base.live = nullptr;
  ListBatch batch(n, helpers, [&](int i, Context& c) {
    Speculation& s = speculations[static_cast<size_t>(i)];
    tuple_list* const tl = lists[static_cast<size_t>(i)];
    if (may_raise) s.copy = copy_list(tl);
    ResolveContext context = base;
    context.dp = &c.area;
    context.log = &s.log;
    context.records = {&s.head, &s.tail, &s.records};
    ResolveTupleList(tl, query, query_length, text, text_length, context);
    release_list(tl);
  });
  HelperPool::instance().run(batch, helpers);

  // Commit in chain order. The first list whose counts would raise the threshold, and every
  // list after it, is resolved again from its copy exactly as the sequential order would.
  int i = 0;
  for (; i < n; ++i) {
    Speculation& s = speculations[static_cast<size_t>(i)];
    if (!replay_counts(f, s.log.scores)) break;
    for (const auto& w : s.log.order_warnings) write_order_warning(w[0], w[1]);
    append_records(f, s);
    release_list(s.copy);
  }
  for (; i < n; ++i) {
    Speculation& s = speculations[static_cast<size_t>(i)];
    release_records(s.head);
    resolve_now(s.copy, query, query_length, text, text_length, f);
  }
}

}  // namespace vesk
