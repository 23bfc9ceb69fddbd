#include "seed/key_index.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "run/config.hpp"
#include "run/large_pages.hpp"
#include "run/messages.hpp"
#include "seed/key_hash.hpp"
#include "seed/motifs.hpp"
#include "seed/window_keys.hpp"
#include "sequence/codes.hpp"

namespace vesk {

int key_index_detail::layout = 0;
int key_index_detail::range_build_length = 1 << 24;
int key_index_detail::parts_from_weight = 19;
bool key_index_detail::wide_lists = false;

int seed_window_key(const unsigned char* window, int seed) {
  const char* pattern = gp_motif[seed];
  const int span = gv_seed_span[seed];
  uint32_t key = 0;
  for (int j = 0; j < span; ++j) {
    const unsigned char letter = window[j];
    if (gv_code_masked[letter]) return -1;
    if (pattern[j] == '#')
      key = key * 4 + gv_code_base[letter];
    else if (pattern[j] == '@')
      key = key * 2 + (gv_code_base[letter] % 2);
  }
  const int32_t signed_key = static_cast<int32_t>(key);
  return signed_key < 0 ? -1 : signed_key;
}

SeedLayout make_seed_layout(int seed) {
  SeedLayout s;
  s.span = gv_seed_span[seed];
  const char* pattern = gp_motif[seed];
  for (int j = 0; j < s.span; ++j) {
    if (pattern[j] == '#' || pattern[j] == '@') {
      s.offset.push_back(j);
      s.shift.push_back(pattern[j] == '#' ? 2 : 1);
      s.value_mask.push_back(pattern[j] == '#' ? 3 : 1);
    }
  }
  int bits = 0;
  for (const uint8_t b : s.shift) bits += b;
  if (s.span > 32 || bits > 32) return s;
  // Blocks from the last weighted position back: letter j of a window is at bit 2 * (31 - j),
  // so a block starts at its last letter.
  int to = 0;
  for (size_t i = s.offset.size(); i-- > 0;) {
    const int j = s.offset[i];
    KeyBlock* last = s.blocks.empty() ? nullptr : &s.blocks.back();
    // A '#' just before the '#' block after it widens that block.
    if (s.shift[i] == 2 && last && last->mask != 1 && s.offset[i + 1] == j + 1)
      last->mask = (last->mask << 2) | 3;
    else
      s.blocks.push_back({static_cast<uint8_t>(2 * (31 - j)), static_cast<uint8_t>(to), s.value_mask[i]});
    to += s.shift[i];
  }
  return s;
}

namespace {

// Bytes of a list entry over a chunk of `length` letters: three cover window ends below 2^24 - 1.
int entry_bytes(long long length) { return length < 0xffffff && !key_index_detail::wide_lists ? 3 : 4; }

int* alloc_filled(size_t n, int value, const char* item) {
  int* a = new (std::nothrow) int[n];
  if (!a) allocation_error(item, "CreateKeyList()");
  std::fill(a, a + n, value);
  return a;
}

// Keys of every window built from a single letter (weight >= 12) or from two letters only
// (weight >= 16): such low-complexity windows would flood the scan with hits, so they are never
// indexed. The distinct keys of a letter pair are enumerated directly: at each weighted position
// the key bits take one of at most two values, so the product of those value sets is the key set.
template <class Mark>
void for_each_excluded_key(const SeedLayout& s, int weight, Mark&& mark) {
  if (weight < 12) return;
  const int m = static_cast<int>(s.offset.size());
  auto mark_pair = [&](unsigned a, unsigned b) {
    std::vector<uint32_t> keys{0};
    for (int i = 0; i < m; ++i) {
      const uint32_t va = a & s.value_mask[i], vb = b & s.value_mask[i];
      std::vector<uint32_t> next;
      next.reserve(keys.size() * 2);
      for (uint32_t k : keys) {
        next.push_back((k << s.shift[i]) | va);
        if (vb != va) next.push_back((k << s.shift[i]) | vb);
      }
      keys.swap(next);
    }
    for (uint32_t k : keys)
      if (static_cast<int32_t>(k) >= 0) mark(k);
  };
  for (unsigned a = 0; a < 4; ++a) mark_pair(a, a);
  if (weight < 16) return;
  for (unsigned a = 0; a < 4; ++a)
    for (unsigned b = a + 1; b < 4; ++b) mark_pair(a, b);
}

// Marks the excluded keys with -2 in a table of every key.
void mark_excluded_keys(int* first, const SeedLayout& s, int weight) {
  for_each_excluded_key(s, weight, [first](uint32_t k) { first[k] = -2; });
}

// Class of a key count: 0 for counts 0 and 1, else the number of significant bits minus 1.
int count_class(int count) {
  int c = 0;
  while (count > 1) {
    count >>= 1;
    ++c;
  }
  return c;
}

// Count class from which -t removes keys, given the histogram of the classes of all 2^weight
// keys (n of them): whole classes from the top down, as long as fewer than gp_trim * sqrt(n) keys
// go in all. 31 when none goes.
int trim_cut(const int64_t (&histogram)[32], size_t n) {
  const double nd = static_cast<double>(n);
  const double bound = nd * (1.0 - (gp_trim + 1e-32) / std::sqrt(nd));
  int64_t sum = 0;
  for (int c = 0; c < 32; ++c) {
    sum += histogram[c];
    if (static_cast<double>(sum) > bound) return c;
  }
  return 31;
}

// Clears the per-key arrays of a slot for a new chunk: in full after a dense chunk, otherwise
// only the keys the previous chunk used, walked in increasing order when there are many.
void clear_slot(int seed, size_t n, const SeedLayout& s, int weight, feature* f) {
  const int prev = f->keycode_first_list_count[seed];
  int* recorded = f->keycode_first_list_pos[seed];
  int* first = f->keycode_first[seed];
  int* bucket = f->keycode_bucket[seed];
  int* count = f->keycode_count[seed];
  if (prev == kKeyListSize) {
    // The cursors and counts of a dense build are already given back.
    if (bucket) std::fill(bucket, bucket + n, 0);
    if (count) std::fill(count, count + n, 0);
    // A dense build overwrote every entry, the excluded ones included, with an offset.
    std::fill(first, first + n + 1, -1);
    mark_excluded_keys(first, s, weight);
    return;
  }
  if (prev >= 256) std::sort(recorded, recorded + prev);
  for (int r = 0; r < prev; ++r) {
    const int k = recorded[r];
    bucket[k] = 0;
    count[k] = 0;
    if (first[k] != -2) first[k] = -1;
  }
}

// Calls on_key(p, key) for every window start p in [from, to), in increasing order, whose window
// holds no masked letter and has a key (not negative). Keys are computed a few windows ahead, and
// ahead(key) is called then, so that what on_key reads has arrived when its window comes.
template <class Ahead, class OnKey>
void walk_window_keys(const unsigned char* query, int length, const SeedLayout& layout, int from, int to,
                      Ahead&& ahead, OnKey&& on_key) {
  constexpr int kAhead = 8;
  int ring[kAhead];
  MaskTracker masks(query, length, from);
  LetterWord letters(query, length, from);
  const bool by_word = !layout.blocks.empty();
  const int last = std::min(length - layout.span, to - 1);  // last window start
  // Called for the starts from `from` on, each in turn.
  auto key_at = [&](int p) {
    const uint64_t word = letters.advance();
    if (p > last || !masks.window_clear(p, layout.span)) return -1;
    const int k = by_word ? word_key(layout, word) : layout_key(layout, query + p);
    if (k >= 0) ahead(k);
    return k;
  };
  for (int i = 0; i < kAhead; ++i) ring[i] = key_at(from + i);
  for (int p = from; p <= last; ++p) {
    const int i = (p - from) % kAhead;
    const int k = ring[i];
    ring[i] = key_at(p + kAhead);
    if (k >= 0) on_key(p, k);
  }
}

template <class Ahead, class OnKey>
void walk_window_keys(const unsigned char* query, int length, const SeedLayout& layout, Ahead&& ahead,
                      OnKey&& on_key) {
  walk_window_keys(query, length, layout, 0, length, ahead, on_key);
}

// Runs body(t) for t in [0, threads), body(0) on this thread and the others on threads of their
// own; a thread that cannot start has its share run here afterwards.
template <class Body>
void on_threads(int threads, Body&& body) {
  std::vector<std::thread> helpers;
  int started = 1;
  for (; started < threads; ++started) {
    try {
      helpers.emplace_back([&body, started] { body(started); });
    } catch (const std::system_error&) {
      break;
    }
  }
  body(0);
  for (std::thread& t : helpers) t.join();
  for (int t = started; t < threads; ++t) body(t);
}

// Counts the runs of a build by length, as lay_out places them: short runs in a table, the few
// long ones listed.
class RunLengths {
 public:
  void add(int length) {
    if (length < kShort) ++short_[static_cast<size_t>(length)];
    else long_.push_back(length);
  }
  // `keys` runs of a length below kShort.
  void add(int length, long long keys) { short_[static_cast<size_t>(length)] += keys; }
  static constexpr int kShort = 1024;
  void write(OccurrenceProfile& p) {
    p.runs.clear();
    for (int n = 1; n < kShort; ++n)
      if (short_[static_cast<size_t>(n)]) p.runs.emplace_back(n, short_[static_cast<size_t>(n)]);
    std::sort(long_.begin(), long_.end());
    for (size_t i = 0; i < long_.size();) {
      size_t j = i;
      while (j < long_.size() && long_[j] == long_[i]) ++j;
      p.runs.emplace_back(long_[i], static_cast<long long>(j - i));
      i = j;
    }
    p.longest = p.runs.empty() ? 0 : p.runs.back().first;
  }

