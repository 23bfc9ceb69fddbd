// Seed key index: window keys, the two layouts of the compressed index and their reading rule,
// excluded low-complexity keys, -t trimming, and the reuse of the per-seed arrays across chunks.
#include "seed/key_index.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "run/config.hpp"
#include "records/feature.hpp"
#include "seed/key_hash.hpp"
#include "seed/motifs.hpp"
#include "seed/seed_setup.hpp"
#include "seed/table_stock.hpp"
#include "seed/window_keys.hpp"
#include "sequence/codes.hpp"
#include "support/test_support.hpp"

namespace vesk {
namespace {

using test::codes;
using test::random_dna;
using test::set_seeds;

const std::string kHeavy = "###--#-#--#-###";  // weight 18, span 15
const std::string kTransition = "###-#@-##@##";  // weight 18, span 12

feature* new_feature() { return test::lasting_feature(); }

class KeyIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { test::reset_globals(); }
  void TearDown() override { reset_code_masks(); }
};

using Index = std::map<int, std::vector<int>>;
using RunsByLength = std::vector<std::pair<int, long long>>;

// Entries [begin, end) of an index's lists.
std::vector<int> entries(const PositionList& lists, size_t begin, size_t end) {
  std::vector<int> out;
  for (size_t i = begin; i < end; ++i) out.push_back(lists[i]);
  return out;
}

// Every key's occurrences read back through the reading rule.
Index read_index(const feature* f, int seed, const PositionList& listcompress) {
  Index out;
  const int* first = f->keycode_first[seed];
  const int n = 1 << gv_seed_weight[seed];
  for (int k = 0; k < n; ++k) {
    int i = first[k];
    const int end = first[k + 1];
    if (i < 0 || i == end) continue;
    for (; i != end && listcompress[i] >= 0; ++i) out[k].push_back(listcompress[i]);
  }
  return out;
}

// Keys of every window made of one letter (weight >= 12) or of two letters (weight >= 16),
// found by building such windows and keying them.
std::set<int> excluded_keys(int seed) {
  std::set<int> out;
  const int w = gv_seed_weight[seed], span = gv_seed_span[seed];
  if (w < 12) return out;
  std::vector<int> weighted;
  for (int j = 0; j < span; ++j)
    if (gp_motif[seed][j] != '-') weighted.push_back(j);
  const int m = static_cast<int>(weighted.size());
  for (int a = 0; a < 4; ++a)
    for (int b = a; b < 4; ++b) {
      if (a != b && w < 16) continue;
      for (int bits = 0; bits < (1 << m); ++bits) {
        std::vector<unsigned char> window(static_cast<size_t>(span), static_cast<unsigned char>(a));
        for (int i = 0; i < m; ++i)
          window[static_cast<size_t>(weighted[static_cast<size_t>(i)])] =
              static_cast<unsigned char>((bits >> i) & 1 ? b : a);
        out.insert(seed_window_key(window.data(), seed));
      }
    }
  return out;
}

// The index as defined: window ends of keyable, non-excluded windows, grouped by key.
Index naive_index(const std::vector<unsigned char>& q, int seed) {
  const std::set<int> excluded = excluded_keys(seed);
  Index out;
  const int span = gv_seed_span[seed];
  for (int p = 0; p + span <= static_cast<int>(q.size()); ++p) {
    const int k = seed_window_key(q.data() + p, seed);
    if (k >= 0 && !excluded.count(k)) out[k].push_back(p + span);
  }
  return out;
}

Index build(feature* f, const std::vector<unsigned char>& q, int seed) {
  PositionList lc = CreateKeyList(q.data(), static_cast<int>(q.size()), seed, f);
  Index got = read_index(f, seed, lc);
  lc.release();
  return got;
}

TEST_F(KeyIndexTest, WindowKeys) {
  struct Case {
    const char* pattern;
    const char* window;
    int key;
  } cases[] = {
      {"#@-#", "ACGT", 7},    // 0, then pyrimidine 1, joker, then T 3
      {"#@-#", "GATC", 17},   // 2, purine 0, joker, C 1
      {"#@#", "AAA", 0},
      {"#@#", "AGA", 0},      // a transition under '@' keeps the key
      {"#@#", "ACA", 4},
      {"#-#", "ANA", -1},     // a masked letter under a joker
      {"#-#", "ARA", 0},      // R and Y are not masked
      {"#-#", "AKA", -1},
      {"##", "ac", 1},        // lowercase is unmasked without -l
  };
  for (const Case& c : cases) {
    set_seeds({c.pattern});
    EXPECT_EQ(seed_window_key(codes(c.window).data(), 0), c.key) << c.pattern << " " << c.window;
  }
  set_seeds({"##"});
  mask_lowercase_codes();
  EXPECT_EQ(seed_window_key(codes("ac").data(), 0), -1);
  EXPECT_EQ(seed_window_key(codes("AC").data(), 0), 1);
}

// The fast key computation used by the index and the scan gives the reference keys.
TEST_F(KeyIndexTest, FastKeysMatchReference) {
  std::string s = random_dna(5000, 7);
  for (size_t i = 0; i < s.size(); i += 37) s[i] = "NacgtKR"[i % 7];
  const std::vector<unsigned char> q = codes(s);
  for (bool lower_masked : {false, true}) {
    if (lower_masked) mask_lowercase_codes();
    for (const std::string& pattern :
         {kHeavy, kTransition, std::string("#@@-@#"), std::string("@##@-#") + std::string(25, '-') + "##",
          std::string("###############"), std::string("###") + std::string(27, '-') + "###"}) {
      set_seeds({pattern});
      const SeedLayout layout = make_seed_layout(0);
      EXPECT_EQ(layout.blocks.empty(), layout.span > 32) << pattern;
      MaskTracker masks(q.data(), static_cast<int>(q.size()));
      LetterWord letters(q.data(), static_cast<int>(q.size()), 0);
      for (int p = 0; p + layout.span <= static_cast<int>(q.size()); ++p) {
        const uint64_t word = letters.advance();
        const bool clear = masks.window_clear(p, layout.span);
        const int fast = clear ? layout_key(layout, q.data() + p) : -1;
        ASSERT_EQ(fast, seed_window_key(q.data() + p, 0)) << pattern << " at " << p;
        if (clear && !layout.blocks.empty()) {
          ASSERT_EQ(word_key(layout, word), fast) << pattern << " at " << p;
        }
      }
    }
  }
}

TEST_F(KeyIndexTest, SparseLayoutIsExact) {
  set_seeds({"####"});
  feature* f = new_feature();
  const std::vector<unsigned char> q = codes("ACGTACGTAC");
  PositionList lc = CreateKeyList(q.data(), static_cast<int>(q.size()), 0, f);
  const std::vector<int> expect = {4, 8, -1, 5, 9, -1, 6, 10, -1, 7, -1};
  EXPECT_EQ(entries(lc, 0, expect.size()), expect);
  const int* first = f->keycode_first[0];
  EXPECT_EQ(first[seed_window_key(codes("ACGT").data(), 0)], 0);
  EXPECT_EQ(first[seed_window_key(codes("CGTA").data(), 0)], 3);
  EXPECT_EQ(first[seed_window_key(codes("GTAC").data(), 0)], 6);
  EXPECT_EQ(first[seed_window_key(codes("TACG").data(), 0)], 9);
  EXPECT_EQ(first[seed_window_key(codes("AAAA").data(), 0)], -1);
  EXPECT_EQ(f->keycode_first_list_count[0], 4);
  lc.release();

  // A query of exactly one span has one window, recorded at its end.
  EXPECT_EQ(build(f, codes("GGCA"), 0), (Index{{seed_window_key(codes("GGCA").data(), 0), {4}}}));
  EXPECT_TRUE(build(f, codes("GGC"), 0).empty());
}

// Both layouts, read through the reading rule, give the defined index, in lists of three bytes
// an entry and of four; the dense one has every key's range in increasing key order and a final
// separator.
TEST_F(KeyIndexTest, LayoutsReadBackToTheIndex) {
  struct Case {
    std::string pattern;
    size_t length;
    bool dense;
    bool wide;
  } cases[] = {{kHeavy, 3000, false, false}, {kHeavy, 60000, true, false}, {kTransition, 60000, true, false},
               {kHeavy, 3000, false, true},  {kHeavy, 60000, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wide ? "four bytes" : "three bytes");
    key_index_detail::wide_lists = c.wide;
    set_seeds({c.pattern});
    feature* f = new_feature();
    const std::vector<unsigned char> q = codes(random_dna(c.length, 11));
    PositionList lc = CreateKeyList(q.data(), static_cast<int>(q.size()), 0, f);
    EXPECT_EQ(lc.stride(), c.wide ? 4u : 3u);
    EXPECT_EQ(f->keycode_first_list_count[0] == kKeyListSize, c.dense) << c.pattern << " " << c.length;
    EXPECT_EQ(read_index(f, 0, lc), naive_index(q, 0)) << c.pattern << " " << c.length;
    if (c.dense) {
      const int n = 1 << gv_seed_weight[0];
      const int* first = f->keycode_first[0];
      const int kept = first[n] - 1;
      EXPECT_EQ(lc[kept], -1);
      for (int k = 0; k < n; ++k) ASSERT_LE(first[k], first[k + 1]);
    }
    lc.release();
  }
  key_index_detail::wide_lists = false;
}

// key_run gives each key's occurrences in both layouts, and capping keeps the first ones of
// every over-represented key, reports what it cut and leaves the other keys whole.
TEST_F(KeyIndexTest, CappingKeepsTheFirstOccurrencesOfEachKey) {
  const std::string unit = random_dna(40, 21);
  std::string repeat;
  for (int i = 0; i < 12; ++i) repeat += unit;
  struct Case {
    size_t length;  // random letters after the repeat
    bool dense;
    bool wide;      // four bytes an entry
  } cases[] = {{2000, false, false}, {60000, true, false}, {2000, false, true}, {60000, true, true}};
  for (const Case& c : cases) {
    key_index_detail::wide_lists = c.wide;
    set_seeds({kHeavy});
    feature* f = new_feature();
    const std::vector<unsigned char> q = codes(repeat + random_dna(c.length, 22));
    PositionList lc = CreateKeyList(q.data(), static_cast<int>(q.size()), 0, f);
    ASSERT_EQ(f->keycode_first_list_count[0] == kKeyListSize, c.dense);
    const Index before = read_index(f, 0, lc);
    for (const auto& [key, positions] : before) {
      const KeyRun run = key_run(lc, 0, key, f);
      ASSERT_EQ(entries(lc, run.begin, run.end), positions) << key;
    }
    // The build's profile holds every key's run by length, and tells what a cap cuts.
    std::map<int, long long> lengths;
    for (const auto& [key, positions] : before) ++lengths[static_cast<int>(positions.size())];
    const OccurrenceProfile& profile = occurrence_profile(0, f);
    const RunsByLength expect_runs(lengths.begin(), lengths.end());
    EXPECT_EQ(profile.runs, expect_runs);
    EXPECT_EQ(profile.longest, lengths.rbegin()->first);
    const int cap = 5;
    const CappedKeys foreseen = profile.beyond(cap);
    const CappedKeys cut = cap_key_occurrences(lc, 0, cap, f);
    EXPECT_EQ(foreseen.keys, cut.keys);
    EXPECT_EQ(foreseen.occurrences, cut.occurrences);
    EXPECT_EQ(occurrence_profile(0, f).longest, cap);
    EXPECT_EQ(occurrence_profile(0, f).beyond(cap).keys, 0);
    const Index after = read_index(f, 0, lc);
    long long keys = 0, occurrences = 0;
    for (const auto& [key, positions] : before) {
      const size_t keep = std::min(positions.size(), static_cast<size_t>(cap));
      ASSERT_EQ(after.at(key), std::vector<int>(positions.begin(), positions.begin() + keep)) << key;
      if (positions.size() > keep) {
        ++keys;
        occurrences += static_cast<long long>(positions.size() - keep);
      }
    }
    EXPECT_GT(keys, 0);  // the repeat's keys occur 11 or 12 times
    EXPECT_EQ(cut.keys, keys);
    EXPECT_EQ(cut.occurrences, occurrences);
    lc.release();
  }
  key_index_detail::wide_lists = false;
}

// A key removed by -t has an empty run in the sparse layout, where its start is its separator.
TEST_F(KeyIndexTest, TrimmedKeysHaveEmptyRuns) {
  set_seeds({"####"});
  gp_trim = 100;
  feature* f = new_feature();
  const std::vector<unsigned char> q = codes(std::string(60, 'A') + random_dna(200, 23));
  PositionList lc = CreateKeyList(q.data(), static_cast<int>(q.size()), 0, f);
  const int poly_a = seed_window_key(q.data(), 0);
  ASSERT_LT(f->keycode_first_list_count[0], kKeyListSize);
  ASSERT_GT(f->nb_keys_removed, 0);
  const KeyRun run = key_run(lc, 0, poly_a, f);
  EXPECT_EQ(run.begin, run.end);
  lc.release();
}

TEST_F(KeyIndexTest, LowComplexityWindowsOfHeavySeeds) {
  const std::string flank = random_dna(30, 3);
  struct Case {
    std::string pattern;
    std::string stretch;
    bool indexed;
  } cases[] = {
      {kHeavy, std::string(40, 'A'), false},
      {kHeavy, std::string(40, 'T'), false},
      {kHeavy, "ATATATATATATATATATATATATATATATATATATATAT", false},
      {kHeavy, "CGGCGCCGCGGCGCGCCGGCGCGCGGCCGCGCGGCCGCGC", false},
      {"######", std::string(40, 'A'), false},  // weight 12: single letters only
      {"######", "ATATATATATATATATATATATATATATATATATATATAT", true},
      {"#####", std::string(40, 'A'), true},    // weight 10: nothing excluded
      {"#@#@#@#@", std::string(40, 'A'), false},
      {"#@#@#@#@", "AGAGAGAGAGAGAGAGAGAGAGAGAGAGAGAGAGAGAGAG", false},  // same key as poly-A
  };
  for (const Case& c : cases) {
    set_seeds({c.pattern});
    feature* f = new_feature();
    const std::vector<unsigned char> q = codes(flank + c.stretch + flank);
    const Index got = build(f, q, 0);
    const int span = gv_seed_span[0];
    bool inside = false;
    for (const auto& [key, ends] : got)
      for (int e : ends)
        if (e - span >= 30 && e <= 70) inside = true;
    EXPECT_EQ(inside, c.indexed) << c.pattern << " " << c.stretch;
    EXPECT_EQ(got, naive_index(q, 0)) << c.pattern;
  }
}

// One feature indexes chunks of both layouts in turn: each index is exactly that of its chunk
// (cleared from the previous one, excluded keys still excluded), and the key table is kept.
TEST_F(KeyIndexTest, ArraysAreClearedAndReusedAcrossChunks) {
  set_seeds({kHeavy});
  feature* f = new_feature();
  const std::vector<std::string> chunks = {
      random_dna(500, 1),                                         // sparse, under 256 keys
      random_dna(40000, 2) + std::string(50, 'A'),                // dense
      std::string(60, 'A') + random_dna(3000, 3),                 // sparse, sorted clearing
      random_dna(50000, 4),                                       // dense after sparse
      random_dna(50000, 5) + "ATATATATATATATATATATATATATAT",       // dense after dense
      random_dna(10, 6),                                          // shorter than the span
      random_dna(2000, 7) + std::string(40, 'T'),
  };
  const int* first_array = nullptr;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const std::vector<unsigned char> q = codes(chunks[i]);
    EXPECT_EQ(build(f, q, 0), naive_index(q, 0)) << "chunk " << i;
    if (i == 0) first_array = f->keycode_first[0];
    EXPECT_EQ(f->keycode_first[0], first_array);
    // A dense index gives its build-only tables back; a sparse one keeps them for clearing.
    const bool dense = f->keycode_first_list_count[0] == kKeyListSize;
    EXPECT_EQ(f->keycode_bucket[0] == nullptr && f->keycode_count[0] == nullptr, dense) << "chunk " << i;
  }
}

