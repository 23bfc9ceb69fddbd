#include "postproc/sort_merge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "run/config.hpp"
#include "sequence/seqset.hpp"
#include "support/test_support.hpp"

namespace vesk {
namespace {

// Records are identified by their position in the pool; `score` doubles as the key for -s x0.
struct Rec {
  int score = 0;
  int query_chunk = 0;
  int text_chunk = 0;
  int reverse = 0;
};

class SortMergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_globals();
    use_default_chunk_key();
    gv_MA_list = gv_MA_list_tail = nullptr;
    gv_seqset[0] = SeqSet{};
    gv_seqset[0].nbchunks = 3;
    gv_seqset[0].chunksize = {1000, 1000, 1000};
    gv_seqset[1] = SeqSet{};
    gv_seqset[1].nbchunks = 2;
  }
  void TearDown() override {
    use_default_chunk_key();
    gv_MA_list = gv_MA_list_tail = nullptr;
  }

  void set_mode(int s) {
    gp_sort_mode = s;
    gp_sort_key = s % 10;
    gp_sort_chunk_order = s / 10;
  }

  MA* make(const Rec& r) {
    MA ma{};
    ma.score = r.score;
    ma.query_chunk = r.query_chunk;
    ma.text_chunk = r.text_chunk;
    ma.reverse = static_cast<uint8_t>(r.reverse);
    pool_.push_back(ma);
    return &pool_.back();
  }

  int id(const MA* ma) const {
    for (size_t i = 0; i < pool_.size(); ++i)
      if (&pool_[i] == ma) return static_cast<int>(i);
    return -1;
  }

  // Links the records in the given order; returns (head, tail).
  static std::pair<MA*, MA*> link(const std::vector<MA*>& v) {
    for (size_t i = 0; i < v.size(); ++i) v[i]->next = i + 1 < v.size() ? v[i + 1] : nullptr;
    return {v.empty() ? nullptr : v.front(), v.empty() ? nullptr : v.back()};
  }

  // Ids along the list, checking that the tail is the last record and is terminated.
  std::vector<int> ids(const MA* head, const MA* tail) const {
    std::vector<int> out;
    const MA* last = nullptr;
    for (const MA* m = head; m; m = m->next) {
      out.push_back(id(m));
      last = m;
    }
    EXPECT_EQ(last, tail);
    return out;
  }

  std::vector<int> sorted_ids(const std::vector<Rec>& recs, int grouped) {
    std::vector<MA*> v;
    for (const Rec& r : recs) v.push_back(make(r));
    auto [head, tail] = link(v);
    RadixSort_MAList(&head, &tail, 1 << 30, grouped);
    return ids(head, tail);
  }

  // What the strand threads, the worker of each query chunk and the final step do with the
  // records: `chunks[k]` lists the records of query chunk k in creation order (both strands);
  // the workers deliver their lists in `merge_order`.
  std::vector<int> run(const std::vector<std::vector<Rec>>& chunks, const std::vector<int>& merge_order) {
    std::vector<std::pair<MA*, MA*>> worker_lists(chunks.size());
    for (size_t k = 0; k < chunks.size(); ++k) {
      feature strand[2];
      for (const Rec& r : chunks[k]) {
        Rec q = r;
        q.query_chunk = static_cast<int>(k);
        MA* m = make(q);
        feature& f = strand[r.reverse];
        (f.MA_list ? f.MA_list_tail->next : f.MA_list) = m;
        f.MA_list_tail = m;
      }
      Sort_strand_MAList(&strand[0]);
      Sort_strand_MAList(&strand[1]);
      MA *head = nullptr, *tail = nullptr;
      MergeSort_forward_reverse(&strand[0], &strand[1], &head, &tail);
      if (gp_sort_chunk_order >= 5) RadixSort_MAList(&head, &tail, 1 << 30, 1);
      worker_lists[k] = {head, tail};
    }
    for (int k : merge_order) MergeSort_MALists(worker_lists[k].first, worker_lists[k].second);
    if (gp_sort_chunk_order == 6) use_query_chunk_key();
    if (gp_sort_chunk_order == 4 || gp_sort_chunk_order == 6 || gp_sort_chunk_order == 8)
      RadixSort_MAList(&gv_MA_list, &gv_MA_list_tail, 1 << 30, 1);
    return ids(gv_MA_list, gv_MA_list_tail);
  }

  std::deque<MA> pool_;
};