 private:
  std::vector<long long> short_ = std::vector<long long>(kShort, 0);
  std::vector<int> long_;
};

// The two key stores of a build. Each keeps, per key of the chunk, its number of windows and
// where its run goes, and answers the steps of the build the same way:
//   count(k)        a window of key k: counted (1) unless the key is excluded (0);
//   for_each_used   (handle, count) of every key counted, for -t;
//   trim(handle)    a key removed by -t: it gets no run;
//   entries(kept)   entries of the lists, separators included;
//   lay_out(out, r) each run's place, and the separators; every run's length into r;
//   fill(k, end)    the window end into the run of k, when k has one;
//   finish()        the runs as the reading rule and key_run read them.
// dense() tells the -t histogram to count the keys the chunk lacks in class 0.

// Tables of every key (keycode_first, keycode_bucket, keycode_count), cleared from the previous
// chunk; the keys are recorded in order of first appearance while fewer than kKeyListSize are.
class TableStore {
 public:
  TableStore(int seed, const SeedLayout& s, int weight, feature* f) : seed_(seed), n_(size_t{1} << weight), f_(f) {
    if (f->keycode_hash[seed]) f->keycode_hash[seed]->active = false;
    if (f->keycode_first[seed]) {
      clear_slot(seed, n_, s, weight, f);
    } else {
      int* first = static_cast<int*>(allocate_large_pages((n_ + 1) * sizeof(int)));
      if (!first) allocation_error("feature->keycode_first[seed]", "CreateKeyList()");
      std::fill(first, first + n_ + 1, -1);
      f->keycode_first[seed] = first;
      mark_excluded_keys(f->keycode_first[seed], s, weight);
    }
    // Given back after a dense build (finish), they come back zeroed.
    if (!f->keycode_bucket[seed]) f->keycode_bucket[seed] = alloc_filled(n_, 0, "feature->keycode_bucket[seed]");
    if (!f->keycode_count[seed]) f->keycode_count[seed] = alloc_filled(n_, 0, "feature->keycode_count[seed]");
    if (!f->keycode_first_list_pos[seed]) {
      f->keycode_first_list_pos[seed] = new (std::nothrow) int[kKeyListSize];
      if (!f->keycode_first_list_pos[seed]) allocation_error("feature->keycode_first_list_pos[i]", "AllocInitFeature()");
    }
    first_ = f->keycode_first[seed];
    bucket_ = f->keycode_bucket[seed];
    count_ = f->keycode_count[seed];
    recorded_ = f->keycode_first_list_pos[seed];
  }

