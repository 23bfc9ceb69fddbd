// Seed hit scan: slides over the text, looks up every seed window in the query index, chains hits
// on nearby diagonals into tuples and tuple lists, extends lone hits with -c 1, and hands finished
// chains to an extension thread every 32768 positions; the rest is resolved at the end. On long
// text chunks the search for chainable hits runs ahead on worker threads (hits/hit_pipeline.hpp).
#pragma once

#include <string>
#include <vector>

#include "records/tuple.hpp"
#include "records/feature.hpp"

namespace vesk {

extern int* gv_delta_shift;  // 0, -1, +1, -2, +2, ..., -delta, +delta, -(delta + 1)

void initialise_deltashift();

namespace scan_core {
struct SeedIndex;
}

// The seed index of one query chunk: for every seed, the first-position table of each key and the
// list of positions (built in the feature's key tables, so one index per feature at a time). The
// scans below read it; it lives until the last text chunk is scanned.
class QueryIndex {
 public:
  QueryIndex(const unsigned char* query, int length, feature* f);
  ~QueryIndex();
  QueryIndex(const QueryIndex&) = delete;
  QueryIndex& operator=(const QueryIndex&) = delete;

  const unsigned char* query() const { return query_; }
  int length() const { return length_; }
  const std::vector<scan_core::SeedIndex>& seeds() const { return seeds_; }

 private:
  const unsigned char* query_;
  int length_;
  std::vector<scan_core::SeedIndex> seeds_;
};

// The three scans of an indexed query chunk: against itself (forward strand of a one-chunk self
// comparison), against its own reverse complement `text`, and against every chunk of a text.
void AssembleForward(const QueryIndex& index, feature* f);
void AssembleReverse(const QueryIndex& index, const unsigned char* text, feature* f);
void Assemble(const QueryIndex& index, const unsigned char* text, long long text_length, int text_nbchunks,
              const std::vector<int>& text_chunksize, const std::vector<long long>& text_chunkstart,
              feature* f);

// The same, indexing the query chunk first.
void AssembleForward(const unsigned char* query, int length, feature* f);
void AssembleReverse(const unsigned char* query, const unsigned char* text, int length, feature* f);
void Assemble(const unsigned char* query, int query_length, const unsigned char* text,
              long long text_length, int text_nbchunks, const std::vector<std::string>& text_chunkname,
              const std::vector<int>& text_chunksize, const std::vector<long long>& text_chunkstart,
              feature* f);

// Test hook: when set (before any scan starts), called with each tuple list that holds tuples
// just before it is resolved, from whichever thread resolves it.
using TupleListHook = void (*)(const tuple_list* tl, const feature* f);
extern TupleListHook gv_tuple_list_hook;

// Resolves finished tuple lists (all = 0: the background rule; all = 1: every list).
void ResolveTupleLists(const unsigned char* query, int query_length, const unsigned char* text,
                       int text_length, int all, feature* f);

}  // namespace vesk
