#include "postproc/regroup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "run/config.hpp"
#include "records/ma.hpp"
#include "records/tuple.hpp"
#include "postproc/regroup_area.hpp"
#include "sequence/seqset.hpp"
#include "support/test_support.hpp"

namespace vesk {
namespace {

struct Anchor {
  int query_start;
  int text_start;
  int size;
};

// A record whose bounds are those of its anchors (true diagonals: text minus query).
MA* make_record(int score, const std::vector<Anchor>& anchors, int chunk = 0) {
  MA* ma = new MA{};
  tuple** link = &ma->tuples;
  for (const Anchor& a : anchors) {
    tuple* t = CreateTuple(a.text_start + a.size, a.text_start - a.query_start, a.size);
    *link = t;
    link = &t->next;
  }
  ma->query_left = anchors.front().query_start;
  ma->text_left = anchors.front().text_start;
  ma->query_right = anchors.back().query_start + anchors.back().size;
  ma->text_right = anchors.back().text_start + anchors.back().size;
  ma->score = score;
  ma->text_chunk = chunk;
  return ma;
}

struct AnchorView {
  int text_end, diag, size;
  bool operator==(const AnchorView&) const = default;
};

std::vector<AnchorView> anchors_of(const MA* ma) {
  std::vector<AnchorView> out;
  for (const tuple* t = ma->tuples; t; t = t->next) out.push_back({t->text_end, t->diag, t->size});
  return out;
}

void release_record(MA* ma) {
  release_tuple_chain(ma->tuples);
  ma->tuples = nullptr;
  release_MA(ma);
}

// "" when the record's anchors are in order, do not overlap, are not empty and lie inside its
// bounds; else the first fault.
std::string record_fault(const MA* ma) {
  if (!ma->tuples) return "no anchor";
  const tuple* prev = nullptr;
  for (const tuple* t = ma->tuples; t; prev = t, t = t->next) {
    const int query_end = t->text_end - t->diag;
    if (t->size <= 0) return "empty anchor";
    if (t->text_end - t->size < ma->text_left || query_end - t->size < ma->query_left) return "anchor before the left bounds";
    if (t->text_end > ma->text_right || query_end > ma->query_right) return "anchor beyond the right bounds";
    if (prev && (t->text_end - t->size < prev->text_end || query_end - t->size < prev->text_end - prev->diag)) {
      return "anchors overlap or out of order";
    }
  }
  return "";
}

class Regroup : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_globals();
    gv_delta = 6;
    gv_max_abs_score = 5;
    gv_seqset[1].datasize = 1000000;
  }
  void TearDown() override {
    for (MA* ma = f.MA_list; ma;) {
      MA* next = ma->next;
      release_record(ma);
      ma = next;
    }
    release_regroup_area(&f);
    f = feature{};
    gv_seqset[1].datasize = 0;
  }
  void set_list(const std::vector<MA*>& records) {
    for (size_t i = 0; i + 1 < records.size(); ++i) records[i]->next = records[i + 1];
    f.MA_list = records.empty() ? nullptr : records.front();
    f.MA_list_tail = records.empty() ? nullptr : records.back();
  }
  std::vector<MA*> list() const {
    std::vector<MA*> out;
    for (MA* ma = f.MA_list; ma; ma = ma->next) out.push_back(ma);
    return out;
  }
  // Runs regrouping and returns what it wrote to standard error.
  std::string regroup() {
    testing::internal::CaptureStderr();
    regroup_windows(&f);
    return testing::internal::GetCapturedStderr();
  }
  feature f;
};

// Two pieces of score 100 and 80; the second placed by the case.
struct PairCase {
  const char* name;
  Anchor second;
  int second_score;
  bool joined;
  int joined_score;
  std::vector<AnchorView> joined_anchors;
};

