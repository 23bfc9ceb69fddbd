/*
 * Keeps buckets in an AVL tree and, at the same time, in a list ordered by key. Insert and erase
 * note the buckets they pass in path_ and the direction taken in went_right_, then walk that path
 * back up, relinking and rebalancing each subtree until the new root is known. Both use the same
 * two arrays, so these hold nothing of use between calls. Rotations touch only tree links and
 * heights; the list is changed only where a bucket comes or goes.
 */
#include "postproc/bucket_tree.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "run/messages.hpp"

namespace vesk {
namespace {

int height(const Bucket* b) { return b ? b->height : 0; }

void update_height(Bucket* b) { b->height = 1 + std::max(height(b->left), height(b->right)); }

// Needs a left child. b ends up below l, so its height has to be updated first.
Bucket* rotate_right(Bucket* b) {
  Bucket* l = b->left;
  b->left = l->right;
  l->right = b;
  update_height(b);
  update_height(l);
  return l;
}

Bucket* rotate_left(Bucket* b) {
  Bucket* r = b->right;
  b->right = r->left;
  r->left = b;
  update_height(b);
  update_height(r);
  return r;
}

// Restores the height and the balance of the subtree at `b` (its children are balanced and
// differ in height by at most 2); returns the new subtree root.
Bucket* rebalance(Bucket* b) {
  update_height(b);
  const int balance = height(b->left) - height(b->right);
  if (balance > 1) {
    // When the inner grandchild is the taller one, one rotation is not enough: with left heights 1
    // and 2 and a right subtree of 1, it would leave 1 against 3. Equal heights, which an erase
    // can produce, take the single rotation.
    if (height(b->left->left) < height(b->left->right)) b->left = rotate_left(b->left);
    return rotate_right(b);
  }
  if (balance < -1) {
    if (height(b->right->right) < height(b->right->left)) b->right = rotate_right(b->right);
    return rotate_left(b);
  }
  return b;
}

constexpr const char* kInsertPathError =
    "maximal avl tree heigh exceeded, (try with -w 0 parameter)\\n";
constexpr const char* kErasePathError = "maximal avltree heigh exceeded, (try with -w 0 parameter)";

}  // namespace

BucketTree::BucketTree(int path_limit)
    : path_limit_(std::clamp(path_limit, 1, kMaxPathSteps)) {}

// The clamp keeps path indexes inside the arrays.
void BucketTree::set_path_limit(int path_limit) { path_limit_ = std::clamp(path_limit, 1, kMaxPathSteps); }

BucketTree::~BucketTree() {
  std::vector<Bucket*> pending;
  if (root_) pending.push_back(root_);
  while (!pending.empty()) {
    Bucket* b = pending.back();
    pending.pop_back();
    if (b->left) pending.push_back(b->left);
    if (b->right) pending.push_back(b->right);
    delete b;
  }
}

Bucket* BucketTree::find(int key) const {
  Bucket* b = root_;
  while (b && b->key != key) b = key < b->key ? b->left : b->right;
  return b;
}

// The key below wins even when the one above is closer: with 10, 20 and 30, nearest(29) gives 20,
// and nearest(5) gives 10.
Bucket* BucketTree::nearest(int key) const {
  Bucket* below = nullptr;
  Bucket* above = nullptr;
  for (Bucket* b = root_; b;) {
    if (b->key == key) return b;
    if (b->key < key) {
      below = b;
      b = b->right;
    } else {
      above = b;
      b = b->left;
    }
  }
  return below ? below : above;
}

Bucket* BucketTree::insert(int key, bool* created) {
  int depth = 0;
  Bucket* lower = nullptr;    // last bucket passed on the left: the key's predecessor
  Bucket* greater = nullptr;  // last bucket passed on the right: its successor
  for (Bucket* b = root_; b;) {
    if (b->key == key) {
      *created = false;
      return b;
    }
    // Tested before the arrays are written; a bucket with the wanted key is still returned at this
    // depth.
    if (depth == path_limit_) error_exit(kInsertPathError);
    const bool right = b->key < key;
    path_[depth] = b;
    went_right_[depth] = right;
    ++depth;
    if (right) {
      lower = b;
      b = b->right;
    } else {
      greater = b;
      b = b->left;
    }
  }
  Bucket* fresh = new (std::nothrow) Bucket;
  if (!fresh) allocation_error("n", "\"new_avl_node\"()");
  fresh->key = key;
  fresh->lower = lower;
  fresh->greater = greater;
  // The two neighbours were adjacent in the list, so the new bucket goes between them without a
  // search: 25 added to 10, 20, 30 lands between 20 and 30.
  if (lower) lower->greater = fresh;
  if (greater) greater->lower = fresh;
  *created = true;
  ++size_;

  Bucket* child = fresh;
  for (int i = depth - 1; i >= 0; --i) {
    Bucket* parent = path_[i];
    (went_right_[i] ? parent->right : parent->left) = child;
    child = rebalance(parent);
  }
  root_ = child;
  return fresh;
}

// The bucket is matched by address, with its key only steering the descent, so target must still
// be alive.
void BucketTree::erase(Bucket* target) {
  int depth = 0;
  auto push = [&](Bucket* b, bool right) {
    if (depth == path_limit_) error_exit(kErasePathError);
    path_[depth] = b;
    went_right_[depth] = right;
    ++depth;
  };
  Bucket* b = root_;
  while (b && b != target) {
    const bool right = b->key < target->key;
    push(b, right);
    b = right ? b->right : b->left;
  }
  if (!b) return;  // not in this tree

  // `child` is what the lowest bucket of the path gets in place of the removed link.
  Bucket* child;
  if (!target->left || !target->right) {
    child = target->left ? target->left : target->right;
  } else {
    // The successor (leftmost bucket of the right subtree) takes the target's place.
    const int target_depth = depth;
    push(target, true);
    Bucket* successor = target->right;
    while (successor->left) {
      push(successor, false);
      successor = successor->left;
    }
    // Has to be read before successor->right is overwritten below.
    child = successor->right;
    successor->left = target->left;
    // If the successor is the target's own right child, this briefly links it to itself; the first
    // step of the loop below then replaces that link with child.
    successor->right = target->right;
    // The successor takes the target's slot in the path, so the walk up relinks it and recomputes
    // its height.
    path_[target_depth] = successor;
  }
  for (int i = depth - 1; i >= 0; --i) {
    Bucket* node = path_[i];
    (went_right_[i] ? node->right : node->left) = child;
    child = rebalance(node);
  }
  root_ = child;

  if (target->lower) target->lower->greater = target->greater;
  if (target->greater) target->greater->lower = target->lower;
  --size_;
  delete target;
}

}  // namespace vesk