  void before_count(int k) const { __builtin_prefetch(count_ + k, 1); }
  // A key's entry is 0 ("seen") from its first window until the runs are laid out.
  int count(int k) {
    if (first_[k] == -2) return 0;
    if (first_[k] == -1) {
      first_[k] = 0;
      if (nrec_ < kKeyListSize) recorded_[nrec_++] = k;
    }
    ++count_[k];
    return 1;
  }
  bool dense() const { return nrec_ == kKeyListSize; }
  template <class OnKey>
  void for_each_used(OnKey&& on_key) const {
    if (dense()) {
      for (size_t k = 0; k < n_; ++k)
        if (first_[k] >= 0) on_key(k, count_[k]);
    } else {
      for (int r = 0; r < nrec_; ++r) on_key(static_cast<size_t>(recorded_[r]), count_[recorded_[r]]);
    }
  }
  void trim(size_t k) { first_[k] = -1; }
  size_t entries(long long kept) const {
    return static_cast<size_t>(kept) + (dense() ? 1 : static_cast<size_t>(nrec_));
  }
  // Sparse: the recorded keys' runs in recording order, each followed by a -1 (only the -1 for a
  // trimmed key). Dense: every key's run in key order, one -1 after the last. bucket holds, plus
  // one, where the key's next window end goes.
  void lay_out(PositionList& out, RunLengths& runs) {
    f_->keycode_first_list_count[seed_] = nrec_;
    int j = 0;
    auto place = [&](size_t k) {
      const bool keep = first_[k] >= 0;
      first_[k] = j;
      if (keep) {
        runs.add(count_[k]);
        bucket_[k] = j + 1;
        j += count_[k];
      }
    };
    if (!dense()) {
      for (int r = 0; r < nrec_; ++r) {
        place(static_cast<size_t>(recorded_[r]));
        out.put(static_cast<size_t>(j++), -1);
      }
      return;
    }
    for (size_t k = 0; k < n_; ++k) place(k);
    out.put(static_cast<size_t>(j), -1);
    first_[n_] = j + 1;
  }
  void before_fill(int k) const { __builtin_prefetch(bucket_ + k, 1); }
  void fill(int k, int end, PositionList& out) { fill_from(bucket_, k, end, out); }
  // The window end into the run of k through `cursor` (plus one where the key's next end goes).
  static void fill_from(int* cursor, int k, int end, PositionList& out) {
    const int c = cursor[k];
    if (c > 0) {
      out.put(static_cast<size_t>(c - 1), end);
      cursor[k] = c + 1;
    }
  }

  // Adds the counts of later ranges of the chunk (`more`, one table of every key each) to those
  // of the first, their keys seen, the excluded ones left out (set to 0). Only for an index
  // already dense, whose recorded keys are complete. Returns the windows added.
  long long add_counts(std::vector<std::vector<int>>& more) {
    long long added = 0;
    for (std::vector<int>& c : more)
      for (size_t k = 0; k < n_; ++k) {
        if (!c[k]) continue;
        if (first_[k] == -2) {
          c[k] = 0;
          continue;
        }
        if (first_[k] == -1) first_[k] = 0;
        count_[k] += c[k];
        added += c[k];
      }
    return added;
  }
  // After lay_out: the counts of the later ranges become their write cursors, so that each key's
  // run takes the windows of the first range, then those of the second, and so on.
  void range_cursors(std::vector<std::vector<int>>& more) const {
    for (size_t k = 0; k < n_; ++k) {
      int later = 0;
      for (const std::vector<int>& c : more) later += c[k];
      int next = bucket_[k] == 0 ? 0 : bucket_[k] + count_[k] - later;
      for (std::vector<int>& c : more) {
        const int here = c[k];
        c[k] = next;
        if (next > 0) next += here;
      }
    }
  }
  void finish() {
    if (!dense()) return;
    // Only the build reads the write cursors, and a dense index reads no count: both tables
    // (2^weight ints each) are given back while the scan runs. The next build would clear them
    // in full anyway, so a chunk large enough for a dense index pays nothing for it; a sparse
    // one keeps them, to clear only the keys it used.
    delete[] bucket_;
    delete[] count_;
    f_->keycode_bucket[seed_] = f_->keycode_count[seed_] = nullptr;
  }