TEST_F(SortMergeTest, ScoreKeysFollowTheirFormulasAndStayInRange) {
  struct Case {
    const char* name;
    int key;
    MA ma;
    int expected;
  };
  auto rec = [](auto&& fill) {
    MA m{};
    fill(m);
    return m;
  };
  const Case cases[] = {
      {"score", 0, rec([](MA& m) { m.score = 123; }), 123},
      {"negative score", 0, rec([](MA& m) { m.score = -5; }), 0},
      // 0.29f * 1000 is 290 in single precision (289.99999 in double).
      {"entropy in single precision", 1, rec([](MA& m) { m.entropy = 0.29f; }), 290},
      {"mutual information", 2, rec([](MA& m) { m.mutual_info = 1.25f; }), 1250},
      {"negative mutual information", 2, rec([](MA& m) { m.mutual_info = -0.01f; }), 0},
      {"score x entropy", 3, rec([](MA& m) { m.score = 200; m.entropy = 1.5f; }), 300},
      {"score x entropy beyond int", 3, rec([](MA& m) { m.score = 1 << 30; m.entropy = 4.0f; }), INT_MAX},
      {"forward distance to chunk end", 4, rec([](MA& m) { m.query_right = 300; }), 700},
      {"reverse distance to chunk end", 4, rec([](MA& m) { m.reverse = 1; m.query_left = 800; m.query_right = 900; }), 800},
      {"text start", 5, rec([](MA& m) { m.text_left = 47; }), INT_MAX - 47},
      // 100 columns (95 text letters + 5 query letters against gaps), 5 mismatches, 5 gaps.
      {"alignment identity", 6,
       rec([](MA& m) { m.text_left = 5; m.text_right = 100; m.query_gaps = 5; m.gaps = 5; m.transitions = 3; m.transversions = 2; }), 900},
      {"alignment identity, no columns", 6, rec([](MA&) {}), 0},
      {"query identity on reversed bounds", 7,
       rec([](MA& m) { m.query_left = 200; m.query_right = 100; m.transitions = 10; m.query_gaps = 10; }), 800},
      {"query identity, no letters", 7, rec([](MA& m) { m.query_left = m.query_right = 40; }), 0},
      {"text identity", 8, rec([](MA& m) { m.text_left = 0; m.text_right = 50; m.transversions = 1; m.text_gaps = 4; }), 900},
      {"text identity, huge counts", 8,
       rec([](MA& m) { m.text_right = 3000000; m.transitions = 2500000; }), 167},
  };
  for (const Case& c : cases) {
    gp_sort_key = c.key;
    EXPECT_EQ(MA_score_key(&c.ma), c.expected) << c.name;
  }
}

TEST_F(SortMergeTest, ChunkKeysByModeAndPairsNeverCollide) {
  MA a{}, b{};
  a.query_chunk = 2;
  a.text_chunk = 0;
  b.query_chunk = 0;
  b.text_chunk = 1;
  set_mode(40);
  EXPECT_EQ(MA_chunk_key(&a), 2);
  set_mode(50);
  EXPECT_EQ(MA_chunk_key(&b), 1);
  set_mode(60);
  EXPECT_EQ(MA_chunk_key(&b), 1);
  use_query_chunk_key();
  EXPECT_EQ(MA_chunk_key(&b), 0);
  use_default_chunk_key();
  set_mode(80);
  // Three first-set chunks and two second-set chunks: every pair gets its own key.
  EXPECT_NE(MA_chunk_key(&a), MA_chunk_key(&b));
  set_mode(30);
  EXPECT_EQ(MA_chunk_key(&a), MA_chunk_key(&b));
}

TEST_F(SortMergeTest, RadixSortIsStableAndDescending) {
  set_mode(0);
  EXPECT_EQ(sorted_ids({{50}, {80}, {50}}, 0), (std::vector<int>{1, 0, 2}));
  EXPECT_TRUE(sorted_ids({}, 0).empty());
  EXPECT_EQ(sorted_ids({{7}}, 1), std::vector<int>{3});

  // Against a stable sort on many keys, including the extremes of the key range.
  std::mt19937 rng(7);
  std::vector<Rec> recs;
  // Small keys with many ties exercise the low bits, large ones the high bits.
  for (int i = 0; i < 500; ++i)
    recs.push_back({static_cast<int>(i % 2 ? rng() % 64 : rng() & 0x7fffffffu)});
  recs.push_back({INT_MAX});
  recs.push_back({0});
  const int first = static_cast<int>(pool_.size());
  std::vector<int> expected(recs.size());
  for (size_t i = 0; i < recs.size(); ++i) expected[i] = first + static_cast<int>(i);
  std::stable_sort(expected.begin(), expected.end(),
                   [&](int x, int y) { return recs[x - first].score > recs[y - first].score; });
  EXPECT_EQ(sorted_ids(recs, 0), expected);
}

