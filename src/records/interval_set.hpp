// Sets of disjoint half-open intervals [start, end) of one sequence, kept in order of start: the
// letters already taken by chosen alignments, asked whether a new interval meets any of them.
#pragma once

#include <iterator>
#include <map>

namespace vesk {

class IntervalSet {
 public:
  // Whether [start, end) shares a position with an interval of the set.
  bool meets(long start, long end) const {
    auto it = by_start_.lower_bound(end);
    if (it == by_start_.begin()) return false;
    --it;  // the interval of largest start below `end` also has the largest end among them
    return it->second > start;
  }
  // Adds [start, end), which must meet no interval of the set.
  void add(long start, long end) {
    if (end > start) by_start_.emplace(start, end);
  }

 private:
  std::map<long, long> by_start_;
};

}  // namespace vesk