TEST_F(Regroup, PairsJoinWithTheGapPenaltyOfTheirDistanceShiftAndOverlap) {
  const Anchor first{100, 1000, 100};  // query [100,200), text [1000,1100), diagonal 900
  const std::vector<PairCase> cases = {
      // gap 10 on both: m = 10, shift 0: 100 + 80 - 16 - 50 = 114
      {"collinear gap", {210, 1110, 80}, 80, true, 114, {{1100, 900, 100}, {1190, 900, 80}}},
      // three diagonals further, text gap 5, query gap 2: -16 - 3*4 - 2*5 = -38
      {"indel", {202, 1105, 80}, 80, true, 142, {{1100, 900, 100}, {1185, 903, 80}}},
      // overlap of 5: 2 * 5 * 5 = -50; the second anchor loses its first 5 positions
      {"overlap", {195, 1095, 80}, 80, true, 114, {{1100, 900, 100}, {1175, 900, 75}}},
      // 100 + 16 - 66 = 50 does not beat 100
      {"no gain", {210, 1110, 80}, 16, false, 0, {}},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    MA* a = make_record(100, {first});
    MA* b = make_record(c.second_score, {c.second});
    set_list({a, b});
    EXPECT_EQ(regroup(), "");
    if (!c.joined) {
      EXPECT_EQ(list(), (std::vector<MA*>{a, b}));
      EXPECT_EQ(f.nb_align_linked, 0);
      continue;
    }
    ASSERT_EQ(list(), std::vector<MA*>{a});
    EXPECT_EQ(f.MA_list_tail, a);
    EXPECT_EQ(a->score, c.joined_score);
    EXPECT_EQ(a->query_left, 100);
    EXPECT_EQ(a->text_left, 1000);
    EXPECT_EQ(a->query_right, c.second.query_start + c.second.size);
    EXPECT_EQ(a->text_right, c.second.text_start + c.second.size);
    EXPECT_EQ(anchors_of(a), c.joined_anchors);
    EXPECT_EQ(f.nb_align_linked, 1);
    // Three windows (64, 1024, 16384): two records in the first pass, one in each other.
    EXPECT_EQ(f.nb_align_postpros, 4);
  }
}

TEST_F(Regroup, CandidatesFartherThanTheDistanceLimitAreNotTested) {
  // With delta 6 the limit is 131072 / 13 = 10082 positions between X's start and Y's end; an
  // overlap of that size still gains for pieces of this score.
  for (const int overlap : {10081, 10082}) {
    SCOPED_TRACE(overlap);
    TearDown();
    SetUp();
    MA* y = make_record(200000, {{0, 0, 20000}});
    MA* x = make_record(200000, {{20000 - overlap, 20000 - overlap, 10000 + overlap}});
    set_list({y, x});
    EXPECT_EQ(regroup(), "");
    if (overlap == 10081) {
      ASSERT_EQ(list(), std::vector<MA*>{y});
      EXPECT_EQ(y->score, 400000 - 16 - 10 * overlap);
      EXPECT_EQ(anchors_of(y), (std::vector<AnchorView>{{20000, 0, 20000}, {30000, 0, 10000}}));
    } else {
      EXPECT_EQ(list(), (std::vector<MA*>{y, x}));
    }
  }
}

TEST_F(Regroup, OnlyBucketsWithinTheScoreRangeOfTheStartDiagonalAreVisited) {
  // X has score 100, so R = 100 / 4 + 16 / 4 = 29 and keys within 30 of its start key count.
  // Without a gap extension cost no shift is too far (and nothing divides by zero).
  struct Case {
    int gap_extend, offset;
    bool visited;
  };
  const std::vector<Case> cases = {{-4, 30, true}, {-4, 31, false}, {-4, -30, true}, {-4, -31, false}, {0, 5000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "extend " << c.gap_extend << " offset " << c.offset);
    TearDown();
    SetUp();
    gp_window_min = gp_window_max = 64;
    gp_gap_extend = c.gap_extend;
    // X: start key 2000 - 2000 = 0; Y ends at text 1050 with end key `offset`.
    MA* y = make_record(10, {{c.offset + 1000, 1000, 50}});
    MA* x = make_record(100, {{2000, 2000, 50}});
    set_list({y, x});
    EXPECT_EQ(regroup(), "");
    // Y's own bucket, X's own bucket, and Y's bucket again when it is in X's range.
    EXPECT_EQ(f.nb_grouping_tests, c.visited ? 3 : 2);
  }
}