 private:
  int seed_;
  size_t n_;
  feature* f_;
  int* first_;
  int* bucket_;
  int* count_;
  int* recorded_;
  int nrec_ = 0;
};

// A map of the chunk's keys (KeyHash), for heavy seeds whose tables would dwarf the chunk: the
// same runs as the tables give, each followed by a -1 as in the sparse layout, in the order of
// the map's entries. An excluded key is entered once with a count of -1; a trimmed key keeps its
// count with begin -2; begin then serves as the write cursor of the fill and is moved back to
// the run start after it.
class MapStore {
 public:
  MapStore(int seed, const SeedLayout& s, int weight, size_t windows, feature* f) {
    KeyHash*& map = f->keycode_hash[seed];
    if (!map) {
      map = new (std::nothrow) KeyHash;
      if (!map) allocation_error("feature->keycode_hash[seed]", "CreateKeyList()");
    }
    map_ = map;
    if (map->excluded_for != gp_motif[seed]) {
      map->excluded.clear();
      for_each_excluded_key(s, weight, [map](uint32_t k) { map->excluded.push_back(k); });
      std::sort(map->excluded.begin(), map->excluded.end());
      map->excluded_for = gp_motif[seed];
    }
    map->clear(std::min(windows, size_t{1} << weight));
  }

  void before_count(int) const {}
  int count(int k) {
    bool added = false;
    const size_t e = map_->insert(static_cast<uint32_t>(k), added);
    if (added) {
      if (std::binary_search(map_->excluded.begin(), map_->excluded.end(), static_cast<uint32_t>(k))) {
        map_->count(e) = -1;
        return 0;
      }
      ++distinct_;
    }
    if (map_->count(e) < 0) return 0;
    ++map_->count(e);
    return 1;
  }
  bool dense() const { return distinct_ >= static_cast<size_t>(kKeyListSize); }
  template <class OnKey>
  void for_each_used(OnKey&& on_key) const {
    for (size_t e = 0; e < map_->capacity(); ++e)
      if (map_->key_at(e) != KeyHash::kEmpty && map_->count(e) > 0) on_key(e, map_->count(e));
  }
  void trim(size_t e) { map_->begin(e) = -2; }
  bool has_run(size_t e) const {
    return map_->key_at(e) != KeyHash::kEmpty && map_->count(e) > 0 && map_->begin(e) != -2;
  }
  size_t entries(long long kept) const {
    size_t runs = 0;
    for (size_t e = 0; e < map_->capacity(); ++e) runs += has_run(e);
    return static_cast<size_t>(kept) + runs;
  }
  void lay_out(PositionList& out, RunLengths& runs) {
    int j = 0;
    for (size_t e = 0; e < map_->capacity(); ++e) {
      if (map_->key_at(e) == KeyHash::kEmpty) continue;
      if (!has_run(e)) {
        map_->begin(e) = -1;
        continue;
      }
      runs.add(map_->count(e));
      map_->begin(e) = j;
      j += map_->count(e);
      out.put(static_cast<size_t>(j++), -1);
    }
  }
  void before_fill(int k) const { __builtin_prefetch(map_->slot_address(static_cast<uint32_t>(k))); }
  void fill(int k, int end, PositionList& out) {
    int& cursor = map_->begin(static_cast<size_t>(map_->find(static_cast<uint32_t>(k))));
    if (cursor >= 0) out.put(static_cast<size_t>(cursor++), end);
  }
  void finish() {
    for (size_t e = 0; e < map_->capacity(); ++e)
      if (map_->key_at(e) != KeyHash::kEmpty && map_->begin(e) >= 0) map_->begin(e) -= map_->count(e);
    map_->active = true;
  }

