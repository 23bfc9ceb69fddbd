// Height-balanced (AVL) search tree of buckets keyed by an int, for regrouping: one bucket per end
// diagonal of the records in the current window. Besides the tree links, the buckets form a doubly
// linked list in key order so that a search can walk outwards from a bucket to its neighbours.
// Insertion and deletion record their search paths in fixed stacks; a path that would not fit
// ends the process with an error.
// see: Adelson-Velsky & Landis, Soviet Math Doklady 1962
#pragma once

namespace vesk {

struct TreeNode;  // regrouping's per-record node; buckets only hold the queue ends

struct Bucket {
  int key = 0;
  int height = 1;             // height of the subtree rooted here (a leaf has 1)
  Bucket* left = nullptr;     // tree children
  Bucket* right = nullptr;
  Bucket* lower = nullptr;    // bucket with the next smaller key
  Bucket* greater = nullptr;  // bucket with the next greater key
  TreeNode* first = nullptr;  // queue of the records with this key, by text end ascending
  TreeNode* last = nullptr;
};

class BucketTree {
 public:
  static constexpr int kMaxPathSteps = 255;

  // `path_limit` (at most kMaxPathSteps) bounds the number of buckets on a search path.
  explicit BucketTree(int path_limit = kMaxPathSteps);
  ~BucketTree();
  BucketTree(const BucketTree&) = delete;
  BucketTree& operator=(const BucketTree&) = delete;

  bool empty() const { return root_ == nullptr; }
  Bucket* root() const { return root_; }
  int size() const { return size_; }

  // The bucket with `key`, or nullptr.
  Bucket* find(int key) const;
  // The bucket with `key` if any; else the one with the greatest key below it; else the one with
  // the smallest key above it; nullptr for an empty tree.
  Bucket* nearest(int key) const;
  // Returns the bucket of `key`, creating it (empty, linked into the key list) when absent;
  // *created tells which.
  Bucket* insert(int key, bool* created);
  // Removes `b` from the tree and the key list and releases it.
  void erase(Bucket* b);
  // Changes the bound on search paths (at most kMaxPathSteps).
  void set_path_limit(int path_limit);

 private:
  Bucket* root_ = nullptr;
  int size_ = 0;
  int path_limit_;
  Bucket* path_[kMaxPathSteps];
  bool went_right_[kMaxPathSteps];
};

}  // namespace vesk