TEST_F(Regroup, ATieBetweenTwoProducersGoesToTheLowerDiagonalAndTheOtherIsNotJoined) {
  // X (start key 0) gains 102 from either Y1 (end key -3) or Y2 (end key +3); Y1 is visited
  // first, so it is X's best producer. Y2 leaves the window first and its only customer prefers
  // Y1: Y2 stays as it is, Y1 absorbs X.
  MA* y1 = make_record(80, {{1887, 1890, 100}});  // ends at query 1987, text 1990
  MA* y2 = make_record(80, {{1890, 1887, 100}});  // ends at query 1990, text 1987
  MA* x = make_record(100, {{2000, 2000, 100}});
  set_list({y1, y2, x});
  EXPECT_EQ(regroup(), "");
  ASSERT_EQ(list(), (std::vector<MA*>{y1, y2}));
  EXPECT_EQ(y1->score, 102);
  EXPECT_EQ(y2->score, 80);
  EXPECT_EQ(anchors_of(y2), (std::vector<AnchorView>{{1987, -3, 100}}));
  EXPECT_EQ(anchors_of(y1), (std::vector<AnchorView>{{1990, 3, 100}, {2100, 0, 100}}));
}

TEST_F(Regroup, RecordsOfDifferentTextChunksAreNeverJoined) {
  // The collinear pair of the first test, split over chunks: as neighbours in different runs,
  // and in the same chunk but separated by a run of another chunk.
  MA* a = make_record(100, {{100, 1000, 100}}, 0);
  MA* b = make_record(80, {{210, 1110, 80}}, 1);
  MA* c = make_record(80, {{210, 1110, 80}}, 0);
  set_list({a, b, c});
  EXPECT_EQ(regroup(), "");
  EXPECT_EQ(list(), (std::vector<MA*>{a, b, c}));
  EXPECT_EQ(f.MA_list_tail, c);
  EXPECT_EQ(f.nb_align_linked, 0);
  EXPECT_EQ(a->score, 100);
  EXPECT_EQ(c->score, 80);
}

TEST_F(Regroup, WindowsGrowByTheCoefficientAndCanBeTurnedOff) {
  struct Case {
    int min, max;
    double coef;
    int passes;
  };
  // 0 -> 1 (never stuck), 1.5 truncates to 1 -> 2, 3, 4, 6, 9, then 13 is too large.
  const std::vector<Case> cases = {{64, 65536, 16.0, 3}, {0, 10, 1.5, 7}, {5, 5, 2.0, 1},
                                   {100, 50, 16.0, 0},   {64, 65536, 1.0, 0}, {64, 65536, 0.0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << "," << c.max << " coef " << c.coef);
    TearDown();
    SetUp();
    gp_window_min = c.min;
    gp_window_max = c.max;
    gp_window_coef = c.coef;
    MA* a = make_record(100, {{100, 1000, 100}});
    MA* b = make_record(80, {{210, 1110, 80}});
    MA* far = make_record(80, {{50000, 90000, 80}});
    set_list({a, b, far});
    EXPECT_EQ(regroup(), "");
    if (c.passes == 0) {
      EXPECT_EQ(list(), (std::vector<MA*>{a, b, far}));
      EXPECT_EQ(a->score, 100);
      EXPECT_EQ(f.nb_align_postpros, 0);
    } else {
      EXPECT_EQ(list(), (std::vector<MA*>{a, far}));
      EXPECT_EQ(f.nb_align_postpros, 3 + 2 * (c.passes - 1));
    }
    EXPECT_EQ(f.MA_list_tail, far);
  }
}