 private:
  KeyHash* map_;
  size_t distinct_ = 0;
};

// Records the run lengths of the build of seed `seed` as its occurrence profile.
void write_profile(RunLengths& runs, int seed, feature* f) {
  OccurrenceProfile*& profile = f->keycode_profile[seed];
  if (!profile) {
    profile = new (std::nothrow) OccurrenceProfile;
    if (!profile) allocation_error("feature->keycode_profile[seed]", "CreateKeyList()");
  }
  runs.write(*profile);
}

// Removes the most over-represented keys (-t): whole count classes from the top down. Returns
// the occurrences removed; `keys` counts the keys removed.
template <class Store>
long long trim_keys(Store& store, size_t n, long long& keys) {
  int64_t histogram[32] = {};
  size_t used = 0;
  store.for_each_used([&](size_t, int count) {
    ++histogram[count_class(count)];
    ++used;
  });
  // A dense index is judged over every key, those without a window in class 0.
  if (store.dense()) histogram[0] += static_cast<int64_t>(n - used);
  const int cut = trim_cut(histogram, n);
  if (cut >= 31) return 0;
  const int64_t limit = int64_t{1} << (cut + 1);
  long long removed = 0;
  store.for_each_used([&](size_t handle, int count) {
    if (count < limit) return;
    store.trim(handle);
    removed += count;
    ++keys;
  });
  return removed;
}

// Trims the counted keys (-t), then lays the runs out in lists of the right size and records
// the build's occurrence profile.
template <class Store>
PositionList lay_out_runs(Store& store, long long kept, int length, int seed, int weight, feature* f,
                          long long& keys_removed) {
  if (gp_trim >= 0) kept -= trim_keys(store, size_t{1} << weight, keys_removed);
  PositionList out = PositionList::allocate(store.entries(kept), length);
  RunLengths runs;
  store.lay_out(out, runs);
  write_profile(runs, seed, f);
  return out;
}

// The build of one seed's index over either store: count each key's windows, trim (-t), lay the
// runs out, and fill them with the window ends in increasing order.
template <class Store>
PositionList build_index(const unsigned char* query, int length, int seed, const SeedLayout& layout, int weight,
                         Store& store, feature* f, long long& keys_removed) {
  long long kept = 0;
  walk_window_keys(
      query, length, layout, [&store](int k) { store.before_count(k); },
      [&](int, int k) { kept += store.count(k); });
  PositionList out = lay_out_runs(store, kept, length, seed, weight, f, keys_removed);
  walk_window_keys(
      query, length, layout, [&store](int k) { store.before_fill(k); },
      [&](int p, int k) { store.fill(k, p + layout.span, out); });
  store.finish();
  return out;
}

// The same build over tables of every key on `ranges` threads, each walking one range of window
// starts: the first counts into the tables, the others into counts of their own, added once all
// are done, and each range then fills its windows from cursors of its own. The index is that of
// one thread. When the first range alone does not make the index dense, the later ranges are
// counted into the tables afterwards, in order, so that keys are recorded as they first appear.
PositionList build_tables_in_ranges(const unsigned char* query, int length, int seed, const SeedLayout& layout,
                                    int weight, TableStore& store, feature* f, long long& keys_removed, int ranges) {
  std::vector<int> from(static_cast<size_t>(ranges) + 1);
  for (int t = 0; t <= ranges; ++t)
    from[static_cast<size_t>(t)] = static_cast<int>(static_cast<long long>(length) * t / ranges);
  std::vector<std::vector<int>> more;
  try {
    more.assign(static_cast<size_t>(ranges - 1), std::vector<int>(size_t{1} << weight, 0));
  } catch (const std::bad_alloc&) {
    allocation_error("feature->keycode_count[seed]", "CreateKeyList()");
  }
  auto range_counts = [&](int t) { return more[static_cast<size_t>(t - 1)].data(); };
  long long kept = 0;
  auto count_into_tables = [&](int begin, int end) {
    walk_window_keys(
        query, length, layout, begin, end, [&store](int k) { store.before_count(k); },
        [&](int, int k) { kept += store.count(k); });
  };
  on_threads(ranges, [&](int t) {
    if (t == 0) return count_into_tables(0, from[1]);
    int* const c = range_counts(t);
    walk_window_keys(
        query, length, layout, from[static_cast<size_t>(t)], from[static_cast<size_t>(t) + 1],
        [c](int k) { __builtin_prefetch(c + k, 1); }, [c](int, int k) { ++c[k]; });
  });
  const bool split = store.dense();
  if (split) kept += store.add_counts(more);
  else count_into_tables(from[1], length);
  PositionList out = lay_out_runs(store, kept, length, seed, weight, f, keys_removed);
  if (split) store.range_cursors(more);
  on_threads(split ? ranges : 1, [&](int t) {
    if (t == 0) {
      walk_window_keys(
          query, length, layout, 0, split ? from[1] : length, [&store](int k) { store.before_fill(k); },
          [&](int p, int k) { store.fill(k, p + layout.span, out); });
      return;
    }
    int* const c = range_counts(t);
    walk_window_keys(
        query, length, layout, from[static_cast<size_t>(t)], from[static_cast<size_t>(t) + 1],
        [c](int k) { __builtin_prefetch(c + k, 1); },
        [&out, &layout, c](int p, int k) { TableStore::fill_from(c, k, p + layout.span, out); });
  });
  store.finish();
  return out;
}

// The dense layout of TableStore built by parts, for keys too many for the cache to hold their
// tables: a stable counting sort first groups the windows by the high bits of their key (window
// order kept within a part), then each part's keys are counted, laid out and filled through a
// table of their low bits that stays in the cache. Only keycode_first is written, every entry of
// it, so nothing is cleared before and the write cursors and counts of every key are never
// needed. False, and nothing built, when the chunk holds too few distinct keys for a dense
// index: the caller then builds the sparse one.
class PartsBuild {
 public:
  PartsBuild(const unsigned char* query, int length, const SeedLayout& layout, int weight)
      : low_bits_(weight - weight / 2), n_(size_t{1} << weight), span_(layout.span) {
    const size_t parts = size_t{1} << (weight - low_bits_);
    const int windows = std::max(0, length - layout.span + 1);
    try {
      part_start_.assign(parts + 1, 0);
    } catch (const std::bad_alloc&) {
      allocation_error("feature->keycode_count[seed]", "CreateKeyList()");
    }
    auto count_in_part = [this](uint32_t k) { ++part_start_[(static_cast<size_t>(k) >> low_bits_) + 1]; };
    std::vector<uint32_t> next;
    const uint32_t low_mask = (uint32_t{1} << low_bits_) - 1;
    auto place = [&](int p, int32_t k) {
      const uint32_t at = next[static_cast<size_t>(k) >> low_bits_]++;
      position_[at] = static_cast<uint32_t>(p);
      low_[at] = static_cast<uint16_t>(static_cast<uint32_t>(k) & low_mask);
    };
    auto sorted_by_part = [&](size_t keyed) {
      for (size_t b = 0; b < parts; ++b) part_start_[b + 1] += part_start_[b];
      position_.reset(new (std::nothrow) uint32_t[keyed]);
      low_.reset(new (std::nothrow) uint16_t[keyed]);
      if (!position_ || !low_) allocation_error("feature->keycode_bucket[seed]", "CreateKeyList()");
      next.assign(part_start_.begin(), part_start_.end() - 1);
    };
    size_t keyed = 0;
    if (static_cast<size_t>(windows) > n_) {
      // More windows than keys: the keys are computed twice rather than kept, as four bytes a
      // window would then outweigh the tables of every key that the build does without.
      walk_window_keys(query, length, layout, [](int) {}, [&](int, int k) {
        count_in_part(static_cast<uint32_t>(k));
        ++keyed;
      });
      sorted_by_part(keyed);
      walk_window_keys(query, length, layout, [](int) {}, place);
    } else {
      // The key of each window start, -1 for none: every entry written once, as the walk goes.
      std::unique_ptr<int32_t[]> key_at(new (std::nothrow) int32_t[static_cast<size_t>(windows)]);
      if (!key_at) allocation_error("feature->keycode_count[seed]", "CreateKeyList()");
      int unset = 0;
      walk_window_keys(query, length, layout, [](int) {}, [&](int p, int k) {
        std::fill(key_at.get() + unset, key_at.get() + p, -1);
        key_at[static_cast<size_t>(p)] = k;
        unset = p + 1;
        count_in_part(static_cast<uint32_t>(k));
        ++keyed;
      });
      std::fill(key_at.get() + unset, key_at.get() + windows, -1);
      sorted_by_part(keyed);
      for (int p = 0; p < windows; ++p)
        if (key_at[static_cast<size_t>(p)] >= 0) place(p, key_at[static_cast<size_t>(p)]);
    }
    for_each_excluded_key(layout, weight, [this](uint32_t k) { excluded_.push_back(k); });
    std::sort(excluded_.begin(), excluded_.end());
    count_.resize(size_t{1} << low_bits_);
  }

