// Hit pipeline of the scan: worker threads that run the candidate search ahead on segments of
// the text, each with a diagonal table of its own, and hand the scanning thread each segment's
// hits with what the search found. Internal to src/hits.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "run/messages.hpp"
#include "run/thread_budget.hpp"
#include "hits/scan_core.hpp"
#include "hits/scan_detail.hpp"

namespace vesk::scan_core {

// Hit pipeline. The candidate search reads and writes a large diagonal table at random for every
// seed hit and dominates the scan; it is done ahead, in parallel, by workers that each take a
// segment of the text. A worker's table keeps, per slot, the largest window end seen so far (the
// scan's own table holds the same recent entries as long as every chained hit writes as
// predicted), and it starts each segment by replaying the hits of the positions just before it,
// which is all the search ever looks at. The scanning thread then only walks the chains, in the
// original order, and checks each chained hit's write against the prediction; on a mismatch, or
// on a segment too large to record, it rebuilds the exact table and scans the rest itself.
struct ChainedHit {
  int g, dc, l, before, flags;
  uint32_t dc_slot;  // slot of dc, when dc >= 0
};
constexpr uint32_t kChainedBit = 0x80000000u;
constexpr int kLoneDiverges = 1;  // a lone hit whose window end is below the slot's entry
constexpr int kWrote = 2;         // set by the scanning thread: the hit wrote its window end

struct Segment {
  int from = 0, to = 0;
  std::vector<int> counts;     // hits per position and seed
  std::vector<uint32_t> hits;  // diagonal slots, kChainedBit when the hit has a ChainedHit
  std::vector<ChainedHit> chained;
  int overflow_at = -1;        // first position left out when the segment holds too many hits
};

struct PipelineSetup {
  const std::vector<SeedIndex>* seeds;
  const unsigned char* text;
  int text_length;
  int query_length;
  int diag_offset;
  DiagSlots slots;
  int tandem;
  int warm;          // positions replayed before a segment
  int segment;       // positions per segment
  long hit_cap;      // what a segment may hold, in hits (a chained hit counts five)
};

template <Variant V>
class HitPipeline {
 public:
  HitPipeline(const PipelineSetup& setup, const std::vector<LargeTable<int>*>& tables, int workers)
      : setup_(setup),
        segments_count_((setup.text_length + setup.segment - 1) / setup.segment),
        depth_(workers + 2),
        slots_(static_cast<size_t>(depth_)),
        ready_(static_cast<size_t>(depth_), -1) {
    try {
      for (int w = 0; w < workers; ++w) {
        LargeTable<int>* const table = tables[static_cast<size_t>(w)];
        threads_.emplace_back([this, table] { work(*table); });
      }
    } catch (const std::exception&) {
      thread_error();
    }
  }
  ~HitPipeline() { stop(); }
  HitPipeline(const HitPipeline&) = delete;
  HitPipeline& operator=(const HitPipeline&) = delete;

  int segments() const { return segments_count_; }