// -t removes whole classes of the most frequent keys, never more than gp_trim * sqrt(n) keys;
// the remaining keys read back unchanged.
TEST_F(KeyIndexTest, TrimmingRemovesTheMostFrequentKeys) {
  set_seeds({kHeavy});
  const std::string unit = random_dna(60, 9);
  std::string s = random_dna(40000, 8);
  for (int r = 0; r < 70; ++r) s += unit;
  const std::vector<unsigned char> q = codes(s);
  const Index expect = naive_index(q, 0);
  const double sqrt_n = std::sqrt(double(1 << 18));

  {  // the default removes nothing at 18 bits
    feature* f = new_feature();
    EXPECT_EQ(build(f, q, 0), expect);
    EXPECT_EQ(f->nb_keys_removed, 0);
  }
  gp_trim = 0.25;  // at most 128 keys
  feature* f = new_feature();
  const Index got = build(f, q, 0);
  const int removed = f->nb_keys_removed;
  EXPECT_GT(removed, 0);
  EXPECT_LT(removed, gp_trim * sqrt_n);
  size_t max_kept = 0, min_removed = SIZE_MAX;
  int gone = 0;
  for (const auto& [key, ends] : expect) {
    auto it = got.find(key);
    if (it == got.end()) {
      ++gone;
      min_removed = std::min(min_removed, ends.size());
    } else {
      EXPECT_EQ(it->second, ends);
      max_kept = std::max(max_kept, ends.size());
    }
  }
  EXPECT_EQ(gone, removed);
  EXPECT_LT(max_kept, min_removed);
  const std::vector<unsigned char> repeat = codes(unit + unit);
  for (int p = 0; p < 60; ++p) EXPECT_EQ(got.count(seed_window_key(repeat.data() + p, 0)), 0u) << p;
}