// The first record of a run absorbs its neighbour, then is itself appended to a later record
// that lies before it on the text: the link that pointed to it (the list head, or the last
// record of the previous run) must skip it, and the later windows start from the new first
// record.
TEST_F(Regroup, AnAbsorbedFirstRecordOfARunIsUnlinkedFromWhateverPointedToIt) {
  for (const bool previous_run : {false, true}) {
    SCOPED_TRACE(previous_run ? "after another run" : "at the list head");
    TearDown();
    SetUp();
    MA* h = make_record(3000, {{100, 1000, 100}}, 1);
    MA* r1 = make_record(3000, {{210, 1110, 80}}, 1);
    MA* x = make_record(3000, {{20, 1020, 80}}, 1);
    MA* z = make_record(100, {{10000, 5000, 100}}, 1);
    MA* z2 = make_record(100, {{20000, 6000, 100}}, 1);
    std::vector<MA*> records = {h, r1, x, z, z2};
    MA* before = nullptr;
    if (previous_run) {
      before = make_record(100, {{0, 0, 50}}, 0);
      records.insert(records.begin(), before);
    }
    set_list(records);
    EXPECT_EQ(regroup(), "");
    std::vector<MA*> expected = {x, z, z2};
    if (before) expected.insert(expected.begin(), before);
    ASSERT_EQ(list(), expected);
    EXPECT_EQ(f.MA_list_tail, z2);
    EXPECT_EQ(f.nb_align_linked, 2);
    // h + r1 = 5934; then x + (h + r1) with a text overlap of 100 and a shift of 100.
    EXPECT_EQ(x->score, 3000 + 5934 - 16 - 400 - 1000);
    EXPECT_EQ(x->query_right, 290);
    EXPECT_EQ(x->text_right, 1190);
    // h's anchor, cut to nothing where x ends, is dropped.
    EXPECT_EQ(anchors_of(x), (std::vector<AnchorView>{{1100, 1000, 80}, {1190, 900, 80}}));
  }
}

// B overlaps both A and its neighbour A2 heavily but scores enough to gain from either side: it
// is a customer of A2, and once A has absorbed A2 it also becomes a producer of the joined
// record. When that record leaves and absorbs B, the link between the two (in both directions)
// must go with them; the far records make the window drop one record at a time.
TEST_F(Regroup, APairLinkedBothWaysIsJoinedWithoutKeepingALinkToItself) {
  gp_window_min = gp_window_max = 64;
  MA* a = make_record(100000, {{1000, 1000, 100}});
  MA* a2 = make_record(100000, {{1110, 1110, 80}});
  MA* b = make_record(100000, {{1050, 1050, 200}});
  std::vector<MA*> records = {a, a2, b};
  for (int i = 0; i < 3; ++i) records.push_back(make_record(100, {{50000 * (i + 1), 10000 * (i + 1), 100}}));
  set_list(records);
  EXPECT_EQ(regroup(), "");
  EXPECT_EQ(list(), (std::vector<MA*>{a, records[3], records[4], records[5]}));
  EXPECT_EQ(f.nb_align_linked, 2);
  // (100000 + 100000 - 66) + 100000 - 16 - 10 * 140 for B's overlap of 140 with the joined pair.
  EXPECT_EQ(a->score, 298518);
  EXPECT_EQ(anchors_of(a), (std::vector<AnchorView>{{1100, 0, 100}, {1190, 0, 80}, {1250, 0, 60}}));
}

