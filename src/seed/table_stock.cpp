#include "seed/table_stock.hpp"

#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "run/messages.hpp"

namespace vesk {

namespace {

// Everything that belongs to one strand's index and diagonal tables. The recorded keys and
// their count go with the key tables: they say which entries the next build has to clear.
struct SeedTables {
  int* first[32] = {};
  int* bucket[32] = {};
  int* count[32] = {};
  int* recorded[32] = {};
  int recorded_count[32] = {};
  KeyHash* hash[32] = {};
  ScanTables* scan = nullptr;
};

void exchange(feature* f, SeedTables& t) {
  for (int i = 0; i < 32; ++i) {
    std::swap(f->keycode_first[i], t.first[i]);
    std::swap(f->keycode_bucket[i], t.bucket[i]);
    std::swap(f->keycode_count[i], t.count[i]);
    std::swap(f->keycode_first_list_pos[i], t.recorded[i]);
    std::swap(f->keycode_first_list_count[i], t.recorded_count[i]);
    std::swap(f->keycode_hash[i], t.hash[i]);
  }
  std::swap(f->scan_tables, t.scan);
}

bool holds_tables(const feature* f) {
  if (f->scan_tables) return true;
  for (int i = 0; i < 32; ++i)
    if (f->keycode_first[i] || f->keycode_bucket[i] || f->keycode_count[i] || f->keycode_hash[i]) return true;
  return false;
}

// A feature left without tables gets its arrays of recorded keys again at its next build.
SeedTables empty_set() { return SeedTables{}; }

struct Stock {
  std::mutex mutex;
  std::vector<SeedTables> full;   // sets with tables, ready to lend
  std::vector<SeedTables> spare;  // recorded-key arrays given up by borrowers
};

// Never destroyed, like the features: the tables stay reachable until the process ends.
Stock& stock() {
  static Stock* const s = new Stock;
  return *s;
}

}  // namespace

void borrow_seed_tables(feature* f) {
  Stock& s = stock();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.full.empty() || holds_tables(f)) return;
  SeedTables t = s.full.back();
  s.full.pop_back();
  exchange(f, t);
  s.spare.push_back(t);
}

void return_seed_tables(feature* f) {
  Stock& s = stock();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!holds_tables(f)) return;
  SeedTables t;
  if (!s.spare.empty()) {
    t = s.spare.back();
    s.spare.pop_back();
  } else {
    t = empty_set();
  }
  exchange(f, t);
  s.full.push_back(t);
}

void release_stocked_key_tables() {
  Stock& s = stock();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (SeedTables& t : s.full)
    for (int i = 0; i < 32; ++i) {
      std::free(t.first[i]);
      delete[] t.bucket[i];
      delete[] t.count[i];
      t.first[i] = t.bucket[i] = t.count[i] = nullptr;
    }
}

}  // namespace vesk
