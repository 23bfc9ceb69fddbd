/*
 * Labels alignments representative, primary or secondary within each second-file record and
 * derives their mapping qualities. The list is grouped by text_chunk, then each group is placed by
 * descending score against a Painting of the positions already taken. Qualities are computed last,
 * because a secondary met late can still raise the best competing score of its owner.
 */
#include "output/mapping_quality.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <vector>

namespace vesk {

namespace {

// Positions of one second-file record painted by the primary alignment that took them first:
// disjoint segments start -> (end, owner).
class Painting {
 public:
  struct Owned {
    long covered = 0;      // positions of [start, end) already owned
    size_t owner = 0;      // the owner of most of them
  };

  // Counts only the overlap with [start, end). Owners are compared in ascending index with a
  // strict test, so on equal shares the smallest index wins.
  Owned owned(long start, long end) const {
    Owned result;
    std::map<size_t, long> by_owner;
    for (auto it = first_segment(start); it != segments_.end() && it->first < end; ++it) {
      const long a = std::max(start, it->first), b = std::min(end, it->second.end);
      if (b <= a) continue;
      result.covered += b - a;
      by_owner[it->second.owner] += b - a;
    }
    long most = 0;
    for (const auto& [owner, n] : by_owner)
      if (n > most) {
        most = n;
        result.owner = owner;
      }
    return result;
  }

  // Paints the positions of [start, end) that nobody owns yet.
  void paint(long start, long end, size_t owner) {
    // Gaps are gathered first and inserted after the walk, so the walk never meets its own
    // segments and all of them stay disjoint. With [10, 20) owned, painting [5, 30) adds [5, 10)
    // and [20, 30).
    std::vector<std::pair<long, long>> gaps;
    long at = start;
    for (auto it = first_segment(start); it != segments_.end() && it->first < end; ++it) {
      if (it->second.end <= at) continue;
      if (it->first > at) gaps.emplace_back(at, it->first);
      at = std::max(at, it->second.end);
    }
    if (at < end) gaps.emplace_back(at, end);
    for (const auto& [a, b] : gaps) segments_.emplace(a, Segment{b, owner});
  }

 private:
  struct Segment {
    long end;
    size_t owner;
  };
  // Segments are disjoint, so of those starting at or before start only the last can reach past
  // it; upper_bound skips that one and the step back recovers it.
  std::map<long, Segment>::const_iterator first_segment(long start) const {
    auto it = segments_.upper_bound(start);
    if (it != segments_.begin() && std::prev(it)->second.end > start) --it;
    return it;
  }
  std::map<long, Segment> segments_;
};

// A score of 100 against 75 gives 60 * 0.25 = 15, and a tie gives 0.
int quality(int s1, int s2) {
  if (s2 <= 0 || s1 <= 0) return 60;
  const double q = 60.0 * (1.0 - static_cast<double>(s2) / s1);
  return static_cast<int>(std::lround(std::clamp(q, 0.0, 60.0)));
}

void place_record(const std::vector<const MA*>& alignments, MappingTable* table) {
  std::vector<size_t> order(alignments.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return alignments[a]->score > alignments[b]->score;
  });
  Painting painting;
  std::vector<int> best_secondary(alignments.size(), 0);
  bool first = true;
  for (const size_t i : order) {
    const MA* ma = alignments[i];
    const long start = ma->text_left, end = ma->text_right;
    const Painting::Owned owned = painting.owned(start, end);
    // Of 100 positions, 50 owned still make a primary and 51 a secondary. An empty interval is
    // primary.
    if (2 * owned.covered > end - start) {
      (*table)[ma] = {MappingRole::secondary, 0};
      best_secondary[owned.owner] = std::max(best_secondary[owned.owner], ma->score);
      continue;
    }
    (*table)[ma] = {first ? MappingRole::representative : MappingRole::primary, 0};
    first = false;
    painting.paint(start, end, i);
  }
  for (size_t i = 0; i < alignments.size(); ++i) {
    MappingInfo& info = (*table)[alignments[i]];
    if (info.role != MappingRole::secondary) info.mapq = quality(alignments[i]->score, best_secondary[i]);
  }
}

}  // namespace

MappingTable mapping_roles(const MA* head, long limit) {
  std::map<int, std::vector<const MA*>> by_record;
  long n = 0;
  for (const MA* ma = head; ma && n < limit; ma = ma->next, ++n)
    by_record[ma->text_chunk].push_back(ma);
  MappingTable table;
  for (const auto& [chunk, alignments] : by_record) place_record(alignments, &table);
  return table;
}

}  // namespace vesk
