#include "align/dp_area.hpp"
#include "hits/resolve.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "align/scoring_fixture.hpp"
#include "hits/scan_setup.hpp"
#include "align/xdrop.hpp"
#include "run/config.hpp"
#include "run/messages.hpp"
#include "records/ma.hpp"
#include "records/tuple.hpp"
#include "seed/motifs.hpp"

namespace vesk {
namespace {

using test::encode;

// Text start, query start and size of an anchor on its true diagonal.
struct Block {
  int text_start, query_start, size;
  bool operator==(const Block&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Block& b) {
  return os << "{t" << b.text_start << " q" << b.query_start << " n" << b.size << "}";
}

TEST(SegmentEntropy, CountsOverlappingTriplets) {
  test::reset_scoring(6);
  const double third = 1.0 / 3, sixth = 1.0 / 6;
  const double acgt8 = -(2 * third * std::log2(third) + 2 * sixth * std::log2(sixth));
  struct Case {
    std::string letters;
    double bits;
  };
  for (const Case& c : {Case{"", 0.0}, Case{"AC", 0.0}, Case{"ACG", 0.0}, Case{"AAAAAAAA", 0.0},
                        Case{"ACGTACGT", acgt8}, Case{"acgtACGT", acgt8}, Case{"ACGA", 1.0}}) {
    const auto codes = encode(c.letters);
    EXPECT_NEAR(segment_entropy(codes.data(), static_cast<int>(codes.size())), c.bits, 1e-12) << c.letters;
  }
}

class ResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_resolution();
    initialise_aligment(kDpBufferSize, &f_);
    f_.dp_area = new DpArea;
    f_.TUcount = counts_;
    f_.ungapped_score_threshold = 50;
    sequences(400, 400);
  }
  void TearDown() override {
    clear();
    delete[] f_.buffer01;
    delete f_.dp_area;
  }

  // Drops every record and tuple so that one test can run several cases.
  void clear() {
    for (MA* m = f_.MA_list; m;) {
      MA* next = m->next;
      release_MA(m);
      m = next;
    }
    f_.MA_list = f_.MA_list_tail = nullptr;
    f_.nb_align_detected = 0;
    release_tuple_chain(list_.tuples);
    list_.tuples = nullptr;
    std::fill(std::begin(counts_), std::end(counts_), 0);
  }

  // Unrelated random query and text; the scan's offset is the query length, as in a two-file
  // search.
  void sequences(int query_length, int text_length) {
    q_ = test::random_bases(rng_, query_length);
    t_ = test::random_bases(rng_, text_length);
    f_.diag_offset = query_length;
  }
  void plant(int query_pos, int text_pos, int n) {
    for (int k = 0; k < n; ++k) t_[text_pos + k] = q_[query_pos + k];
  }
  void mismatch(int query_pos, int text_pos, int n) {
    for (int k = 0; k < n; ++k) t_[text_pos + k] = test::transversion_of(q_[query_pos + k]);
  }
  tuple* add(int text_start, int query_start, int size) {
    const int text_end = text_start + size;
    tuple* t = CreateTuple(text_end, text_end - (query_start + size) + f_.diag_offset, size);
    tuple** link = &list_.tuples;
    while (*link) link = &(*link)->next;
    *link = t;
    return t;
  }
  void resolve() {
    ResolveTupleList(&list_, q_.data(), static_cast<int>(q_.size()), t_.data(),
                     static_cast<int>(t_.size()), &f_);
  }
  std::vector<MA*> records() const {
    std::vector<MA*> v;
    for (MA* m = f_.MA_list; m; m = m->next) v.push_back(m);
    return v;
  }
  static std::vector<Block> anchors(const MA* m) {
    std::vector<Block> v;
    for (tuple* t = m->tuples; t; t = t->next)
      v.push_back({t->text_end - t->size, t->text_end - t->diag - t->size, t->size});
    return v;
  }
  int counted() const {
    int n = 0;
    for (int c : counts_) n += c;
    return n;
  }

