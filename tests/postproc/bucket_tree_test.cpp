/*
 * Runs random insertions and deletions on the tree and on a std::set side by side, so that the set
 * gives the right answer at each step. A recursive walk checks the tree's shape, and a walk along
 * the neighbour links checks the list in both directions. Further tests bound the height after
 * sorted input and expect the process to exit when a search path outgrows its limit.
 */
#include "postproc/bucket_tree.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <random>
#include <set>
#include <vector>

namespace vesk {
namespace {

// Checks heights, balance and key order below `b`; returns the subtree height or -1 on a fault.
int check_subtree(const Bucket* b, long long lo, long long hi, std::vector<int>& in_order) {
  if (!b) return 0;
  // Both bounds are exclusive, so a duplicate key fails too. They are long long so that the root's
  // range lies outside int and no key is refused there.
  if (b->key <= lo || b->key >= hi) return -1;
  const int left = check_subtree(b->left, lo, b->key, in_order);
  in_order.push_back(b->key);
  const int right = check_subtree(b->right, b->key, hi, in_order);
  // A fault below must be tested by itself: -1 beside an empty subtree's 0 differs by only 1 and
  // would pass as balanced.
  if (left < 0 || right < 0 || left - right > 1 || right - left > 1) return -1;
  const int height = 1 + std::max(left, right);
  return b->height == height ? height : -1;
}

// The tree is a balanced search tree holding exactly `keys`, and the key list runs through the
// same keys in order, both ways.
void expect_consistent(const BucketTree& tree, const std::set<int>& keys) {
  std::vector<int> in_order;
  ASSERT_GE(check_subtree(tree.root(), -(1LL << 40), 1LL << 40, in_order), 0);
  ASSERT_EQ(in_order, std::vector<int>(keys.begin(), keys.end()));
  ASSERT_EQ(tree.size(), static_cast<int>(keys.size()));
  if (keys.empty()) return;
  const Bucket* lowest = tree.find(*keys.begin());
  ASSERT_TRUE(lowest);
  EXPECT_EQ(lowest->lower, nullptr);
  std::vector<int> forward, backward;
  const Bucket* last = nullptr;
  for (const Bucket* b = lowest; b; b = b->greater) {
    forward.push_back(b->key);
    if (b->greater) {
      EXPECT_EQ(b->greater->lower, b);
    }
    last = b;
  }
  for (const Bucket* b = last; b; b = b->lower) backward.insert(backward.begin(), b->key);
  EXPECT_EQ(forward, in_order);
  EXPECT_EQ(backward, in_order);
}

// Nearest means the key itself, else the next lower one, else the smallest, not the least
// distance: with keys 0 and 10, asking for 9 gives 0.
const Bucket* expected_nearest(const BucketTree& tree, const std::set<int>& keys, int key) {
  if (keys.empty()) return nullptr;
  auto it = keys.lower_bound(key);
  if (it != keys.end() && *it == key) return tree.find(key);
  if (it != keys.begin()) return tree.find(*std::prev(it));
  return tree.find(*it);
}

TEST(BucketTree, RandomInsertionsAndDeletionsKeepBalanceOrderAndList) {
  const unsigned seed = 20240611;
  std::printf("bucket tree seed %u\n", seed);
  std::mt19937 rng(seed);
  BucketTree tree;
  std::set<int> keys;
  for (int step = 0; step < 4000; ++step) {
    // Only 600 keys, -300 to 299, over 4000 steps, so repeated insertions and successful deletions
    // are both frequent.
    const int key = static_cast<int>(rng() % 600) - 300;
    if (rng() % 3 != 0) {
      bool created = false;
      Bucket* b = tree.insert(key, &created);
      ASSERT_EQ(created, keys.insert(key).second) << "step " << step;
      ASSERT_EQ(b->key, key);
    } else if (Bucket* b = tree.find(key)) {
      tree.erase(b);
      keys.erase(key);
    } else {
      ASSERT_EQ(keys.count(key), 0u);
    }
    ASSERT_EQ(tree.nearest(key), expected_nearest(tree, keys, key)) << "step " << step;
    if (step % 50 == 0) {
      // A failed ASSERT in the helper only leaves the helper; this wrapper stops the test as well.
      ASSERT_NO_FATAL_FAILURE(expect_consistent(tree, keys)) << "step " << step;
    }
  }
  ASSERT_NO_FATAL_FAILURE(expect_consistent(tree, keys));
  while (!tree.empty()) {
    // The key must be read before the erase, which changes the root.
    keys.erase(tree.root()->key);
    tree.erase(tree.root());
    ASSERT_NO_FATAL_FAILURE(expect_consistent(tree, keys));
  }
  EXPECT_EQ(tree.nearest(0), nullptr);
}

TEST(BucketTree, AscendingKeysStayLogarithmic) {
  BucketTree tree;
  bool created = false;
  for (int k = 0; k < 100000; ++k) tree.insert(k, &created);
  // 17 levels are the minimum, since 16 hold only 65535 keys.
  EXPECT_LE(tree.root()->height, 18);  // an AVL tree of 100000 keys is at most 1.44 log2 n high
  EXPECT_EQ(tree.nearest(-5)->key, 0);
  EXPECT_EQ(tree.nearest(200000)->key, 99999);
}

using BucketTreeDeathTest = ::testing::Test;

TEST_F(BucketTreeDeathTest, SearchPathsLongerThanTheStackEndTheRun) {
  // With room for 3 buckets on a path, keys 1..8 fit and key 9 needs a fourth step.
  EXPECT_EXIT(
      {
        BucketTree tree(3);
        bool created = false;
        for (int k = 1; k <= 9; ++k) tree.insert(k, &created);
      },
      ::testing::ExitedWithCode(1),
      "^\\* Error : \"maximal avl tree heigh exceeded, \\(try with -w 0 parameter\\)\\\\n\" \n$");
  // The limit is lowered after building, so erase meets it, not insert; 64 keys need at least 7
  // levels.
  EXPECT_EXIT(
      {
        BucketTree tree;
        bool created = false;
        for (int k = 1; k <= 64; ++k) tree.insert(k, &created);
        tree.set_path_limit(2);
        tree.erase(tree.root());
      },
      ::testing::ExitedWithCode(1),
      "^\\* Error : \"maximal avltree heigh exceeded, \\(try with -w 0 parameter\\)\" \n$");
}

}  // namespace
}  // namespace vesk
