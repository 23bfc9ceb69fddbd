// Values of one record that every report format derives from it (lengths, counts, E-value, bit
// score, identity, coordinates) and the code stretches its positions are counted from.
#pragma once

#include "records/ma.hpp"

namespace vesk {

struct RecordValues {
  int L;           // size of the record's first-set chunk
  int query_len;   // query_right - query_left
  int text_len;    // text_right - text_left
  int mismatches;  // X
  int gap_cols;    // G
  int gap_opens;   // O
  double evalue;
  double bits;
  double identity;
  int align_len;   // A: alignment columns
  int matches;     // M: identical letter pairs
};

RecordValues values_of(const MA* ma);

// Identical letter pairs over alignment columns, in percent (blastn's pident; 0 without columns).
inline double percent_identical(const RecordValues& v) {
  return v.align_len > 0 ? 100.0 * v.matches / v.align_len : 0.0;
}

// The four coordinates in written order: query pair, then text pair.
struct Coords {
  long q1, q2, t1, t2;
};

// Coordinates as the -d format `format` writes them; formats 4 and 5 give 0-based half-open
// forward positions of both sequences.
Coords coords_of(const MA* ma, int L, int format);

// Code stretches a record's positions are counted from: its first-set chunk on the searched
// strand, and its second-set chunk.
const unsigned char* query_stretch(const MA* ma);
const unsigned char* text_stretch(const MA* ma);

}  // namespace vesk
