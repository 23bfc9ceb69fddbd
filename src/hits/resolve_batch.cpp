#include "hits/resolve_batch.hpp"
#include "hits/resolve_batch_hooks.hpp"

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

#include "run/config.hpp"
#include "run/messages.hpp"
#include "run/thread_budget.hpp"
#include "records/ma.hpp"
#include "hits/resolve.hpp"
#include "hits/scan.hpp"

namespace vesk {

bool resolve_detail::force_sequential = false;
int resolve_detail::helpers_override = -1;
int resolve_detail::owner_runs = -1;

namespace resolve_detail {

// What a thread needs to resolve lists on its own besides the batch's context: a
// dynamic-programming area.
struct Context {
  DpArea area;
};

// Lists 0 .. n-1 of a batch. The owner resolves them live from the front while helpers take
// lists from the back and resolve them speculatively; the two ends meet at the boundary, and
// the owner commits the helpers' lists after its own. Both take runs of kRun: most lists hold a
// block or two and resolve in a few microseconds, so one list at a time would spend more on the
// hand-out than on the work.
class ListBatch {
 public:
  static constexpr int kRun = 64;
  // Resolves lists from .. to - 1 speculatively.
  using Work = std::function<void(int from, int to, Context&)>;

  ListBatch(int n, int max_helpers, Work speculate)
      : n_(n), back_(n), max_helpers_(max_helpers), speculate_(std::move(speculate)) {}

  // The owner's next run, from the front; false once the front has met the back.
  bool take_front(int& from, int& to) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (front_ >= back_) return false;
    from = front_;
    to = std::min(back_, front_ + kRun);
    front_ = to;
    return true;
  }
  // A helper's work: runs from the back until the ends meet.
  void work_on(Context& c) {
    for (int from, to; take_back(from, to);) {
      speculate_(from, to, c);
      std::lock_guard<std::mutex> lock(mutex_);
      speculated_ += to - from;
      if (front_ >= back_ && speculated_ == n_ - back_) done_.notify_all();
    }
  }
  bool exhausted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return front_ >= back_;
  }
  // Returns once every list is handed out (at once after the owner took runs until none was left).
  void wait_exhausted() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return front_ >= back_; });
  }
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
  // For the owner once its runs are done: returns the boundary (the first list resolved by a
  // helper, n when none was) when every helper's run is finished and no helper holds the batch.
  int wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return front_ >= back_ && speculated_ == n_ - back_ && helpers_ == 0; });
    return back_;
  }

 private:
  bool take_back(int& from, int& to) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (front_ >= back_) return false;
    to = back_;
    from = std::max(front_, back_ - kRun);
    back_ = from;
    if (front_ >= back_) done_.notify_all();
    return true;
  }

  const int n_;
  int front_ = 0;
  int back_;
  int speculated_ = 0;  // lists of the helpers' finished runs
  const int max_helpers_;
  Work speculate_;
  std::mutex mutex_;
  std::condition_variable done_;
  int helpers_ = 0;
};

}  // namespace resolve_detail

using resolve_detail::Context;
using resolve_detail::ListBatch;

namespace {

// Helpers of the whole process, shared by every feature, as many as the thread budget leaves.
int helper_count() {
  if (resolve_detail::helpers_override >= 0) return resolve_detail::helpers_override;
  return thread_plan().helpers;
}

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

// Helper threads started on first need; they wait for batches and work on the oldest one that
// still has items and wants a helper.
class HelperPool {
 public:
  static HelperPool& instance() {
    static HelperPool* const pool = new HelperPool;  // never destroyed: its threads run until the process ends
    return *pool;
  }

