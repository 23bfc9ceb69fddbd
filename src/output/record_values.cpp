/*
 * Derives lengths, counts, statistics and printed coordinates from a record's stored ends and
 * mutation counts, without walking its columns. The ends are 0-based and half-open within a chunk,
 * counted on the reverse strand for a reversed record. coords_of converts them to each format's
 * convention, while the stretch functions return the bases that the raw ends index.
 */
#include "output/record_values.hpp"

#include "run/config.hpp"
#include "sequence/seqset.hpp"
#include "stats/karlin.hpp"
#include "stats/search_space.hpp"

namespace vesk {

namespace {

// The denominator is twice the number of columns. With 10 and 9 letters, 1 gap column and 1
// mismatch it is 20, and the result is 100 - 4 / 20 * 100 = 80.
double identity_of(int mismatches, int gap_cols, int query_len, int text_len) {
  const int denominator = gap_cols + query_len + text_len;
  if (denominator == 0) return 0.0;  // no aligned letters: nothing is identical
  return ((mismatches + gap_cols) * -2.0 / denominator) * 100.0 + 100.0;
}

}  // namespace

RecordValues values_of(const MA* ma) {
  RecordValues v{};
  const SeqSet& first = gv_seqset[0];
  v.L = first.chunksize[ma->query_chunk];
  v.query_len = ma->query_right - ma->query_left;
  v.text_len = ma->text_right - ma->text_left;
  v.mismatches = ma->transitions + ma->transversions;
  v.gap_cols = ma->gaps;
  v.gap_opens = ma->query_gap_opens + ma->text_gap_opens;
  // Same search space as the score thresholds of the chunk.
  const auto [m, n] = statistics_lengths(ma->query_chunk);
  v.evalue = computeEvalue(K, lambda, m, n, ma->score);
  v.bits = computeBitscore(K, lambda, ma->score);
  v.identity = identity_of(v.mismatches, v.gap_cols, v.query_len, v.text_len);
  // A pair uses two letters and a gap column one: 10 and 9 letters with 1 gap column make 10
  // columns, 9 of them pairs, from which the mismatches are then taken.
  v.align_len = (v.query_len + v.text_len + v.gap_cols) / 2;
  v.matches = (v.query_len + v.text_len - v.gap_cols) / 2 - v.mismatches;
  return v;
}

// For L = 100 and a reversed query interval [10, 30), formats 0 and 1 write 90 to 71, formats 2
// and 3 write 71 to 90, and the others 70 to 90. Format 2 also swaps the text ends.
Coords coords_of(const MA* ma, int L, int format) {
  const long s1 = ma->query_left, e1 = ma->query_right;
  const long s2 = ma->text_left, e2 = ma->text_right;
  const bool rev = ma->reverse != 0;
  switch (format) {
    case 0:
    case 1:
      return rev ? Coords{L - s1, L - e1 + 1, s2 + 1, e2} : Coords{s1 + 1, e1, s2 + 1, e2};
    case 2:
      return rev ? Coords{L - e1 + 1, L - s1, e2, s2 + 1} : Coords{s1 + 1, e1, s2 + 1, e2};
    case 3:
      return rev ? Coords{L - e1 + 1, L - s1, s2 + 1, e2} : Coords{s1 + 1, e1, s2 + 1, e2};
    default:
      return rev ? Coords{L - e1, L - s1, s2, e2} : Coords{s1, e1, s2, e2};
  }
}

const unsigned char* query_stretch(const MA* ma) {
  // Both strands are indexed with the same chunkstart.
  const unsigned char* base = ma->reverse ? data_rev : gv_seqset[0].data;
  return base + gv_seqset[0].chunkstart[ma->query_chunk];
}

const unsigned char* text_stretch(const MA* ma) {
  return gv_seqset[1].data + gv_seqset[1].chunkstart[ma->text_chunk];
}

}  // namespace vesk