// Heavy seeds build their dense index by parts of their keys: the very tables and lists of the
// build over tables of every key, the same keys trimmed and the same profile, whatever the
// feature built before and whether the chunk has more windows than keys or fewer; a chunk with
// too few distinct keys gets the sparse index all the same.
TEST_F(KeyIndexTest, DenseIndexByPartsIsThatOfTheTables) {
  const std::string unit = random_dna(50, 51);
  struct Case {
    std::string pattern;
    size_t length;  // random letters after a repeat, an N stretch and a poly-A
    double trim;
  } cases[] = {{"##-##---#-###--##", 60000, -1},     {"###--#-##-#-@##-#", 80000, 0.25},
               {kTransition, 60000, 1},               {"###--#-##-#-###-#", 70000, -1},
               {"###--#-##-#-###-#", 3000, -1},       {"#####@@#####-#", 50000, 0.25},
               {"#######-#", 80000, 0.25}};  // more windows than keys
  key_index_detail::layout = 1;
  struct Built {
    std::vector<int> first, lists;
    long long removed = 0;
    RunsByLength runs;
    int recorded = 0;
    bool tables_kept = false;
  };
  for (const Case& c : cases) {
    set_seeds({c.pattern});
    gp_trim = c.trim;
    std::string s;
    for (int r = 0; r < 40; ++r) s += unit;
    s += std::string(70, 'N') + std::string(90, 'A') + random_dna(c.length, 52);
    for (size_t i = 11; i < s.size(); i += 1499) s[i] = 'N';
    const std::vector<unsigned char> q = codes(s);
    const std::string label = c.pattern + " " + std::to_string(c.length) + " -t " + std::to_string(c.trim);
    auto build_from = [&](feature* f, int parts_from) {
      key_index_detail::parts_from_weight = parts_from;
      const long long before = f->nb_keys_removed;
      PositionList lc = CreateKeyList(q.data(), static_cast<int>(q.size()), 0, f);
      Built b;
      const size_t n = size_t{1} << gv_seed_weight[0];
      b.first.assign(f->keycode_first[0], f->keycode_first[0] + n + 1);
      b.recorded = f->keycode_first_list_count[0];
      const size_t entries = b.recorded == kKeyListSize ? static_cast<size_t>(b.first[n]) : 0;
      for (size_t i = 0; i < entries; ++i) b.lists.push_back(lc[i]);
      b.removed = f->nb_keys_removed - before;
      b.runs = occurrence_profile(0, f).runs;
      b.tables_kept = f->keycode_bucket[0] && f->keycode_count[0];
      if (b.recorded != kKeyListSize) {
        EXPECT_EQ(read_index(f, 0, lc), naive_index(q, 0)) << label;
      }
      lc.release();
      return b;
    };
    const Built tables = build_from(new_feature(), 99);
    feature* f = new_feature();
    build_from(f, 99);  // the parts build after a build over the tables
    for (int round = 0; round < 2; ++round) {
      const Built parts = build_from(f, 0);
      EXPECT_EQ(parts.recorded, tables.recorded) << label;
      EXPECT_EQ(parts.first, tables.first) << label;
      EXPECT_EQ(parts.lists, tables.lists) << label;
      EXPECT_EQ(parts.removed, tables.removed) << label;
      EXPECT_EQ(parts.runs, tables.runs) << label;
      EXPECT_EQ(parts.tables_kept, tables.tables_kept) << label;
    }
    EXPECT_EQ(c.trim > 0 && c.length > 3000, tables.removed > 0) << label;
    EXPECT_EQ(c.length > 3000, tables.recorded == kKeyListSize) << label;
    // A sparse chunk over the tables a parts build left.
    const std::vector<unsigned char> small = codes(random_dna(900, 53) + std::string(30, 'C'));
    key_index_detail::parts_from_weight = 99;
    EXPECT_EQ(build(f, small, 0), naive_index(small, 0)) << label;
  }
  key_index_detail::layout = 0;
  key_index_detail::parts_from_weight = 19;
}

