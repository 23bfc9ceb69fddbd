// Seed key index of one query chunk for one seed: maps each key code of a seed window to the
// increasing list of window ends where it occurs (compressed into `listcompress`, sparse or dense
// layout), excluding low-complexity keys of heavy seeds and over-represented keys (-t).
// The per-seed arrays live in the feature and are cleared cheaply from chunk to chunk.
#pragma once

#include "seed/feature.hpp"

namespace vesk {

// Key of the window starting at `window` for seed `seed`; -1 when the window is not keyable
// (a masked letter, or a negative key).
int seed_window_key(const unsigned char* window, int seed);

// Builds the index of seed `seed` over the query; the caller owns *listcompress (delete[]).
void CreateKeyList(const unsigned char* query, int length, int seed, int** listcompress, feature* f);

// Where the occurrences of `key` stand in the index `listcompress` of seed `seed` just built by
// CreateKeyList: [begin, end), empty for a key without kept occurrence.
struct KeyRun {
  int begin = 0, end = 0;
};
KeyRun key_run(const int* listcompress, int seed, int key, const feature* f);

// Keys of seed `seed` whose run holds more than `cap` occurrences, and the occurrences beyond
// the first `cap` of each.
struct CappedKeys {
  long long keys = 0;
  long long occurrences = 0;
};
// Ends every run of the index after its first `cap` occurrences (a -1 written in place, which
// the reading rule stops at) and returns what was cut.
CappedKeys cap_key_occurrences(int* listcompress, int seed, int cap, const feature* f);

// Most occurrences any key of seed `seed` has in the index just built (after trimming and
// capping).
int longest_run(const int* listcompress, int seed, const feature* f);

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
}  // namespace key_index_detail

}  // namespace vesk