TEST(RegroupLinkTable, KeepsTheFourBestAndEvictionRemovesTheReverseLink) {
  TreeNode owner, c[6];
  auto link = [&](TreeNode& customer, int score) {
    const bool in = table_MA_insert(owner.customer, &customer, score, &owner);
    if (in) {
      EXPECT_TRUE(table_MA_insert(customer.producer, &owner, score, &customer));
    }
    return in;
  };
  auto scores = [&] {
    std::vector<std::pair<TreeNode*, int>> out;
    for (int i = 0; i < owner.customer.count; ++i) out.push_back({owner.customer.entry[i].node, owner.customer.entry[i].score});
    return out;
  };
  EXPECT_TRUE(link(c[0], 30));
  EXPECT_TRUE(link(c[1], 50));
  EXPECT_TRUE(link(c[2], 30));  // equal scores: the older entry stays first
  EXPECT_TRUE(link(c[3], 20));
  EXPECT_EQ(scores(), (std::vector<std::pair<TreeNode*, int>>{{&c[1], 50}, {&c[0], 30}, {&c[2], 30}, {&c[3], 20}}));
  EXPECT_FALSE(link(c[4], 20));  // not better than the weakest
  EXPECT_EQ(c[4].producer.count, 0);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(link(c[5], 40));  // evicts c[3], which forgets its producer
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(scores(), (std::vector<std::pair<TreeNode*, int>>{{&c[1], 50}, {&c[5], 40}, {&c[0], 30}, {&c[2], 30}}));
  EXPECT_EQ(c[3].producer.count, 0);

  // The producer side evicts the same way: c[5] takes a better producer.
  TreeNode better[4];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(table_MA_insert(better[i].customer, &c[5], 100, &better[i]));
    ASSERT_TRUE(table_MA_insert(c[5].producer, &better[i], 100, &c[5]));
  }
  ASSERT_TRUE(table_MA_insert(better[3].customer, &c[5], 100, &better[3]));
  ASSERT_TRUE(table_MA_insert(c[5].producer, &better[3], 100, &c[5]));  // evicts owner (40)
  for (int i = 0; i < owner.customer.count; ++i) EXPECT_NE(owner.customer.entry[i].node, &c[5]);
  EXPECT_EQ(owner.customer.count, 3);

  testing::internal::CaptureStderr();
  table_MA_delete(owner.customer, &c[4]);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "* Warning : \"table_MA_delete() element not found\" \n");
  EXPECT_EQ(owner.customer.count, 3);
}

TEST(RegroupWindowQueue, KeepsTextEndOrderWithEqualEndsInArrivalOrder) {
  MA records[5] = {};
  const int ends[5] = {5, 3, 5, 1, 3};
  WindowQueue q;
  std::vector<WindowNode*> nodes;
  for (int i = 0; i < 5; ++i) {
    records[i].text_right = ends[i];
    nodes.push_back(queue_push_and_sort_MA(q, &records[i]));
  }
  auto order = [&] {
    std::vector<MA*> out;
    for (WindowNode* n = q.first; n; n = n->next) out.push_back(n->ma);
    return out;
  };
  EXPECT_EQ(order(), (std::vector<MA*>{&records[3], &records[1], &records[4], &records[0], &records[2]}));
  queue_extract_MA(q, nodes[4]);
  queue_extract_MA(q, nodes[3]);
  EXPECT_EQ(order(), (std::vector<MA*>{&records[1], &records[0], &records[2]}));
  EXPECT_EQ(q.last->ma, &records[2]);
  for (WindowNode* n : nodes) delete n;
}

