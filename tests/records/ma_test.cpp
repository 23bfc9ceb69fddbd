#include "records/ma.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/config.hpp"
#include "run/messages.hpp"
#include "records/tuple.hpp"
#include "support/test_support.hpp"

namespace vesk {
namespace {

class MaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_globals();
    gv_dots_open = 0;
    f_.TUcount = counts_;
  }
  void TearDown() override {
    for (MA* m = f_.MA_list; m;) {
      MA* next = m->next;
      release_MA(m);
      m = next;
    }
  }

  // A list of tuples with the given text ends, all of size 10 on diagonal `diag`.
  tuple_list* make_list(const std::vector<int>& ends, int diag) {
    tuple** link = &list_.tuples;
    for (int e : ends) {
      *link = CreateTuple(e, diag, 10);
      link = &(*link)->next;
    }
    return &list_;
  }
  std::vector<int> list_ends() const {
    std::vector<int> v;
    for (tuple* t = list_.tuples; t; t = t->next) v.push_back(t->text_end);
    return v;
  }

  int counts_[32] = {};
  feature f_;
  tuple_list list_{nullptr, nullptr};
};

TEST_F(MaTest, CreateTakesTheRunOutOfTheListAndRemovesTheOffset) {
  f_.diag_offset = 500;
  f_.reverse = 1;
  f_.text_chunk = 3;
  f_.query_chunk = 2;
  // Text block 100..110 against query block 160..170: true diagonal -60, stored with the offset.
  tuple_list* tl = make_list({110, 130, 150, 170}, 440);
  tuple* second = tl->tuples->next;
  tuple* third = second->next;

  CreateMA(95, 35, 200, 140, 7, 9, tl, tl->tuples, second, third, 123, 3.25, record_origin(&f_),
           record_sink(&f_));
  ASSERT_NE(f_.MA_list, nullptr);
  const MA& m = *f_.MA_list;
  EXPECT_EQ(list_ends(), (std::vector<int>{110, 170}));
  ASSERT_EQ(m.tuples, second);
  EXPECT_EQ(second->next, third);
  EXPECT_EQ(third->next, nullptr);
  EXPECT_EQ(second->diag, -60);
  EXPECT_EQ(third->diag, -60);
  EXPECT_EQ(tl->tuples->diag, 440);  // tuples left in the list keep the scan's offset
  EXPECT_EQ(std::vector<int>({m.query_left, m.text_left, m.query_right, m.text_right, m.left_score,
                              m.right_score, m.score, m.reverse, m.text_chunk, m.query_chunk}),
            std::vector<int>({95, 35, 200, 140, 7, 9, 123, 1, 3, 2}));
  EXPECT_FLOAT_EQ(m.entropy, 3.25f);
  EXPECT_EQ(f_.nb_align_detected, 1);

  // A run at the head of the list, appended after the first record.
  CreateMA(0, 0, 1, 1, 0, 0, tl, nullptr, tl->tuples, tl->tuples, 1, 0.0, record_origin(&f_), record_sink(&f_));
  EXPECT_EQ(list_ends(), (std::vector<int>{170}));
  EXPECT_EQ(f_.MA_list->next, f_.MA_list_tail);
  EXPECT_EQ(f_.MA_list_tail->tuples->text_end, 110);
  EXPECT_EQ(f_.nb_align_detected, 2);
  release_tuple_chain(list_.tuples);
}

TEST_F(MaTest, ScoreClassLimitRaisesTheThresholdToTheClassCeiling) {
  gp_max_ungapped = 1;
  f_.ungapped_score_threshold = 20;
  testing::internal::CaptureStderr();
  CountMA(&f_, 40);  // class 6 (32..63), first of its class
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(f_.ungapped_score_threshold, 20);

  testing::internal::CaptureStderr();
  CountMA(&f_, 63);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n* Warning : \"-O limit reached => increasing score threshold\" \n"
            "  the ungapped score threshold is now set to 63\n");
  EXPECT_EQ(f_.ungapped_score_threshold, 63);
  EXPECT_EQ(counts_[6], 2);

  // The ceiling is no longer above the threshold: counted, never raised again.
  testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) CountMA(&f_, 50);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(counts_[6], 7);

  // An open dot line gets its own newline first and is closed.
  gv_dots_open = 1;
  CountMA(&f_, 100);
  testing::internal::CaptureStderr();
  CountMA(&f_, 127);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n\n* Warning : \"-O limit reached => increasing score threshold\" \n"
            "  the ungapped score threshold is now set to 127\n");
  EXPECT_EQ(gv_dots_open, 0);
  EXPECT_EQ(f_.ungapped_score_threshold, 127);
}

TEST_F(MaTest, ScoreClassesFollowTheSignificantBits) {
  struct Case {
    int score, cls;
  };
  for (Case c : {Case{-7, 0}, Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{4, 3},
                 Case{1000, 10}, Case{2147483647, 31}}) {
    int before[32];
    std::copy(counts_, counts_ + 32, before);
    CountMA(&f_, c.score);
    for (int k = 0; k < 32; ++k) EXPECT_EQ(counts_[k], before[k] + (k == c.cls)) << c.score;
  }
}

}  // namespace
}  // namespace vesk