// Every key's run read through key_run: the keys of the chunk's windows and a few absent ones.
Index runs_of(const std::vector<unsigned char>& q, int seed, const PositionList& lc, const feature* f) {
  Index out;
  const int span = gv_seed_span[seed];
  std::vector<int> keys{0, 1, 12345};
  for (int p = 0; p + span <= static_cast<int>(q.size()); ++p) keys.push_back(seed_window_key(q.data() + p, seed));
  for (int k : keys) {
    if (k < 0 || k >= 1 << gv_seed_weight[seed]) continue;
    const KeyRun run = key_run(lc, seed, k, f);
    if (run.begin != run.end) out[k] = entries(lc, run.begin, run.end);
  }
  return out;
}

// Heavy seeds index a chunk through a map of its keys: the same runs, the same excluded and
// trimmed keys and the same capping as tables of every key, whichever layout the feature's
// earlier chunks used.
TEST_F(KeyIndexTest, MapOfTheChunkKeysGivesTheRunsOfTheTables) {
  const std::string unit = random_dna(40, 31);
  std::string repeat;
  for (int i = 0; i < 30; ++i) repeat += unit;
  struct Case {
    std::string pattern;
    size_t length;  // random letters after a repeat, an N stretch and a poly-A
    double trim;
  } cases[] = {{"###########", 3000, -1}, {"#####@@#####-#", 60000, -1}, {"###########", 60000, 1},
               {"#####@@#####-#", 3000, 100}};
  for (const Case& c : cases) {
    set_seeds({c.pattern});
    gp_trim = c.trim;
    std::string s = repeat + std::string(50, 'N') + std::string(80, 'A') + random_dna(c.length, 32);
    for (size_t i = 7; i < s.size(); i += 997) s[i] = 'N';
    const std::vector<unsigned char> q = codes(s);
    const std::string label = c.pattern + " " + std::to_string(c.length) + " -t " + std::to_string(c.trim);
    auto build_with = [&](feature* f, int layout, Index& runs, long long& removed, CappedKeys& capped) {
      key_index_detail::layout = layout;
      const long long before = f->nb_keys_removed;
      PositionList lc = CreateKeyList(q.data(), static_cast<int>(q.size()), 0, f);
      key_index_detail::layout = 0;
      runs = runs_of(q, 0, lc, f);
      removed = f->nb_keys_removed - before;
      std::map<int, long long> lengths;
      for (const auto& [key, positions] : runs) ++lengths[static_cast<int>(positions.size())];
      const RunsByLength expect_runs(lengths.begin(), lengths.end());
      EXPECT_EQ(occurrence_profile(0, f).runs, expect_runs) << "layout " << layout;
      capped = cap_key_occurrences(lc, 0, 7, f);
      lc.release();
    };
    Index tables, on_map, again;
    long long removed_tables = 0, removed_map = 0, removed_again = 0;
    CappedKeys cap_tables, cap_map, cap_again;
    feature* f = new_feature();
    build_with(f, 1, tables, removed_tables, cap_tables);
    build_with(f, 2, on_map, removed_map, cap_map);  // after a table build of the same feature
    ASSERT_TRUE(f->keycode_hash[0] && f->keycode_hash[0]->active);
    EXPECT_LE(f->keycode_hash[0]->capacity(), std::max<size_t>(1024, 4 * q.size())) << label;
    build_with(new_feature(), 2, again, removed_again, cap_again);
    EXPECT_EQ(on_map, tables) << label;
    EXPECT_EQ(again, tables) << label;
    EXPECT_EQ(removed_map, removed_tables) << label;
    EXPECT_EQ(removed_again, removed_tables) << label;
    EXPECT_EQ(c.trim > 0 && c.length > 3000, removed_tables > 0) << label;
    if (removed_tables == 0) {
      EXPECT_GT(cap_tables.keys, 0) << label;  // the repeat's keys
    }
    EXPECT_EQ(cap_map.keys, cap_tables.keys) << label;
    EXPECT_EQ(cap_map.occurrences, cap_tables.occurrences) << label;
    // A table build after a map build reads the tables again.
    Index back;
    long long removed_back = 0;
    CappedKeys cap_back;
    build_with(f, 1, back, removed_back, cap_back);
    EXPECT_FALSE(f->keycode_hash[0]->active);
    EXPECT_EQ(back, tables) << label;
  }
}

