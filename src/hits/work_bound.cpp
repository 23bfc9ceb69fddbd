#include "hits/work_bound.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <mutex>

#include "run/config.hpp"
#include "run/messages.hpp"
#include "seed/key_index.hpp"
#include "seed/window_keys.hpp"

namespace vesk {

namespace {

// What the limited scans of the run cut, for the closing warning.
struct LimitRecord {
  std::mutex lock;
  long long scans = 0;
  long long keys = 0;
  long long occurrences = 0;
  int smallest_cap = 0;
  int largest_cap = 0;
};

LimitRecord& limit_record() {
  static LimitRecord record;
  return record;
}

constexpr int kClasses = 32;
// Chain steps come on top of the hits and cannot be told in advance; on repeats they are of the
// order of the hits. The occurrences are limited when the hits alone would reach a quarter of the
// work bound, and then to what keeps the hits within a thirty-second of it: about 30 hits per
// scanned position, what a pair of bacterial genomes makes.
constexpr long long kTriggerShare = 4;
constexpr long long kTargetShare = 32;

}  // namespace

namespace work_bound {

Prediction predict(const std::vector<scan_core::SeedIndex>& seeds, const feature* f, scan_core::Variant v,
                   const std::vector<TextPiece>& pieces, int tandem) {
  // Hits of each text window are binned by the class of their number (floor of log2), which is
  // all that is needed to know the hits under any power-of-two limit: a window of class k makes
  // 2^j hits under the limit 2^j when j <= k, and all of them otherwise.
  long long count[kClasses] = {}, sum[kClasses] = {};
  long long total = 0;
  bool fits[kClasses];
  std::fill(fits, fits + kClasses, true);
  Prediction p;
  auto hits_under = [&](int j) {
    long long s = 0;
    for (int k = 0; k < kClasses; ++k) s += k >= j ? count[k] << j : sum[k];
    return s;
  };
  auto limits_fit = [&](long long bound) {
    for (int j = 0; j < kClasses; ++j)
      if (fits[j] && kTargetShare * hits_under(j) > bound) fits[j] = false;
  };
  for (const TextPiece& piece : pieces) {
    MaskTracker masks(piece.text, piece.length);
    for (int pc = 0; pc < piece.length; ++pc) {
      if ((pc & 1023) == 0) {
        // The scan checks its work at the start of these positions, all hits of the earlier
        // positions found and all but its last few examined.
        const long long bound = bound_at(piece.base + pc);
        if (kTriggerShare * (total - static_cast<long long>(scan_core::kHitAhead)) > bound) p.exceeds = true;
        limits_fit(bound);
      }
      for (size_t si = 0; si < seeds.size(); ++si) {
        const scan_core::SeedIndex& s = seeds[si];
        if (pc > piece.length - s.span || !masks.window_clear(pc, s.span)) continue;
        const int key = layout_key(s.layout, piece.text + pc);
        if (key < 0) continue;
        const KeyRun run = key_run(s.positions, static_cast<int>(si), key, f);
        if (run.begin == run.end) continue;
        const size_t begin = static_cast<size_t>(run.begin), end = static_cast<size_t>(run.end);
        const int pend = pc + s.span;
        long long hits = static_cast<long long>(end - begin);
        // The self comparisons follow the occurrences in increasing order up to the first one
        // their pair filter refuses.
        if (v == scan_core::Variant::Forward)
          hits = static_cast<long long>(s.positions.lower_bound(begin, end, pend - tandem) - begin);
        if (v == scan_core::Variant::Reverse)
          hits = static_cast<long long>(s.positions.lower_bound(begin, end, piece.length - pend) - begin);
        if (hits == 0) continue;
        const int k = std::bit_width(static_cast<unsigned long long>(hits)) - 1;
        ++count[k];
        sum[k] += hits;
        total += hits;
      }
    }
    limits_fit(bound_at(piece.base + piece.length));
  }
  int j = kClasses - 1;
  while (j > 0 && !fits[j]) --j;
  p.safe_cap = 1 << std::min(j, 30);
  p.hits = total;
  for (int k = 0; k < kClasses; ++k) p.hits_under[k] = hits_under(k);
  return p;
}

namespace {

// Chain steps grow with the occurrences a window follows: on repeats whose few windows have
// thousands of copies, a limit that keeps the hits low can still leave the chains long. The
// limit is thus also kept to what gives every position at most the hits of an average one.
int advice_from(const Prediction& p, size_t seeds) {
  const long long per_position = kMaxHitsPerPosition / (kTargetShare * static_cast<long long>(seeds));
  return static_cast<int>(std::max(1LL, std::min<long long>(p.safe_cap, per_position)));
}

// True when no scan of the index can trigger the limit: a text position makes at most the sum
// over the seeds of their longest run in hits, and the positions scanned before a checkpoint
// are no more than its number in the text's whole numbering, against which the bound grows by
// kMaxHitsPerPosition per position.
bool hits_stay_low(const std::vector<const OccurrenceProfile*>& profiles) {
  long long most = 0;
  for (const OccurrenceProfile* p : profiles) most += p->longest;
  return kTriggerShare * most <= kMaxHitsPerPosition;
}

}  // namespace

Limit limit_occurrences(std::vector<scan_core::SeedIndex>& seeds, feature* f, scan_core::Variant v,
                        const std::vector<TextPiece>& pieces, int tandem) {
  Limit limit;
  // What the index holds, read once: each seed's runs by length, as its build laid them out.
  std::vector<const OccurrenceProfile*> profiles;
  for (size_t si = 0; si < seeds.size(); ++si) profiles.push_back(&occurrence_profile(static_cast<int>(si), f));
  int cap = static_cast<int>(gp_max_key_occurrences);
  if (cap <= 0) {
    if (hits_stay_low(profiles)) {
      limit.advice_later = [&seeds, f, v, pieces, tandem] {
        return advice_from(predict(seeds, f, v, pieces, tandem), seeds.size());
      };
      return limit;
    }
    const Prediction p = predict(seeds, f, v, pieces, tandem);
    limit.advice = advice_from(p, seeds.size());
    if (!p.exceeds) return limit;
    cap = limit.advice;
  }
  CappedKeys cut;
  for (size_t si = 0; si < seeds.size(); ++si) {
    const CappedKeys c = profiles[si]->beyond(cap);
    // The index is walked only for the seeds whose runs the cap shortens.
    if (c.keys > 0) cap_key_occurrences(seeds[si].positions, static_cast<int>(si), cap, f);
    cut.keys += c.keys;
    cut.occurrences += c.occurrences;
  }
  limit.advice = std::max(1, cap / 16);
  if (cut.keys == 0) return limit;
  limit.cap = cap;
  LimitRecord& r = limit_record();
  std::lock_guard<std::mutex> lock(r.lock);
  ++r.scans;
  r.keys += cut.keys;
  r.occurrences += cut.occurrences;
  r.smallest_cap = r.smallest_cap == 0 ? cap : std::min(r.smallest_cap, cap);
  r.largest_cap = std::max(r.largest_cap, cap);
  return limit;
}

void check(long scanned, long long work, const Limit& limit) {
  if (work <= bound_at(scanned)) return;
  char text[400];
  if (limit.cap == 0)
    std::snprintf(text, sizeof text,
                  "the sequences are too repetitive for the current seed(s) : more than 1000 seed hits and chain "
                  "steps per scanned position, please limit the occurrences followed per seed key "
                  "(--max-occurrences %d)",
                  limit.advised());
  else
    std::snprintf(text, sizeof text,
                  "the sequences are too repetitive for the current seed(s) : more than 1000 seed hits and chain "
                  "steps per scanned position with %d occurrences followed per seed key, please use a smaller "
                  "limit (--max-occurrences %d)",
                  limit.cap, limit.advised());
  error_exit(text);
}

}  // namespace work_bound

void report_occurrence_limit() {
  LimitRecord& r = limit_record();
  std::lock_guard<std::mutex> lock(r.lock);
  if (r.scans == 0) return;
  char limit[64];
  if (r.smallest_cap == r.largest_cap)
    std::snprintf(limit, sizeof limit, "%d", r.smallest_cap);
  else
    std::snprintf(limit, sizeof limit, "%d to %d", r.smallest_cap, r.largest_cap);
  char text[600];
  std::snprintf(text, sizeof text,
                "repetitive sequences : %lld over-represented seed keys were followed to their first %s occurrences "
                "only (%lld occurrences skipped) ; a larger limit such as --max-occurrences %lld finds more repeat "
                "copies and takes longer",
                r.keys, limit, r.occurrences, 2LL * r.largest_cap);
  warning(text);
}

}  // namespace vesk