TEST_F(SortMergeTest, GroupedSortMovesRunsByTheirFirstRecord) {
  set_mode(70);
  // Runs of text chunk 0 (30, 20), 1 (90, 10, 95), 2 (40): ordered by 90, 40, 30; inner order kept.
  const auto got = sorted_ids({{30, 0, 0}, {20, 0, 0}, {90, 0, 1}, {10, 0, 1}, {95, 0, 1}, {40, 0, 2}}, 1);
  EXPECT_EQ(got, (std::vector<int>{2, 3, 4, 5, 0, 1}));
}

TEST_F(SortMergeTest, StrandSortSortsTextChunkRunsSeparatelyFromTens2On) {
  const std::vector<Rec> recs = {{10, 0, 0}, {30, 0, 0}, {50, 0, 1}, {20, 0, 1}, {40, 0, 1}};
  for (int mode : {0, 20}) {
    set_mode(mode);
    pool_.clear();
    feature f;
    std::vector<MA*> v;
    for (const Rec& r : recs) v.push_back(make(r));
    std::tie(f.MA_list, f.MA_list_tail) = link(v);
    Sort_strand_MAList(&f);
    const std::vector<int> expected =
        mode == 0 ? std::vector<int>{2, 4, 1, 3, 0} : std::vector<int>{1, 0, 2, 4, 3};
    EXPECT_EQ(ids(f.MA_list, f.MA_list_tail), expected) << "-s " << mode;
  }
  feature empty;
  Sort_strand_MAList(&empty);
  EXPECT_EQ(empty.MA_list, nullptr);
}

TEST_F(SortMergeTest, ForwardReverseMergePutsReverseFirstOnTiesAndEmptiesTheStrands) {
  struct Case {
    int mode;
    std::vector<Rec> forward, reverse;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {0, {{50}, {20}}, {{50, 0, 0, 1}, {30, 0, 0, 1}}, {2, 0, 3, 1}},
      {0, {}, {{5, 0, 0, 1}}, {0}},
      {0, {{5}}, {}, {0}},
      // Text chunk first, then key.
      {20, {{10, 0, 0}, {90, 0, 1}}, {{40, 0, 0, 1}, {10, 0, 1, 1}}, {2, 0, 1, 3}},
  };
  for (const Case& c : cases) {
    set_mode(c.mode);
    pool_.clear();
    feature f, r;
    std::vector<MA*> fv, rv;
    for (const Rec& x : c.forward) fv.push_back(make(x));
    for (const Rec& x : c.reverse) rv.push_back(make(x));
    std::tie(f.MA_list, f.MA_list_tail) = link(fv);
    std::tie(r.MA_list, r.MA_list_tail) = link(rv);
    MA *head = nullptr, *tail = nullptr;
    MergeSort_forward_reverse(&f, &r, &head, &tail);
    EXPECT_EQ(ids(head, tail), c.expected) << "-s " << c.mode;
    EXPECT_EQ(f.MA_list, nullptr);
    EXPECT_EQ(r.MA_list, nullptr);
  }
}

// Scores: query chunk 0 {60 f, 40 r}, chunk 1 {60 r, 50 f}, chunk 2 {70 f}; ids in creation order.
const std::vector<std::vector<Rec>> kThreeChunks = {
    {{60, 0, 0, 0}, {40, 0, 1, 1}},
    {{60, 0, 1, 1}, {50, 0, 0, 0}},
    {{70, 0, 1, 0}},
};