// The seeds of a strand built on several threads give the index of one thread, and the keys
// that -t removes are all counted: seeds side by side, and over a long chunk the windows of a
// seed shared among threads (tables of every key that the first range makes dense, one that it
// does not, and a map, which is built whole).
TEST_F(KeyIndexTest, SeedsBuiltOnThreadsGiveTheSameIndex) {
  gp_trim = 0.25;
  struct Case {
    std::vector<std::string> seeds;
    size_t length;
    int range_build_length;
  } cases[] = {{{kTransition, "#######-#", "#####@@#####-#", kHeavy}, 40000, 1 << 24},
               {{"######", "########", "#######-#", "#####@@#####-#"}, 600000, 0}};
  for (const Case& c : cases) {
    set_seeds(c.seeds);
    key_index_detail::range_build_length = c.range_build_length;
    const std::string unit = random_dna(60, 41);
    std::string s = random_dna(c.length, 42);
    for (int r = 0; r < 70; ++r) s += unit;
    for (size_t i = 5; i < s.size(); i += 20011) s[i] = 'N';
    const std::vector<unsigned char> q = codes(s);
    std::vector<Index> expect;
    long long removed = 0;
    for (int threads : {1, 3, 8, 16}) {
      feature* f = new_feature();
      f->index_threads = threads;
      std::vector<PositionList> lists = CreateKeyLists(q.data(), static_cast<int>(q.size()), f);
      ASSERT_EQ(lists.size(), 4u);
      for (int i = 0; i < 4; ++i) {
        const Index got = runs_of(q, i, lists[static_cast<size_t>(i)], f);
        if (threads == 1) expect.push_back(got);
        else EXPECT_EQ(got, expect[static_cast<size_t>(i)]) << "seed " << i << ", " << threads << " threads";
        lists[static_cast<size_t>(i)].release();
      }
      if (threads == 1) removed = f->nb_keys_removed;
      EXPECT_EQ(f->nb_keys_removed, removed) << threads << " threads";
    }
    EXPECT_GT(removed, 0);
  }
  key_index_detail::range_build_length = 1 << 24;
}