  std::mt19937 rng_{2024};
  std::vector<unsigned char> q_, t_;
  int counts_[32] = {};
  feature f_;
  tuple_list list_{nullptr, nullptr};
};

TEST_F(ResolveTest, LeadingBlocksWithoutPositiveScoreAreDropped) {
  mismatch(100, 100, 40);
  add(60, 60, 0);     // empty block: score 0
  add(100, 100, 40);  // all transversions
  resolve();
  EXPECT_EQ(list_.tuples, nullptr);
  EXPECT_TRUE(records().empty());
  EXPECT_EQ(counted(), 0);

  plant(200, 200, 50);
  add(100, 100, 40);
  add(200, 200, 50);
  resolve();
  EXPECT_EQ(list_.tuples, nullptr);
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(anchors(records()[0]), (std::vector<Block>{{200, 200, 50}}));
  EXPECT_EQ(counted(), 1);
}

TEST_F(ResolveTest, BlocksOnOneDiagonalAreJoinedAcrossMismatches) {
  plant(150, 150, 100);
  mismatch(195, 195, 3);  // the 15 letters between the blocks score 12 * 5 - 3 * 4 = 48
  add(150, 150, 40);
  add(205, 205, 40);
  resolve();
  ASSERT_EQ(records().size(), 1u);
  const MA* m = records()[0];
  EXPECT_EQ(anchors(m), (std::vector<Block>{{150, 150, 40}, {205, 205, 40}}));
  EXPECT_EQ(m->score, m->left_score + 200 + 48 + 200 + m->right_score);
  EXPECT_GE(m->right_score, 25);  // the planted copy goes on five letters
  EXPECT_GE(m->query_right, 250);
  EXPECT_EQ(m->query_right - m->query_left, m->text_right - m->text_left);
}

// The first gap alignment computed ahead: its arguments are those of the walk's first join (from
// the first block of positive score to the next), and the walk takes a value handed to it only
// for exactly those arguments.
TEST_F(ResolveTest, FirstGapAlignmentComputedAheadIsTakenOnlyForItsOwnArguments) {
  plant(150, 150, 100);
  mismatch(195, 195, 3);  // the gap between the blocks scores 48, as above
  const auto build = [&] {
    add(100, 100, 0);  // no positive score: the walk starts at the next block
    add(150, 150, 40);
    add(205, 205, 40);
  };
  build();
  tuple_list* const lists[] = {&list_};
  BridgeAhead ahead;
  bool have = false;
  const auto compute_ahead = [&] { bridges_ahead(lists, 1, q_.data(), t_.data(), f_.diag_offset, &ahead, &have); };
  compute_ahead();
  EXPECT_EQ(ahead.query_end, 190);
  EXPECT_EQ(ahead.text_end, 190);
  EXPECT_EQ(ahead.query_gap, 15);
  EXPECT_EQ(ahead.text_gap, 15);
  EXPECT_EQ(ahead.limit, gp_xdrop + 200);
  EXPECT_EQ(alignment_Xdrop(q_.data(), 190, 15, t_.data(), 190, 15, ahead.limit, f_.buffer01), 48);
  if (have) {
    EXPECT_EQ(ahead.value, 48);  // computed in lanes (where the processor has them)
  }

  const auto run = [&](const BridgeAhead* given) {
    clear();
    build();
    ResolveContext context = resolve_context(&f_);
    context.ahead = given;
    ResolveTupleList(&list_, q_.data(), static_cast<int>(q_.size()), t_.data(), static_cast<int>(t_.size()),
                     context);
    std::vector<std::vector<Block>> found;
    for (const MA* m : records()) found.push_back(anchors(m));
    return found;
  };
  const auto joined = std::vector<std::vector<Block>>{{{150, 150, 40}, {205, 205, 40}}};
  EXPECT_EQ(run(nullptr), joined);
  ahead.value = 48;
  EXPECT_EQ(run(&ahead), joined);
  ahead.value = NEG;  // a gap that can never be crossed: the blocks stay apart
  EXPECT_NE(run(&ahead), joined);
  ++ahead.limit;  // another alignment's arguments: the value is not taken
  EXPECT_EQ(run(&ahead), joined);

  clear();
  add(150, 150, 40);
  compute_ahead();
  EXPECT_FALSE(have);  // one block
  add(180, 180, 40);   // overlapping: charged by formula, not aligned
  compute_ahead();
  EXPECT_FALSE(have);
}

TEST_F(ResolveTest, OverlappingNeighbourBlocksAreBothTrimmedAtTheJunction) {
  plant(150, 150, 50);
  plant(189, 190, 50);  // diagonal +1, overlapping the first block by 11 query and 10 text letters
  add(150, 150, 50);
  add(190, 189, 50);
  resolve();
  ASSERT_EQ(records().size(), 1u);
  // Cut = max(overlap 11, smallest span 12): the first block loses its last 12 letters, the
  // second its first 12.
  EXPECT_EQ(anchors(records()[0]), (std::vector<Block>{{150, 150, 38}, {202, 201, 38}}));
}

TEST_F(ResolveTest, ScoreAndEntropyBoundsAreStrict) {
  struct Case {
    const char* name;
    bool low_complexity;
    int threshold;
    double entropy_bound;  // < 0: exactly the entropy of the segment
    bool kept;
  };
  for (const Case& c : {Case{"score equals threshold", false, 200, 2.8, false},
                        Case{"one point above", false, 199, 2.8, true},
                        Case{"entropy equals bound", false, 199, -1.0, false},
                        Case{"zero entropy with -e 0", true, 199, 0.0, false}}) {
    SCOPED_TRACE(c.name);
    clear();
    // The block covers both sequences whole: no room for any border extension.
    sequences(40, 40);
    if (c.low_complexity) q_.assign(40, 0);
    t_ = q_;
    f_.ungapped_score_threshold = c.threshold;
    gp_entropy = c.entropy_bound >= 0 ? c.entropy_bound : segment_entropy(q_.data(), 40);
    add(0, 0, 40);
    resolve();
    EXPECT_EQ(list_.tuples, nullptr);
    EXPECT_EQ(records().size(), c.kept ? 1u : 0u);
    EXPECT_EQ(counts_[8], 1);  // 200 is in the class 128..255, counted either way
    if (c.kept) {
      EXPECT_EQ(records()[0]->score, 200);
    }
  }
}

TEST_F(ResolveTest, WeakBlockBetweenStrongOnesIsSkipped) {
  sequences(600, 600);
  plant(150, 150, 130);
  plant(250, 203, 10);  // a short copy from far along the query, inside the gap
  add(150, 150, 50);
  add(203, 250, 10);
  add(230, 230, 50);
  resolve();
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(anchors(records()[0]), (std::vector<Block>{{150, 150, 50}, {230, 230, 50}}));
}

TEST_F(ResolveTest, LookAheadSkipsAJoinableBlockWhenTheNextIsBetterReachedDirectly) {
  plant(150, 150, 130);
  plant(194, 195, 20);  // a copy one diagonal over, overlapping the end of the first block
  add(150, 150, 50);
  add(195, 194, 20);
  add(230, 230, 50);
  resolve();
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(anchors(records()[0]), (std::vector<Block>{{150, 150, 50}, {230, 230, 50}}));
}

TEST_F(ResolveTest, StrongBlockThatDoesNotFitBecomesItsOwnRecord) {
  struct Case {
    int threshold;
    size_t records;
  };
  for (Case c : {Case{100, 2}, Case{200, 1}}) {
    SCOPED_TRACE(c.threshold);
    clear();
    sequences(600, 600);
    plant(150, 150, 50);
    plant(500, 300, 40);
    f_.ungapped_score_threshold = c.threshold;
    add(150, 150, 50);
    add(300, 500, 40);  // block score 200, far off the first block's diagonal
    resolve();
    const auto found = records();
    ASSERT_EQ(found.size(), c.records);
    if (c.records == 2) {
      EXPECT_EQ(anchors(found[0]), (std::vector<Block>{{300, 500, 40}}));
      EXPECT_EQ(found[0]->tuples->diag, -200);
    }
    EXPECT_EQ(anchors(found.back()), (std::vector<Block>{{150, 150, 50}}));
    EXPECT_EQ(found.back()->tuples->diag, 0);
  }
}

TEST_F(ResolveTest, FarRecordGetsItsFinalBordersFromTheBandedExtension) {
  plant(200, 200, 50);
  plant(160, 159, 40);     // the left flank continues one diagonal over...
  mismatch(199, 199, 1);   // ...after one extra text letter
  mismatch(158, 157, 2);
  add(200, 200, 50);

  int banded = 0, bq = 200, bt = 200;
  left_alignment_Xdrop(q_.data(), 200, 142, t_.data(), 200, 142, 25, &banded, &bq, &bt, f_.buffer01);
  int jump = 0, jq = 200, jt = 200;
  left_alignment_jump(q_.data(), 200, 142, t_.data(), 200, 142, 25, &jump, &jq, &jt, 400);
  ASSERT_NE(banded, jump);  // the two forms charge the gap differently

  resolve();
  ASSERT_EQ(records().size(), 1u);
  const MA* m = records()[0];
  EXPECT_EQ(m->left_score, banded);
  EXPECT_EQ(m->query_left, bq);
  EXPECT_EQ(m->text_left, bt);
  EXPECT_EQ(m->score, m->left_score + 250 + m->right_score);
}

TEST_F(ResolveTest, BlocksInImpossibleOrderAreReportedAndOneIsDropped) {
  // A score bound below the real matrix scores lets a join reach the order check.
  gv_max_abs_score = 1;
  gv_dots_open = 1;
  plant(200, 200, 50);
  plant(100, 100, 50);
  add(200, 200, 50);
  add(100, 100, 50);  // before the first block on both sequences
  testing::internal::CaptureStderr();
  resolve();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n* Warning : \"negative gap size in RESOLVE_OVERLAPS\" \n"
            "\t tuple : [(TBL:     -200,TEL:     -150),(TBR:      200,TBL:      250)] \t diag :       400 \t size :        50 \n"
            "\t tuple : [(TBL:     -300,TEL:     -250),(TBR:      100,TBL:      150)] \t diag :       400 \t size :        50 \n");
  EXPECT_EQ(gv_dots_open, 0);
  EXPECT_EQ(list_.tuples, nullptr);
  ASSERT_EQ(records().size(), 1u);
  EXPECT_EQ(anchors(records()[0]), (std::vector<Block>{{200, 200, 50}}));
}

}  // namespace
}  // namespace vesk