TEST_F(SortMergeTest, GlobalOrderDoesNotDependOnTheWorkersDeliveryOrder) {
  struct Case {
    int mode;
    std::vector<int> expected;
  };
  // Ids: chunk 0 -> 0 (60), 1 (40); chunk 1 -> 2 (60), 3 (50); chunk 2 -> 4 (70).
  const Case cases[] = {
      {0, {4, 0, 2, 3, 1}},   // key only; equal keys by query chunk
      {10, {0, 1, 2, 3, 4}},  // query chunks ascending
      {20, {0, 3, 4, 2, 1}},  // text chunk 0 (60, 50), then text chunk 1 (70, 60, 40)
      {30, {0, 1, 3, 2, 4}},  // query chunk, then text chunk
      {40, {4, 0, 1, 3, 2}},  // query-chunk blocks by their first record: 70, 60 (chunk 0), 50
      {70, {0, 1, 2, 3, 4}},  // query chunks ascending; inside, text-chunk groups by best
  };
  std::vector<int> order = {0, 1, 2};
  for (const Case& c : cases) {
    set_mode(c.mode);
    do {
      pool_.clear();
      gv_MA_list = gv_MA_list_tail = nullptr;
      use_default_chunk_key();
      EXPECT_EQ(run(kThreeChunks, order), c.expected)
          << "-s " << c.mode << " merge order " << order[0] << order[1] << order[2];
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

TEST_F(SortMergeTest, TextChunkGroupsByBestRecordAcrossQueryChunks) {
  // -s 50 in ascending delivery order: each worker list is grouped by text chunk (best first),
  // then merged by text chunk.
  set_mode(50);
  EXPECT_EQ(run(kThreeChunks, {0, 1, 2}), (std::vector<int>{0, 4, 2, 3, 1}));
}

TEST_F(SortMergeTest, DefaultOrderPutsTheBestTextChunkFirst) {
  set_mode(70);
  // One query chunk; text chunk 0 scores up to 30, text chunk 1 up to 90.
  const auto got = run({{{30, 0, 0, 0}, {20, 0, 0, 1}, {90, 0, 1, 0}, {15, 0, 1, 1}, {50, 0, 1, 0}}}, {0});
  EXPECT_EQ(got, (std::vector<int>{2, 4, 3, 0, 1}));
}

TEST_F(SortMergeTest, QueryChunkBlocksForSixtyAndChunkPairsForEighty) {
  // Query chunk 0: text 1 scores 90; query chunk 1: text 0 scores 95 and text 1 scores 20;
  // query chunk 2: text 0 scores 10.
  const std::vector<std::vector<Rec>> chunks = {
      {{90, 0, 1, 0}, {30, 0, 1, 1}},
      {{95, 0, 0, 0}, {20, 0, 1, 0}},
      {{10, 0, 0, 1}},
  };
  // Ids: 0 (q0 t1 90), 1 (q0 t1 30), 2 (q1 t0 95), 3 (q1 t1 20), 4 (q2 t0 10).
  set_mode(60);
  EXPECT_EQ(run(chunks, {2, 0, 1}), (std::vector<int>{2, 3, 0, 1, 4}));

  // -s 80: query chunk 2 / text chunk 0 and query chunk 0 / text chunk 1 stay separate groups
  // even when they are adjacent.
  pool_.clear();
  gv_MA_list = gv_MA_list_tail = nullptr;
  use_default_chunk_key();
  set_mode(80);
  EXPECT_EQ(run(chunks, {1, 2, 0}), (std::vector<int>{2, 0, 1, 3, 4}));

  pool_.clear();
  set_mode(80);
  std::vector<MA*> v = {make({10, 2, 0}), make({60, 0, 1}), make({50, 1, 0})};
  auto [head, tail] = link(v);
  RadixSort_MAList(&head, &tail, 1 << 30, 1);
  EXPECT_EQ(ids(head, tail), (std::vector<int>{1, 2, 0}));
}

TEST_F(SortMergeTest, WorkersMergingAtTheSameTimeGiveTheSequentialResult) {
  // Eight query chunks, each with keys 40..10 on text chunks 0, 0, 1, 1; odd chunks tie
  // with nothing, even chunks tie with each other.
  gv_seqset[0].nbchunks = 8;
  for (int mode : {0, 10, 20, 70}) {
    set_mode(mode);
    pool_.clear();
    std::vector<std::vector<MA*>> lists;
    for (int k = 0; k < 8; ++k) {
      std::vector<MA*> v;
      for (int i = 0; i < 4; ++i) v.push_back(make({40 - 10 * i - (k % 2), k, i / 2}));
      lists.push_back(v);
    }
    gv_MA_list = gv_MA_list_tail = nullptr;
    for (const auto& v : lists) {
      auto [h, t] = link(v);
      MergeSort_MALists(h, t);
    }
    const std::vector<int> sequential = ids(gv_MA_list, gv_MA_list_tail);

    gv_MA_list = gv_MA_list_tail = nullptr;
    std::vector<std::thread> workers;
    for (int k = 7; k >= 0; --k)
      workers.emplace_back([&lists, k] {
        auto [h, t] = link(lists[k]);
        MergeSort_MALists(h, t);
      });
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(ids(gv_MA_list, gv_MA_list_tail), sequential) << "-s " << mode;
  }
}

TEST_F(SortMergeTest, MergingAnEmptyListChangesNothing) {
  set_mode(0);
  MergeSort_MALists(nullptr, nullptr);
  EXPECT_EQ(gv_MA_list, nullptr);
  MA* one = make({5});
  one->next = nullptr;
  MergeSort_MALists(one, one);
  MergeSort_MALists(nullptr, nullptr);
  EXPECT_EQ(ids(gv_MA_list, gv_MA_list_tail), std::vector<int>{0});
}

}  // namespace
}  // namespace vesk