TEST(KeyHashTest, GrowsAndFindsEveryKey) {
  KeyHash map;
  map.clear(10);
  std::vector<uint32_t> keys;
  for (uint32_t i = 0; i < 100000; ++i) keys.push_back((i * 2654435761u) & 0x7FFFFFFFu);
  for (uint32_t k : keys) {
    bool added = false;
    map.count(map.insert(k, added)) += 1;
    ASSERT_TRUE(added);
  }
  EXPECT_EQ(map.size(), keys.size());
  EXPECT_LE(2 * map.size(), map.capacity());
  for (uint32_t k : keys) {
    const long e = map.find(k);
    ASSERT_GE(e, 0);
    EXPECT_EQ(map.count(static_cast<size_t>(e)), 1);
  }
  EXPECT_EQ(map.find(0x7FFFFFFEu), -1);
  map.clear(10);  // a much smaller chunk: the map shrinks, and holds nothing
  EXPECT_EQ(map.size(), 0u);
  EXPECT_LT(map.capacity(), 4096u);
  EXPECT_EQ(map.find(keys[5]), -1);
  map.clear(60000);
  EXPECT_EQ(map.find(keys[5]), -1);
}

// A process that runs searches with other seeds afterwards (the fuzz targets) must not be lent
// key tables sized for the old ones: the sets in the stock lose theirs too.
TEST_F(KeyIndexTest, StockedKeyTablesGoWithTheirSeeds) {
  const std::vector<unsigned char> q = codes(random_dna(3000, 17));
  set_seeds({"###"});  // 6 bits: tables of 64 keys
  feature* f = new_feature();
  EXPECT_FALSE(build(f, q, 0).empty());
  return_seed_tables(f);
  EXPECT_EQ(f->keycode_first[0], nullptr);
  release_stocked_key_tables();

  set_seeds({"########"});  // 16 bits
  feature* g = new_feature();
  borrow_seed_tables(g);
  EXPECT_EQ(g->keycode_first[0], nullptr);
  const Index index = build(g, q, 0);  // at the new size (the address sanitizer checks the reads)
  EXPECT_GT(index.size(), 2800u);  // nearly every one of the 2993 windows has a key of its own
  return_seed_tables(g);
  release_stocked_key_tables();  // nothing sized for these seeds is left to later tests
}

}  // namespace
}  // namespace vesk