  // Segment k, once recorded; segments k - 1 and k stay untouched until wait(k + 1). Segment j
  // lives in slot j % depth, and a worker takes segment j only while j - depth < free_before,
  // which wait(k) sets to k - 1: so j <= k + depth - 2, while the next segments to reuse the
  // slots of k - 1 and k are k - 1 + depth and k + depth. (Taking over after a mismatch reads
  // segment k - 1 too, but only after stop() has joined the workers.)
  Segment& wait(int k) {
    std::unique_lock<std::mutex> lock(mutex_);
    free_before_ = std::max(free_before_, k - 1);
    cv_.notify_all();
    cv_.wait(lock, [&] { return ready_[static_cast<size_t>(k % depth_)] == k; });
    return slots_[static_cast<size_t>(k % depth_)];
  }
  const Segment* previous(int k) const { return k > 0 ? &slots_[static_cast<size_t>((k - 1) % depth_)] : nullptr; }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  // A worker's table holds, per slot, the largest window end of the hits it has recorded; entries
  // left from its earlier segments are older than the warm-up replay and too old for the search
  // to accept at the new segment.
  void work(LargeTable<int>& table) {
    std::fill(table.data(), table.data() + setup_.slots.size(), -1);
    CandidateSearch search(setup_.slots);
    for (;;) {
      int k;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return stop_ || next_ >= segments_count_ || next_ - depth_ < free_before_; });
        if (stop_ || next_ >= segments_count_) return;
        k = next_++;
      }
      Segment& seg = slots_[static_cast<size_t>(k % depth_)];
      try {
        record(k, seg, table, search);
      } catch (const std::exception&) {
        allocation_error("seed hits of a segment", "HitPipeline::record()");
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_[static_cast<size_t>(k % depth_)] = k;
      }
      cv_.notify_all();
    }
  }

  struct Pending {
    int pos, pend, diag, g;
    uint32_t slot, index;
  };

  void record(int k, Segment& seg, LargeTable<int>& table, CandidateSearch& search) {
    const PipelineSetup& s = setup_;
    const std::vector<SeedIndex>& seeds = *s.seeds;
    const int nseeds = static_cast<int>(seeds.size());
    int* const t = table.data();
    seg.from = k * s.segment;
    seg.to = std::min(s.text_length, seg.from + s.segment);
    seg.counts.assign(static_cast<size_t>(seg.to - seg.from) * static_cast<size_t>(nseeds), 0);
    seg.hits.clear();
    seg.chained.clear();
    seg.overflow_at = -1;
    // Positions just before the segment: their window ends only.
    for_each_hit<V>(seeds, s.text, s.text_length, std::max(0, seg.from - s.warm), seg.from, s.tandem,
                    [](int) { return true; },
                    [&](int pc, int g, int si) {
                      const int pend = pc + seeds[static_cast<size_t>(si)].span;
                      int& e = t[s.slots.of(pend - g + s.diag_offset)];
                      e = std::max(e, pend);
                    });
    search.reset();
    Pending ring[kHitRing];
    unsigned head = 0, tail = 0;
    auto examine_oldest = [&] {
      const Pending& h = ring[head++ & (kHitRing - 1)];
      int dc, l;
      uint32_t dc_slot = 0;
      search.find<V>(t, h.pos, h.pend, h.diag, h.slot, s.text_length, s.query_length, dc, l, dc_slot);
      int& e = t[h.slot];
      if (dc >= 0 || e > h.pend) {
        seg.hits[h.index] |= kChainedBit;
        seg.chained.push_back({h.g, dc, l, e, dc >= 0 ? 0 : kLoneDiverges, dc_slot});
      }
      e = std::max(e, h.pend);
    };
    for_each_hit<V>(
        seeds, s.text, s.text_length, seg.from, seg.to, s.tandem,
        [&](int pc) {
          while (tail - head > kHitAhead) examine_oldest();
          if (static_cast<long>(seg.hits.size() + 5 * seg.chained.size()) >= s.hit_cap) {
            seg.overflow_at = pc;
            return false;
          }
          return true;
        },
        [&](int pc, int g, int si) {
          const int pend = pc + seeds[static_cast<size_t>(si)].span;
          const int diag = pend - g + s.diag_offset;
          const uint32_t slot = s.slots.of(diag);
          __builtin_prefetch(t + s.slots.step(slot, -gv_delta));
          __builtin_prefetch(t + s.slots.step(slot, gv_delta));
          if (tail - head == kHitRing) examine_oldest();
          ++seg.counts[static_cast<size_t>(pc - seg.from) * static_cast<size_t>(nseeds) + static_cast<size_t>(si)];
          ring[tail++ & (kHitRing - 1)] = {pc, pend, diag, g, slot, static_cast<uint32_t>(seg.hits.size())};
          seg.hits.push_back(slot);
        });
    while (tail != head) examine_oldest();
  }

  const PipelineSetup setup_;
  const int segments_count_;
  const int depth_;
  std::vector<Segment> slots_;
  std::vector<int> ready_;  // segment held by each slot once recorded
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int next_ = 0;         // next segment to record
  int free_before_ = 0;  // segments before this one are consumed
  bool stop_ = false;
};

// Clears the pointer bits of the lone hits from hits[i] on, up to `end` or the first chained hit,
// whose index it returns. Most hits are lone: this loop is most of the scanning thread's work.
template <typename Word>
[[gnu::noinline]] uint32_t clear_lone_hits(Word* bits, const uint32_t* hits, uint32_t i, uint32_t end,
                                           uint32_t count) {
  for (; i < end; ++i) {
    const uint32_t e = hits[i];
    if (e & kChainedBit) break;
    if constexpr (sizeof(Word) == 8) {
      if (i + 16 < count) __builtin_prefetch(&bits[(hits[i + 16] & ~kChainedBit) >> 6], 1);
      bits[e >> 6] &= ~(uint64_t{1} << (e & 63));
    } else {
      // The tuple bit is the top bit of the slot's two-byte entry.
      if (i + 16 < count) __builtin_prefetch(&bits[hits[i + 16] & ~kChainedBit], 1);
      bits[e] = static_cast<Word>(bits[e] & 0x7FFF);
    }
  }
  return i;
}

inline int pipeline_workers() {
  if (scan_detail::pipeline_workers >= 0) return scan_detail::pipeline_workers;
  return thread_plan().pipeline_workers;
}

}  // namespace vesk::scan_core
