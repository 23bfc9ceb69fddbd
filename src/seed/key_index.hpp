// Seed key index of one query chunk for one seed: maps each key code of a seed window to the
// increasing list of window ends where it occurs (compressed into `listcompress`, sparse or dense
// layout), excluding low-complexity keys of heavy seeds and over-represented keys (-t).
// The per-seed arrays live in the feature and are cleared cheaply from chunk to chunk.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "records/feature.hpp"

namespace vesk {

// Key of the window starting at `window` for seed `seed`; -1 when the window is not keyable
// (a masked letter, or a negative key).
int seed_window_key(const unsigned char* window, int seed);

// The occurrence lists of one seed's index (listcompress): runs of increasing window ends, a -1
// after each run (or after the last one only, in the dense layout). An entry takes three bytes
// when the chunk is shorter than 2^24 - 1 letters, four otherwise: the lists are the largest
// tables of a search, and three bytes cover any bacterial chromosome. A view that copies freely;
// the index's owner gives the memory back with release().
class PositionList {
 public:
  PositionList() = default;
  // Room for `entries` entries of the lists of a chunk of `length` letters.
  static PositionList allocate(size_t entries, int length);

  size_t stride() const { return stride_; }
  const unsigned char* address(size_t i) const { return data_ + i * stride_; }
  // The entry at `at`, an address of this list.
  int read(const unsigned char* at) const {
    uint32_t raw;
    std::memcpy(&raw, at, sizeof raw);  // lists have room for a whole word after their last entry
    raw &= mask_;
    return raw == mask_ ? -1 : static_cast<int>(raw);
  }
  int operator[](size_t i) const { return read(address(i)); }
  // Entry i becomes v: a window end of the chunk, or -1.
  void put(size_t i, int v) {
    static_assert(std::endian::native == std::endian::little, "entries are the low bytes of a word");
    const uint32_t raw = static_cast<uint32_t>(v);
    unsigned char* at = data_ + i * stride_;
    if (stride_ == 3) {
      std::memcpy(at, &raw, 2);
      at[2] = static_cast<unsigned char>(raw >> 16);
    } else {
      std::memcpy(at, &raw, 4);
    }
  }
  void end_run(size_t i) { put(i, -1); }
  // As std::lower_bound over the entries [begin, end) (the same probes): the first one not
  // below `value` in a sorted range.
  size_t lower_bound(size_t begin, size_t end, int value) const;
  void release();

 private:
  unsigned char* data_ = nullptr;
  size_t stride_ = 4;
  uint32_t mask_ = UINT32_MAX;
};

// Builds the index of seed `seed` over the query; the caller owns the lists (release()).
PositionList CreateKeyList(const unsigned char* query, int length, int seed, feature* f);
// Builds the index of every seed of the run over the query, in seed order: the seeds are shared
// among f->index_threads threads (this one included), and threads beyond one a seed share the
// windows of a long chunk; the index is the same whatever their number. The caller owns the lists.
std::vector<PositionList> CreateKeyLists(const unsigned char* query, int length, feature* f);

// Memory of one strand's index over a chunk of `length` letters with the run's seeds: the lists
// of every seed (an entry per window) and their key tables; list_bytes: the lists of one seed of
// span `span`.
long long index_bytes(long long length);
long long list_bytes(long long length, int span);

// Where the occurrences of `key` stand in the index `listcompress` of seed `seed` just built by
// CreateKeyList: [begin, end), empty for a key without kept occurrence.
struct KeyRun {
  int begin = 0, end = 0;
};
KeyRun key_run(const PositionList& listcompress, int seed, int key, const feature* f);

// Keys of seed `seed` whose run holds more than `cap` occurrences, and the occurrences beyond
// the first `cap` of each.
struct CappedKeys {
  long long keys = 0;
  long long occurrences = 0;
};
// Ends every run of the index after its first `cap` occurrences (a -1 written in place, which
// the reading rule stops at), the profile of the build with them, and returns what was cut.
CappedKeys cap_key_occurrences(PositionList& listcompress, int seed, int cap, const feature* f);

// How the occurrences of one seed's index are spread over its keys, recorded while the build
// lays the runs out (after trimming, before any cap): what the work bound of the scan asks of the
// index, answered once per build.
struct OccurrenceProfile {
  int longest = 0;  // most occurrences of any key
  // (run length, keys whose run has that length), by increasing length; empty runs left out.
  std::vector<std::pair<int, long long>> runs;
  // What capping the runs at `cap` occurrences would cut (cap_key_occurrences).
  CappedKeys beyond(int cap) const;
  // The runs once capped at `cap` (cap > 0).
  void cap(int cap);
};
// The profile of the last build of seed `seed` by f.
const OccurrenceProfile& occurrence_profile(int seed, const feature* f);

// Memory of the key tables of one seed over a chunk of `length` letters: tables of every key
// (three ints per key), or, for heavy seeds whose tables would dwarf the chunk, a map of the keys
// the chunk can hold (three ints per slot, at most half full). `map` tells which a build uses.
struct KeyTableSize {
  bool map = false;
  long long bytes = 0;
};
KeyTableSize key_table_size(int weight, int span, long long length);

namespace key_index_detail {
// 0: the layout follows key_table_size; 1: always tables of every key; 2: always a map (tests).
extern int layout;
// Lists in four bytes an entry whatever the chunk's length (tests).
extern bool wide_lists;
// Chunks from this length on share each seed's windows among the build's spare threads.
extern int range_build_length;
// Seeds of at least this weight build a dense index by parts of their keys (tests change it).
extern int parts_from_weight;
}  // namespace key_index_detail

}  // namespace vesk
