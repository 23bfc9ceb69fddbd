#include "records/tuple.hpp"

#include <pthread.h>

#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "run/messages.hpp"

// Tuples and tuple lists are made by the million during a scan and most live only until their
// chain is resolved, so they come from pools instead of the general allocator: each thread keeps a
// free list of its own, and batches of free records travel through a locked shared stock, because
// the scanning thread makes most records and its extension threads release them. Memory taken
// for the pools stays with them until the process ends. Sanitizer builds use plain new and
// delete so that use-after-free and leaks stay visible.
#if defined(__SANITIZE_ADDRESS__)
#define VESK_PLAIN_TUPLE_ALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_PLAIN_TUPLE_ALLOC 1
#endif
#endif

namespace vesk {

namespace {

#ifndef VESK_PLAIN_TUPLE_ALLOC

// Free records are linked through their first bytes (both record types start with a pointer).
struct FreeNode {
  FreeNode* next;
};

template <typename T>
class RecordPool {
 public:
  static constexpr int kBatch = 1024;  // records per transfer between a thread and the stock
  static constexpr int kSlab = 16384;  // records per block taken from the system

  static_assert(sizeof(T) >= sizeof(FreeNode));

  // Batches of free records, each linked through FreeNode, with their sizes (counting a
  // batch would walk records last written by another thread, one cache miss each).
  struct FreeBatch {
    FreeNode* head;
    int count;
  };
  struct Stock {
    std::mutex mutex;
    std::vector<FreeBatch> batches;
  };

  // A thread's free list. It has no destructor of its own: registering one for a thread_local
  // allocates, and under a memory limit that allocation failing aborts the process instead of
  // ending it with an allocation message. A thread-specific key gives the records back instead.
  class Local {
   public:
    void attach(Stock& stock) { stock_ = &stock; }
    bool attached() const { return stock_ != nullptr; }
    // A finishing thread (an extension thread ends every few ten thousand positions) gives its
    // records back in whole batches; a last partial batch goes back too.
    void give_all() {
      while (count_ > 0) give_batch(count_ < kBatch ? count_ : kBatch);
    }

    void* take(const char* item, const char* function) {
      if (!head_) refill(item, function);
      FreeNode* n = head_;
      head_ = n->next;
      --count_;
      // The next record was most likely freed by another thread: start fetching its line now.
      if (head_) __builtin_prefetch(head_, 1);
      return n;
    }

    void give(void* p) {
      FreeNode* n = static_cast<FreeNode*>(p);
      n->next = head_;
      head_ = n;
      if (++count_ >= 2 * kBatch) give_batch(kBatch);
    }

   private:
    void give_batch(int size) {
      FreeNode* batch = head_;
      FreeNode* last = head_;
      for (int i = 1; i < size; ++i) last = last->next;
      head_ = last->next;
      last->next = nullptr;
      count_ -= size;
      std::lock_guard<std::mutex> lock(stock_->mutex);
      try {
        stock_->batches.push_back({batch, size});
      } catch (...) {
        // Without room to record the batch the records stay unused; nothing is lost but memory.
      }
    }

    void refill(const char* item, const char* function) {
      {
        std::lock_guard<std::mutex> lock(stock_->mutex);
        if (!stock_->batches.empty()) {
          head_ = stock_->batches.back().head;
          count_ = stock_->batches.back().count;
          stock_->batches.pop_back();
          __builtin_prefetch(head_, 1);
          return;
        }
      }
      T* slab = static_cast<T*>(::operator new(sizeof(T) * kSlab, std::nothrow));
      if (!slab) allocation_error(item, function);
      for (int i = kSlab - 1; i >= 0; --i) {
        FreeNode* n = reinterpret_cast<FreeNode*>(slab + i);
        n->next = head_;
        head_ = n;
      }
      count_ = kSlab;
    }

    Stock* stock_ = nullptr;
    FreeNode* head_ = nullptr;
    int count_ = 0;
  };

  static Local& local() {
    // Never destroyed, so that a thread still running while the process ends finds it intact.
    static Stock& stock = *new Stock;
    // The key's destructor runs when a thread ends, its thread_local storage still in place;
    // setting a key's value allocates nothing.
    static const pthread_key_t key = [] {
      pthread_key_t k;
      if (pthread_key_create(&k, [](void* p) { static_cast<Local*>(p)->give_all(); }) != 0)
        allocation_error("the key of the record pools", "CreateTuple()");
      return k;
    }();
    static_assert(std::is_trivially_destructible_v<Local>);
    thread_local Local mine;
    if (!mine.attached()) {
      mine.attach(stock);
      pthread_setspecific(key, &mine);
    }
    return mine;
  }
};

#endif

}  // namespace

tuple* CreateTuple(int text_end, int diag, int size) {
#ifdef VESK_PLAIN_TUPLE_ALLOC
  tuple* t = new (std::nothrow) tuple{nullptr, text_end, diag, size};
  if (!t) allocation_error("__tuple_tmp__", "CreateTuple()");
  return t;
#else
  void* p = RecordPool<tuple>::local().take("__tuple_tmp__", "CreateTuple()");
  return new (p) tuple{nullptr, text_end, diag, size};
#endif
}

void release_tuple(tuple* t) {
#ifdef VESK_PLAIN_TUPLE_ALLOC
  delete t;
#else
  if (t) RecordPool<tuple>::local().give(t);
#endif
}

void release_tuple_chain(tuple* t) {
  while (t) {
    tuple* next = t->next;
    release_tuple(t);
    t = next;
  }
}

tuple_list* CreateTupleList() {
#ifdef VESK_PLAIN_TUPLE_ALLOC
  tuple_list* tl = new (std::nothrow) tuple_list{nullptr, nullptr};
  if (!tl) allocation_error("tl", "CreateTupleList()");
  return tl;
#else
  void* p = RecordPool<tuple_list>::local().take("tl", "CreateTupleList()");
  return new (p) tuple_list{nullptr, nullptr};
#endif
}

void release_tuple_list(tuple_list* tl) {
#ifdef VESK_PLAIN_TUPLE_ALLOC
  delete tl;
#else
  if (tl) RecordPool<tuple_list>::local().give(tl);
#endif
}

}  // namespace vesk