// Random lists of pieces of similarities (several text chunks, pieces on nearby diagonals with
// gaps and overlaps, multi-anchor records) must come out with every kept record well formed:
// anchors in order, not overlapping, inside the bounds, each an original anchor (possibly cut at
// its start), the first anchor the record's own, and no record lost without a join.
TEST_F(Regroup, RandomListsKeepEveryRecordWellFormed) {
  struct Shape {
    int min, max;
    double coef;
  };
  const std::vector<Shape> shapes = {{64, 65536, 16.0}, {1, 4000, 2.0}};
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    for (const Shape& shape : shapes) {
      std::printf("regroup random seed %u, windows %d,%d coef %g\n", seed, shape.min, shape.max, shape.coef);
      SCOPED_TRACE(testing::Message() << "seed " << seed << " coef " << shape.coef);
      TearDown();
      SetUp();
      gp_window_min = shape.min;
      gp_window_max = shape.max;
      gp_window_coef = shape.coef;
      std::mt19937 rng(seed);
      auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

      std::vector<MA*> records;
      for (int chunk = 0; chunk < 3; ++chunk) {
        int text = 5000 + uniform(0, 200);  // queries (text - diagonal) stay positive
        const int similarities = uniform(20, 60);
        std::vector<MA*> chunk_records;
        for (int s = 0; s < similarities; ++s) {
          int diag = uniform(-3000, 3000);
          text += uniform(-300, 800);
          text = std::max(text, 0);
          int t = text;
          const int pieces = uniform(1, 5);
          for (int p = 0; p < pieces; ++p) {
            std::vector<Anchor> anchors;
            const int count = uniform(1, 4);
            int score = 0;
            for (int k = 0; k < count; ++k) {
              const int size = uniform(8, 120);
              anchors.push_back({t - diag, t, size});
              score += 2 * size;
              // Gaps between anchors on both sequences: the diagonal grows by at most the
              // text gap.
              const int text_gap = uniform(0, 12);
              t += size + text_gap;
              diag += uniform(-3, std::min(3, text_gap));
            }
            MA* ma = make_record(score + uniform(-20, 20), anchors, chunk);
            // Borders beyond the anchors on either side.
            const int left = uniform(0, 6), right = uniform(0, 6);
            ma->query_left = std::max(0, ma->query_left - left);
            ma->text_left = std::max(0, ma->text_left - left);
            ma->query_right += right;
            ma->text_right += right;
            chunk_records.push_back(ma);
            t += uniform(-15, 40);  // the next piece may overlap this one
            diag += uniform(-8, 8);
          }
        }
        // Dense clusters (repeats): many short pieces on close diagonals, so that link tables
        // fill up, evict and refuse.
        const int clusters = uniform(2, 6);
        for (int k = 0; k < clusters; ++k) {
          text += uniform(200, 2000);
          const int diag = uniform(-3000, 3000);
          const int pieces = uniform(10, 30);
          for (int p = 0; p < pieces; ++p) {
            const int t = text + uniform(0, 600);
            const int size = uniform(10, 60);
            const int d = diag + uniform(-10, 10);
            chunk_records.push_back(make_record(2 * size + uniform(0, 60), {{t - d, t, size}}, chunk));
          }
        }
        // Creation order follows the text only roughly.
        for (size_t i = 1; i < chunk_records.size(); ++i) {
          if (uniform(0, 3) == 0) std::swap(chunk_records[i - 1], chunk_records[i]);
        }
        records.insert(records.end(), chunk_records.begin(), chunk_records.end());
      }

      std::map<const tuple*, AnchorView> original;
      std::map<const MA*, const tuple*> first_anchor;
      std::set<const tuple*> last_anchors;
      for (const MA* ma : records) {
        ASSERT_EQ(record_fault(ma), "") << "generated record";
        first_anchor[ma] = ma->tuples;
        for (const tuple* t = ma->tuples; t; t = t->next) {
          original[t] = {t->text_end, t->diag, t->size};
          if (!t->next) last_anchors.insert(t);
        }
      }
      set_list(records);
      ASSERT_EQ(regroup(), "");

      const std::vector<MA*> kept = list();
      EXPECT_EQ(static_cast<int>(kept.size()) + f.nb_align_linked, static_cast<int>(records.size()));
      EXPECT_GT(f.nb_align_linked, 0);
      ASSERT_FALSE(kept.empty());
      EXPECT_EQ(f.MA_list_tail, kept.back());
      // Kept records stay in their original order.
      size_t pos = 0;
      for (MA* ma : kept) {
        while (pos < records.size() && records[pos] != ma) ++pos;
        ASSERT_LT(pos, records.size()) << "record moved or unknown";
      }
      std::set<const tuple*> seen;
      for (const MA* ma : kept) {
        EXPECT_EQ(ma->tuples, first_anchor[ma]);
        EXPECT_EQ(record_fault(ma), "");
        for (const tuple* t = ma->tuples; t; t = t->next) {
          ASSERT_TRUE(original.count(t)) << "anchor not from the input";
          ASSERT_TRUE(seen.insert(t).second) << "anchor in two records";
          const AnchorView& o = original[t];
          EXPECT_EQ(t->text_end, o.text_end);
          EXPECT_EQ(t->diag, o.diag);
          EXPECT_LE(t->size, o.size);
          if (!t->next) {
            EXPECT_TRUE(last_anchors.count(t)) << "chain does not end where a record ended";
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vesk