  bool build(int length, int seed, feature* f, long long& keys_removed, PositionList& out) {
    // The number of keys of each run length, those from RunLengths::kShort on listed. Four
    // tables in turn, so that keys of the same length (most hold no window, or one) do not
    // wait on each other's count.
    constexpr int kShort = RunLengths::kShort;
    constexpr size_t kRow = kShort + 1;  // lengths below kShort, then the listed ones
    std::vector<long long> by_length(4 * kRow, 0);
    std::vector<int> long_runs;
    for_each_part([&](size_t) {
      for (size_t k = 0; k < count_.size(); ++k) {
        const int c = count_[k];
        if (c >= kShort) long_runs.push_back(c);
        ++by_length[(k & 3) * kRow + static_cast<size_t>(std::min(c, kShort))];
      }
    });
    int64_t histogram[32] = {}, occurrences[32] = {};  // of the keys the chunk holds, by class
    for (size_t c = 1; c < kShort; ++c) {
      const long long keys = by_length[c] + by_length[kRow + c] + by_length[2 * kRow + c] + by_length[3 * kRow + c];
      by_length[c] = keys;
      histogram[count_class(static_cast<int>(c))] += keys;
      occurrences[count_class(static_cast<int>(c))] += keys * static_cast<long long>(c);
    }
    for (const int c : long_runs) {
      ++histogram[count_class(c)];
      occurrences[count_class(c)] += c;
    }
    long long kept = 0;
    size_t used = 0;
    for (int c = 0; c < 32; ++c) {
      used += static_cast<size_t>(histogram[c]);
      kept += occurrences[c];
    }
    if (used < static_cast<size_t>(kKeyListSize)) return false;
    int64_t limit = INT64_MAX;  // keys of at least this many windows are trimmed (-t)
    if (gp_trim >= 0) {
      int64_t judged[32];
      std::copy(histogram, histogram + 32, judged);
      judged[0] += static_cast<int64_t>(n_ - used);
      const int cut = trim_cut(judged, n_);
      if (cut < 31) {
        limit = int64_t{1} << (cut + 1);
        for (int c = cut + 1; c < 32; ++c) {
          kept -= occurrences[c];
          keys_removed += histogram[c];
        }
      }
    }
    RunLengths runs;
    for (int c = 1; c < kShort && c < limit; ++c) runs.add(c, by_length[static_cast<size_t>(c)]);
    for (const int c : long_runs)
      if (c < limit) runs.add(c);
    write_profile(runs, seed, f);
    int* first = dense_tables(seed, f);
    out = PositionList::allocate(static_cast<size_t>(kept) + 1, length);
    int j = 0;
    // Each part's counts become the write cursors of its keys (-1 for a key without a run).
    for_each_part([&](size_t b) {
      const size_t base = b << low_bits_;
      for (size_t k = 0; k < count_.size(); ++k) {
        first[base + k] = j;
        const int c = count_[k];
        const bool keep = c != 0 && c < limit;
        count_[k] = keep ? j : -1;
        j += keep ? c : 0;
      }
      for (uint32_t i = part_start_[b]; i < part_start_[b + 1]; ++i) {
        int& cursor = count_[low_[i]];
        if (cursor >= 0) out.put(static_cast<size_t>(cursor++), static_cast<int>(position_[i]) + span_);
      }
    });
    out.put(static_cast<size_t>(j), -1);
    first[n_] = j + 1;
    return true;
  }

