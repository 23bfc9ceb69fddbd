// Test fixture of the hit scan: records every tuple list the scan hands to resolution (through the
// scan's test hook) as plain blocks, and runs the three scans on letter strings.
#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "hits/scan.hpp"
#include "records/feature.hpp"
#include "run/config.hpp"
#include "records/tuple.hpp"
#include "seed/seed_setup.hpp"

namespace vesk::test {

struct Block {
  int text_end, diag, size;
  bool operator==(const Block&) const = default;
  auto operator<=>(const Block&) const = default;
};
using List = std::vector<Block>;

inline std::ostream& operator<<(std::ostream& os, const Block& b) {
  return os << "{" << b.text_end << "," << b.diag << "," << b.size << "}";
}

// The lists seen by the hook since the last clear, in the order they were resolved, and how many
// of them were resolved off the scanning thread.
struct ListObserver {
  std::mutex mutex;
  std::vector<List> lists;
  int off_thread = 0;
  std::thread::id scanning_thread;

  void clear() {
    lists.clear();
    off_thread = 0;
  }
  // Starts observing from this thread.
  void install();
  std::vector<List> take() {
    std::vector<List> out;
    out.swap(lists);
    return out;
  }
};

inline ListObserver observer;

inline void record_list(const tuple_list* tl, const feature*) {
  List l;
  for (const tuple* t = tl->tuples; t; t = t->next) l.push_back({t->text_end, t->diag, t->size});
  std::lock_guard<std::mutex> lock(observer.mutex);
  observer.lists.push_back(l);
  if (std::this_thread::get_id() != observer.scanning_thread) ++observer.off_thread;
}

inline void ListObserver::install() {
  clear();
  scanning_thread = std::this_thread::get_id();
  gv_tuple_list_hook = record_list;
}

// The lists of `query` scanned against the text made of `chunks`, one text chunk each.
inline std::vector<List> assemble_chunks(const std::string& query, const std::vector<std::string>& chunks,
                                         feature* f) {
  std::string text;
  std::vector<std::string> names;
  std::vector<int> sizes;
  std::vector<long long> starts;
  for (const std::string& c : chunks) {
    names.push_back(std::to_string(names.size()));
    starts.push_back(static_cast<long long>(text.size()));
    sizes.push_back(static_cast<int>(c.size()));
    text += c;
  }
  const std::vector<unsigned char> q = codes(query), t = codes(text);
  observer.lists.clear();
  Assemble(q.data(), static_cast<int>(q.size()), t.data(), static_cast<int>(t.size()),
           static_cast<int>(chunks.size()), names, sizes, starts, f);
  return observer.take();
}

// The lists of the forward self comparison of `self`.
inline std::vector<List> assemble_forward(const std::string& self, feature* f) {
  const std::vector<unsigned char> s = codes(self);
  observer.lists.clear();
  AssembleForward(s.data(), static_cast<int>(s.size()), f);
  return observer.take();
}

// The lists of `self` against its reverse complement.
inline std::vector<List> assemble_reverse(const std::string& self, feature* f) {
  const std::vector<unsigned char> s = codes(self), rs = codes(reverse_complement(self));
  observer.lists.clear();
  AssembleReverse(rs.data(), s.data(), static_cast<int>(s.size()), f);
  return observer.take();
}

}  // namespace vesk::test
