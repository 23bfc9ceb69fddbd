#include "seed/key_index.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "run/config.hpp"
#include "run/messages.hpp"
#include "seed/key_hash.hpp"
#include "seed/motifs.hpp"
#include "seed/window_keys.hpp"
#include "sequence/codes.hpp"

namespace vesk {

int key_index_detail::layout = 0;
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
  return s;
}

namespace {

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

// Removes the most over-represented keys (-t). Returns the occurrences removed.
int trim_keys(int seed, size_t n, bool dense, feature* f) {
  int* first = f->keycode_first[seed];
  const int* count = f->keycode_count[seed];
  const int* recorded = f->keycode_first_list_pos[seed];
  const int nrec = f->keycode_first_list_count[seed];
  int64_t histogram[32] = {};
  if (dense)
    for (size_t k = 0; k < n; ++k) ++histogram[count_class(count[k])];
  else
    for (int r = 0; r < nrec; ++r) ++histogram[count_class(count[recorded[r]])];
  const int cut = trim_cut(histogram, n);
  if (cut >= 31) return 0;
  const int64_t limit = int64_t{1} << (cut + 1);
  int removed = 0;
  auto consider = [&](size_t k) {
    if (first[k] >= 0 && count[k] >= limit) {
      first[k] = -1;
      removed += count[k];
      ++f->nb_keys_removed;
    }
  };
  if (dense)
    for (size_t k = 0; k < n; ++k) consider(k);
  else
    for (int r = 0; r < nrec; ++r) consider(static_cast<size_t>(recorded[r]));
  return removed;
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

// Calls on_key(p, key) for every window start p, in increasing order, whose window holds no
// masked letter and has a key (not negative). Keys are computed a few windows ahead, and
// ahead(key) is called then, so that what on_key reads has arrived when its window comes.
template <class Ahead, class OnKey>
void walk_window_keys(const unsigned char* query, int length, const SeedLayout& layout, Ahead&& ahead,
                      OnKey&& on_key) {
  constexpr int kAhead = 8;
  int ring[kAhead];
  MaskTracker masks(query, length);
  const int last = length - layout.span;  // last window start
  auto key_at = [&](int p) {
    if (p > last || !masks.window_clear(p, layout.span)) return -1;
    const int k = layout_key(layout, query + p);
    if (k >= 0) ahead(k);
    return k;
  };
  for (int p = 0; p < kAhead; ++p) ring[p] = key_at(p);
  for (int p = 0; p <= last; ++p) {
    const int k = ring[p % kAhead];
    ring[p % kAhead] = key_at(p + kAhead);
    if (k >= 0) on_key(p, k);
  }
}

// The index of a chunk built on a map of its keys: the same runs as the tables of every key
// give, each followed by a -1 as in the sparse layout. The -t histogram counts the 2^weight keys
// the chunk lacks in class 0 when a table build would have been dense, so the same keys go.
PositionList build_on_map(const unsigned char* query, int length, int seed, const SeedLayout& layout, int weight,
                          feature* f) {
  KeyHash*& map = f->keycode_hash[seed];
  if (!map) {
    map = new (std::nothrow) KeyHash;
    if (!map) allocation_error("feature->keycode_hash[seed]", "CreateKeyList()");
  }
  const size_t n = size_t{1} << weight;
  const size_t windows = length >= layout.span ? static_cast<size_t>(length - layout.span + 1) : 0;
  if (map->excluded_for != gp_motif[seed]) {
    map->excluded.clear();
    for_each_excluded_key(layout, weight, [map](uint32_t k) { map->excluded.push_back(k); });
    std::sort(map->excluded.begin(), map->excluded.end());
    map->excluded_for = gp_motif[seed];
  }
  map->clear(std::min(windows, n));

  // Counts of the kept keys; an excluded key is entered once with a count of -1.
  long long kept = 0;
  size_t distinct = 0;
  auto nothing = [](int) {};
  walk_window_keys(query, length, layout, nothing, [&](int, int key) {
    bool added = false;
    const size_t e = map->insert(static_cast<uint32_t>(key), added);
    if (added) {
      if (std::binary_search(map->excluded.begin(), map->excluded.end(), static_cast<uint32_t>(key))) {
        map->count(e) = -1;
        return;
      }
      ++distinct;
    }
    if (map->count(e) < 0) return;
    ++map->count(e);
    ++kept;
  });

  // -t: a trimmed key keeps its count but gets no run (begin -1).
  if (gp_trim >= 0) {
    const bool dense = distinct >= static_cast<size_t>(kKeyListSize);
    int64_t histogram[32] = {};
    for (size_t e = 0; e < map->capacity(); ++e)
      if (map->key_at(e) != KeyHash::kEmpty && map->count(e) > 0) ++histogram[count_class(map->count(e))];
    if (dense) histogram[0] += static_cast<int64_t>(n - distinct);
    const int cut = trim_cut(histogram, n);
    if (cut < 31) {
      const int64_t limit = int64_t{1} << (cut + 1);
      for (size_t e = 0; e < map->capacity(); ++e) {
        if (map->key_at(e) == KeyHash::kEmpty || map->count(e) < limit) continue;
        map->begin(e) = -2;
        kept -= map->count(e);
        ++f->nb_keys_removed;
      }
    }
  }

  // Runs in the order of the map's entries; begin then serves as the write cursor of the second
  // pass and is moved back to the run start after it.
  size_t runs = 0;
  for (size_t e = 0; e < map->capacity(); ++e)
    if (map->key_at(e) != KeyHash::kEmpty && map->count(e) > 0 && map->begin(e) != -2) ++runs;
  const size_t entries = static_cast<size_t>(kept) + runs;
  PositionList out = PositionList::allocate(entries, length);
  int j = 0;
  for (size_t e = 0; e < map->capacity(); ++e) {
    if (map->key_at(e) == KeyHash::kEmpty) continue;
    if (map->count(e) <= 0 || map->begin(e) == -2) {
      map->begin(e) = -1;
      continue;
    }
    map->begin(e) = j;
    j += map->count(e);
    out.put(static_cast<size_t>(j++), -1);
  }
  walk_window_keys(
      query, length, layout, [map](int key) { __builtin_prefetch(map->slot_address(static_cast<uint32_t>(key))); },
      [&](int p, int key) {
        const long e = map->find(static_cast<uint32_t>(key));
        int& cursor = map->begin(static_cast<size_t>(e));
        if (cursor >= 0) out.put(static_cast<size_t>(cursor++), p + layout.span);
      });
  for (size_t e = 0; e < map->capacity(); ++e)
    if (map->key_at(e) != KeyHash::kEmpty && map->begin(e) >= 0) map->begin(e) -= map->count(e);
  map->active = true;
  return out;
}

}  // namespace

PositionList CreateKeyList(const unsigned char* query, int length, int seed, feature* f) {
  const int weight = gv_seed_weight[seed];
  const int span = gv_seed_span[seed];
  const size_t n = size_t{1} << weight;
  const SeedLayout layout = make_seed_layout(seed);
  if (key_table_size(weight, span, length).map) return build_on_map(query, length, seed, layout, weight, f);
  if (f->keycode_hash[seed]) f->keycode_hash[seed]->active = false;

  if (f->keycode_first[seed]) {
    clear_slot(seed, n, layout, weight, f);
  } else {
    f->keycode_first[seed] = alloc_filled(n + 1, -1, "feature->keycode_first[seed]");
    mark_excluded_keys(f->keycode_first[seed], layout, weight);
  }
  // Given back after a dense build (below), they come back zeroed.
  if (!f->keycode_bucket[seed]) f->keycode_bucket[seed] = alloc_filled(n, 0, "feature->keycode_bucket[seed]");
  if (!f->keycode_count[seed]) f->keycode_count[seed] = alloc_filled(n, 0, "feature->keycode_count[seed]");
  int* first = f->keycode_first[seed];
  int* bucket = f->keycode_bucket[seed];
  int* count = f->keycode_count[seed];
  if (!f->keycode_first_list_pos[seed]) {
    f->keycode_first_list_pos[seed] = new (std::nothrow) int[kKeyListSize];
    if (!f->keycode_first_list_pos[seed]) allocation_error("feature->keycode_first_list_pos[i]", "AllocInitFeature()");
  }
  int* recorded = f->keycode_first_list_pos[seed];

  // First pass: each key's number of windows, and the keys in order of first appearance (their
  // entry is set to 0 meanwhile, "seen").
  int nrec = 0;
  int kept = 0;
  {
    MaskTracker masks(query, length);
    for (int p = 0; p + span <= length; ++p) {
      if (!masks.window_clear(p, span)) continue;
      const int k = layout_key(layout, query + p);
      if (k < 0 || first[k] == -2) continue;
      if (first[k] == -1) {
        first[k] = 0;
        if (nrec < kKeyListSize) recorded[nrec++] = k;
      }
      ++count[k];
      ++kept;
    }
  }
  f->keycode_first_list_count[seed] = nrec;
  const bool dense = nrec == kKeyListSize;

  if (gp_trim >= 0) kept -= trim_keys(seed, n, dense, f);

  // Each kept key gets its run of the output (window ends in increasing order, then -1 for the
  // keys of a sparse index); bucket holds, plus one, where the key's next window end goes.
  const size_t entries = static_cast<size_t>(kept) + (dense ? 1 : static_cast<size_t>(nrec));
  PositionList out = PositionList::allocate(entries, length);
  int j = 0;
  if (!dense) {
    for (int r = 0; r < nrec; ++r) {
      const int k = recorded[r];
      const bool keep = first[k] >= 0;
      first[k] = j;
      if (keep) {
        bucket[k] = j + 1;
        j += count[k];
      }
      out.put(static_cast<size_t>(j++), -1);
    }
  } else {
    for (size_t k = 0; k < n; ++k) {
      const bool keep = first[k] >= 0;
      first[k] = j;
      if (keep) {
        bucket[k] = j + 1;
        j += count[k];
      }
    }
    out.put(static_cast<size_t>(j), -1);
    first[n] = j + 1;
  }
  // Second pass: the window ends into their runs; the write cursor of each window's key is
  // requested a few windows ahead.
  walk_window_keys(
      query, length, layout, [bucket](int k) { __builtin_prefetch(bucket + k, 1); },
      [&](int p, int k) {
        const int c = bucket[k];
        if (c > 0) {
          out.put(static_cast<size_t>(c - 1), p + span);
          bucket[k] = c + 1;
        }
      });
  if (dense) {
    // Only the build reads the write cursors, and a dense index reads no count: both tables
    // (2^weight ints each) are given back while the scan runs. The next build would clear them
    // in full anyway, so a chunk large enough for a dense index pays nothing for it; a sparse
    // one keeps them, to clear only the keys it used.
    delete[] bucket;
    delete[] count;
    f->keycode_bucket[seed] = f->keycode_count[seed] = nullptr;
  }
  return out;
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
  return cut;
}

int longest_run(const PositionList& listcompress, int seed, const feature* f) {
  int most = 0;
  for_each_indexed_key(seed, f, [&](int key) {
    const KeyRun run = key_run(listcompress, seed, key, f);
    most = std::max(most, run.end - run.begin);
  });
  return most;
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
  if (length < 0xffffff && !key_index_detail::wide_lists) {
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