 private:
  // Calls body(b) for each part in increasing order with count_ holding the windows of each
  // of its keys, the excluded keys at 0.
  template <class Body>
  void for_each_part(Body&& body) {
    size_t ex = 0;
    for (size_t b = 0; b + 1 < part_start_.size(); ++b) {
      std::fill(count_.begin(), count_.end(), 0);
      for (uint32_t i = part_start_[b]; i < part_start_[b + 1]; ++i) ++count_[low_[i]];
      const size_t base = b << low_bits_, end = base + count_.size();
      for (; ex < excluded_.size() && excluded_[ex] < end; ++ex) count_[excluded_[ex] - base] = 0;
      body(b);
    }
  }

  // The feature's tables of seed `seed` as a dense build leaves them: keycode_first alone
  // (every entry about to be written), the write cursors and counts given back.
  int* dense_tables(int seed, feature* f) const {
    if (f->keycode_hash[seed]) f->keycode_hash[seed]->active = false;
    int*& first = f->keycode_first[seed];
    if (!first) {
      first = static_cast<int*>(allocate_large_pages((n_ + 1) * sizeof(int)));
      if (!first) allocation_error("feature->keycode_first[seed]", "CreateKeyList()");
    }
    delete[] f->keycode_bucket[seed];
    delete[] f->keycode_count[seed];
    f->keycode_bucket[seed] = f->keycode_count[seed] = nullptr;
    f->keycode_first_list_count[seed] = kKeyListSize;
    return first;
  }