  // Resolves the batch's lists from the front with `own_run` while up to `helpers` helper
  // threads (and a thread that comes through the door) take runs from the back; returns the
  // boundary between the two once every run is finished.
  // A helper cannot join a finished batch: it finds batches only in the queue or behind the
  // door and registers (add_helper) before it lets go of their lock; the owner takes the batch
  // out of both before it waits, and wait() returns only once every registered helper has
  // dropped it. A helper that registers while runs are left but finds none simply drops it.
  int run(ListBatch& b, int helpers, ResolveDoor* door, const std::function<void(int, int)>& own_run) {
    if (helpers > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      start_threads(helpers);
      queue_.push_back(&b);
      wake_.notify_all();
    }
    if (door) door->open(&b);
    for (int k = 0, from, to; (resolve_detail::owner_runs < 0 || k < resolve_detail::owner_runs) && b.take_front(from, to); ++k)
      own_run(from, to);
    b.wait_exhausted();
    if (door) door->close();
    if (helpers > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto it = std::find(queue_.begin(), queue_.end(), &b);
      if (it != queue_.end()) queue_.erase(it);
    }
    return b.wait();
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

// Calls resolve(i, ahead) for lists from .. to - 1 of a run, which only this thread touches (ahead
// the list's first gap alignment when it was computed beforehand, else null), while it
// loads what the resolution of a list reads first: most lists hold a block or two whose letters
// were last read long ago by the scan. The list record is requested twelve lists ahead, its
// first block eight ahead, that block's letters in both sequences and the second block four
// ahead, and the second block's letters two ahead, each from what an earlier request brought in.
template <class Resolve>
void resolve_run(const std::vector<tuple_list*>& lists, int from, int to, const unsigned char* query,
                 const unsigned char* text, int diag_offset, Resolve&& resolve) {
  const auto ahead = [&](int i) { return i < to ? lists[static_cast<size_t>(i)] : nullptr; };
  const auto letters = [&](const tuple* t) {
    const long text_start = t->text_end - t->size;
    const long query_start = static_cast<long>(t->text_end) - t->diag + diag_offset - t->size;
    __builtin_prefetch(text + text_start);
    __builtin_prefetch(text + text_start + t->size);
    __builtin_prefetch(query + query_start);
    __builtin_prefetch(query + query_start + t->size);
  };
  for (int i = from; i < std::min(to, from + 12); ++i) __builtin_prefetch(lists[static_cast<size_t>(i)]);
  // The first gap alignments of the lists, computed side by side a stretch of lists at a time.
  constexpr int kAhead = 256;
  BridgeAhead bridges[kAhead];
  bool have[kAhead];
  for (int i = from; i < to; ++i) {
    const int at = (i - from) % kAhead;
    if (at == 0) bridges_ahead(lists.data() + i, std::min(kAhead, to - i), query, text, diag_offset, bridges, have);
    if (const tuple_list* tl = ahead(i + 12)) __builtin_prefetch(tl);
    if (const tuple_list* tl = ahead(i + 8); tl && tl->tuples) __builtin_prefetch(tl->tuples);
    if (const tuple_list* tl = ahead(i + 4); tl && tl->tuples) {
      letters(tl->tuples);
      if (tl->tuples->next) __builtin_prefetch(tl->tuples->next);
    }
    if (const tuple_list* tl = ahead(i + 2); tl && tl->tuples && tl->tuples->next) letters(tl->tuples->next);
    resolve(i, have[at] ? &bridges[at] : nullptr);
  }
}

void resolve_now(tuple_list* tl, const unsigned char* query, int query_length,
                 const unsigned char* text, int text_length, feature* f, const BridgeAhead* ahead = nullptr) {
  ResolveContext context = resolve_context(f);
  context.ahead = ahead;
  ResolveTupleList(tl, query, query_length, text, text_length, context);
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

// A thread that helps registers with the batch under the door's lock, and the owner closes the
// door before it waits for the batch, which returns only once every registered helper has let go.
void ResolveDoor::open(ListBatch* batch) {
  std::lock_guard<std::mutex> lock(mutex_);
  batch_ = batch;
}

void ResolveDoor::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  batch_ = nullptr;
}

void ResolveDoor::help() {
  ListBatch* b = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!batch_ || batch_->exhausted()) return;
    b = batch_;
    b->add_helper();
  }
  Context* c = ContextStock::instance().take();
  b->work_on(*c);
  ContextStock::instance().give(c);
  b->drop_helper();
}

void resolve_batch(const std::vector<tuple_list*>& lists, int64_t tuples, const unsigned char* query,
                   int query_length, const unsigned char* text, int text_length, feature* f,
                   ResolveDoor* door) {
  const int n = static_cast<int>(lists.size());
  if (gv_tuple_list_hook)
    for (const tuple_list* tl : lists) gv_tuple_list_hook(tl, f);
  const int helpers = std::min(helper_count(), n - 1);
  if (n <= 1) door = nullptr;
  if (resolve_detail::force_sequential || (helpers <= 0 && !door)) {
    resolve_run(lists, 0, n, query, text, f->diag_offset, [&](int i, const BridgeAhead* ahead) {
      resolve_now(lists[static_cast<size_t>(i)], query, query_length, text, text_length, f, ahead);
    });
    return;
  }

  // The lists from the front are resolved live on this thread, as one after the other would.
  // The helpers' lists, from the back, are resolved against the threshold of the batch start,
  // their counts and warnings logged and their records kept aside; the helpers read only the
  // context built here and write only their own Speculations and dynamic-programming areas.
  const bool may_raise = batch_may_raise(tuples, f);
  const int runs = (n + ListBatch::kRun - 1) / ListBatch::kRun + 1;
  // The helpers' runs end at n - r kRun: run r is kept at index r.
  std::vector<std::unique_ptr<Speculation[]>> speculated(static_cast<size_t>(runs));
  ResolveContext base = resolve_context(f);
  base.fixed_threshold = f->ungapped_score_threshold;
  base.live = nullptr;
  ListBatch batch(n, std::max(helpers, 0) + (door ? 1 : 0), [&](int from, int to, Context& c) {
    auto specs = std::unique_ptr<Speculation[]>(new (std::nothrow) Speculation[static_cast<size_t>(to - from)]);
    if (!specs) allocation_error("_tl_tmp", "CreateTupleList()");
    resolve_run(lists, from, to, query, text, base.origin.diag_offset, [&](int i, const BridgeAhead* ahead) {
      Speculation& s = specs[static_cast<size_t>(i - from)];
      tuple_list* const tl = lists[static_cast<size_t>(i)];
      if (may_raise) s.copy = copy_list(tl);
      ResolveContext context = base;
      context.dp = &c.area;
      context.log = &s.log;
      context.records = {&s.head, &s.tail, &s.records};
      context.ahead = ahead;
      ResolveTupleList(tl, query, query_length, text, text_length, context);
      release_list(tl);
    });
    speculated[static_cast<size_t>((n - to) / ListBatch::kRun)] = std::move(specs);
  });
  const int boundary = HelperPool::instance().run(batch, std::max(helpers, 0), door, [&](int from, int to) {
    resolve_run(lists, from, to, query, text, f->diag_offset, [&](int i, const BridgeAhead* ahead) {
      resolve_now(lists[static_cast<size_t>(i)], query, query_length, text, text_length, f, ahead);
    });
  });

  // Commit in chain order. A threshold raised by the live lists, or by the counts of a list
  // being replayed, voids the speculation from there on: those lists are resolved again from
  // their copies exactly as the sequential order would (copies exist whenever a raise can).
  bool redo = f->ungapped_score_threshold != base.fixed_threshold;
  for (int i = boundary; i < n; ++i) {
    const int r = (n - 1 - i) / ListBatch::kRun;
    const int run_from = std::max(boundary, n - (r + 1) * ListBatch::kRun);
    Speculation& s = speculated[static_cast<size_t>(r)][static_cast<size_t>(i - run_from)];
    if (!redo && !replay_counts(f, s.log.scores)) redo = true;
    if (!redo) {
      for (const auto& w : s.log.order_warnings) write_order_warning(w[0], w[1]);
      append_records(f, s);
      release_list(s.copy);
    } else {
      release_records(s.head);
      resolve_now(s.copy, query, query_length, text, text_length, f);
    }
  }
}

}  // namespace vesk