  int low_bits_;
  size_t n_;
  int span_;
  std::vector<uint32_t> part_start_;  // first window of each part, and the end of the last
  std::unique_ptr<uint32_t[]> position_;  // window starts, by part
  std::unique_ptr<uint16_t[]> low_;       // the low bits of their keys
  std::vector<uint32_t> excluded_;     // excluded keys, increasing (repeats possible)
  std::vector<int> count_;             // of one part's keys
};

// The index of one seed; the keys -t removes are counted in keys_removed, which belongs to the
// caller's thread.
PositionList build_seed(const unsigned char* query, int length, int seed, feature* f, long long& keys_removed,
                        int ranges = 1) {
  const int weight = gv_seed_weight[seed];
  const int span = gv_seed_span[seed];
  const SeedLayout layout = make_seed_layout(seed);
  if (key_table_size(weight, span, length).map) {
    const size_t windows = length >= span ? static_cast<size_t>(length - span + 1) : 0;
    MapStore store(seed, layout, weight, windows, f);
    return build_index(query, length, seed, layout, weight, store, f, keys_removed);
  }
  // Ranges of a long chunk, each with counts of every key of its own (at most a letter's worth).
  const long long counts = 4LL << weight;
  ranges = static_cast<int>(std::min<long long>(ranges, 1 + length / counts));
  const bool in_ranges = ranges > 1 && length >= key_index_detail::range_build_length;
  if (!in_ranges && weight >= key_index_detail::parts_from_weight && weight <= 30) {
    PositionList out;
    if (PartsBuild(query, length, layout, weight).build(length, seed, f, keys_removed, out)) return out;
  }
  TableStore store(seed, layout, weight, f);
  if (in_ranges) return build_tables_in_ranges(query, length, seed, layout, weight, store, f, keys_removed, ranges);
  return build_index(query, length, seed, layout, weight, store, f, keys_removed);
}

}  // namespace

PositionList CreateKeyList(const unsigned char* query, int length, int seed, feature* f) {
  return build_seed(query, length, seed, f, f->nb_keys_removed);
}

std::vector<PositionList> CreateKeyLists(const unsigned char* query, int length, feature* f) {
  const int seeds = gp_motif_count;
  std::vector<PositionList> lists(static_cast<size_t>(seeds));
  std::vector<long long> removed(static_cast<size_t>(seeds), 0);
  const int threads = std::clamp(f->index_threads, 1, std::max(seeds, 1));
  // Thread t builds the seeds t, t + threads, ...: each seed's tables are its own. The threads
  // left over share the windows of each seed.
  const int ranges = std::max(1, f->index_threads / std::max(seeds, 1));
  on_threads(threads, [&](int t) {
    for (int i = t; i < seeds; i += threads)
      lists[static_cast<size_t>(i)] = build_seed(query, length, i, f, removed[static_cast<size_t>(i)], ranges);
  });
  for (long long r : removed) f->nb_keys_removed += r;
  return lists;
}

long long list_bytes(long long length, int span) { return std::max(0LL, length - span + 1) * entry_bytes(length); }

long long index_bytes(long long length) {
  long long bytes = 0;
  for (int i = 0; i < gp_motif_count; ++i)
    bytes += list_bytes(length, gv_seed_span[i]) + key_table_size(gv_seed_weight[i], gv_seed_span[i], length).bytes;
  return bytes;
}

namespace {

// Calls on_key(key) for every key the last build of seed `seed` may have given occurrences (with
// tables of every key in a dense build, every key).
template <class OnKey>
void for_each_indexed_key(int seed, const feature* f, OnKey&& on_key) {
  if (const KeyHash* map = f->keycode_hash[seed]; map && map->active) {
    for (size_t e = 0; e < map->capacity(); ++e)
      if (map->key_at(e) != KeyHash::kEmpty) on_key(static_cast<int>(map->key_at(e)));
    return;
  }
  const int nrec = f->keycode_first_list_count[seed];
  if (nrec == kKeyListSize) {
    const int n = 1 << gv_seed_weight[seed];
    for (int k = 0; k < n; ++k) on_key(k);
  } else {
    for (int r = 0; r < nrec; ++r) on_key(f->keycode_first_list_pos[seed][r]);
  }
}

}  // namespace

KeyRun key_run(const PositionList& listcompress, int seed, int key, const feature* f) {
  if (const KeyHash* map = f->keycode_hash[seed]; map && map->active) {
    const long e = map->find(static_cast<uint32_t>(key));
    if (e < 0 || map->begin(static_cast<size_t>(e)) < 0) return {};
    const int begin = map->begin(static_cast<size_t>(e));
    return {begin, begin + map->count(static_cast<size_t>(e))};
  }
  const int* first = f->keycode_first[seed];
  const int begin = first[key];
  if (begin < 0) return {};
  if (f->keycode_first_list_count[seed] == kKeyListSize) {
    // Dense: runs follow each other in key order; the last one ends before the final -1.
    const size_t n = size_t{1} << gv_seed_weight[seed];
    const int end = static_cast<size_t>(key) + 1 < n ? first[key + 1] : first[n] - 1;
    return {begin, end};
  }
  // Sparse: a run of count[key] positions before its -1, or only the -1 for a trimmed key.
  if (listcompress[static_cast<size_t>(begin)] < 0) return {begin, begin};
  return {begin, begin + f->keycode_count[seed][key]};
}

CappedKeys cap_key_occurrences(PositionList& listcompress, int seed, int cap, const feature* f) {
  CappedKeys cut;
  for_each_indexed_key(seed, f, [&](int key) {
    const KeyRun run = key_run(listcompress, seed, key, f);
    if (run.end - run.begin <= cap) return;
    ++cut.keys;
    cut.occurrences += run.end - run.begin - cap;
    listcompress.end_run(static_cast<size_t>(run.begin + cap));
  });
  if (OccurrenceProfile* p = f->keycode_profile[seed]) p->cap(cap);
  return cut;
}

CappedKeys OccurrenceProfile::beyond(int cap) const {
  CappedKeys cut;
  for (const auto& [length, keys] : runs) {
    if (length <= cap) continue;
    cut.keys += keys;
    cut.occurrences += keys * (length - cap);
  }
  return cut;
}

void OccurrenceProfile::cap(int cap) {
  long long capped = 0;
  while (!runs.empty() && runs.back().first > cap) {
    capped += runs.back().second;
    runs.pop_back();
  }
  if (capped == 0) return;
  if (!runs.empty() && runs.back().first == cap) runs.back().second += capped;
  else runs.emplace_back(cap, capped);
  longest = cap;
}

const OccurrenceProfile& occurrence_profile(int seed, const feature* f) {
  static const OccurrenceProfile none;
  return f->keycode_profile[seed] ? *f->keycode_profile[seed] : none;
}

KeyTableSize key_table_size(int weight, int span, long long length) {
  const long long every_key = 12LL << weight;
  const long long windows = std::max(0LL, length - span + 1);
  const long long keys = std::min(windows, 1LL << weight);
  const long long slots = static_cast<long long>(std::bit_ceil(static_cast<unsigned long long>(std::max(1024LL, 2 * keys + 2))));
  const long long on_map = 12 * slots;
  bool map = weight > 20 && 2 * on_map < every_key;
  if (key_index_detail::layout == 1) map = false;
  if (key_index_detail::layout == 2) map = true;
  return {map, map ? on_map : every_key};
}

PositionList PositionList::allocate(size_t entries, int length) {
  PositionList l;
  if (entry_bytes(length) == 3) {
    l.stride_ = 3;
    l.mask_ = 0xffffffu;
  }
  // One word more than the entries: a read of the last one loads a whole word.
  l.data_ = static_cast<unsigned char*>(std::malloc(entries * l.stride_ + sizeof(uint32_t)));
  if (!l.data_) allocation_error("listcompress", "CreateKeyList()");
  return l;
}

size_t PositionList::lower_bound(size_t begin, size_t end, int value) const {
  size_t first = begin, len = end - begin;
  while (len > 0) {
    const size_t half = len >> 1;
    if ((*this)[first + half] < value) {
      first += half + 1;
      len -= half + 1;
    } else {
      len = half;
    }
  }
  return first;
}

void PositionList::release() {
  std::free(data_);
  data_ = nullptr;
}

}  // namespace vesk
