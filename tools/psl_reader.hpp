// Reader of PSL alignment reports for the dot-plot tool: checks every line, skips track, browser,
// comment and psLayout header lines, and turns each block of each alignment into a segment in
// forward coordinates of both sequences. Chunks are kept in the order they first appear.
#pragma once

#include <cstdint>
#include <istream>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dotplot {

// A malformed input; the message names the source and line.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Chunk {
  std::string name;
  int64_t size = 0;
};

// One ungapped block drawn from (q0, t0) to (q1, t1), forward positions on both sequences.
// A forward block rises in both; a block on opposite strands falls in the query.
struct Segment {
  int query_chunk = 0;
  int text_chunk = 0;
  double q0 = 0, t0 = 0, q1 = 0, t1 = 0;
  bool reverse = false;
};

struct PslData {
  std::vector<Chunk> queries;  // qName/qSize, first-appearance order
  std::vector<Chunk> texts;    // tName/tSize, first-appearance order
  std::vector<Segment> segments;
  int64_t alignments = 0;
  int64_t forward_alignments = 0;
  int64_t reverse_alignments = 0;
  int64_t filtered_out = 0;  // alignments left out by the filter (their chunks stay on the axes)
};

// What to leave out of the plot: alignments with a larger E-value, or that cover fewer letters
// of the first file.
struct AlignmentFilter {
  double max_evalue = std::numeric_limits<double>::infinity();
  int64_t min_length = 0;
  bool by_evalue() const { return max_evalue != std::numeric_limits<double>::infinity(); }
};

// Chunks in first-appearance order, each name with a single size.
class ChunkTable {
 public:
  explicit ChunkTable(std::vector<Chunk>& chunks) : chunks_(chunks) {}
  // The index of `name`, added when new; -1 when an earlier alignment gave it another size.
  int intern(std::string_view name, int64_t size);
  int64_t size_of(std::string_view name) const;  // -1 for an unknown name

 private:
  std::vector<Chunk>& chunks_;
  std::unordered_map<std::string, int> index_;
};

// Second-file chunks that are also first-file chunks (a self comparison) take the order of the
// first axis, so that the main diagonal runs from corner to corner; the others follow in the
// order they appeared.
void order_texts_like_queries(PslData& data);

// A block start as read from qStarts/tStarts: on the reverse complement when the strand is '-'.
// Returns the forward interval [begin, begin + size) of that block.
int64_t forward_block_start(int64_t start, int64_t size, int64_t seq_size, char strand);

// Builds the segment of one block; the strands are '+' or '-'.
Segment block_segment(int64_t q_start, int64_t t_start, int64_t size, int64_t q_size,
                      int64_t t_size, char q_strand, char t_strand);

// Reads a whole PSL report; `source` names it in error messages. Throws InputError.
PslData read_psl(std::istream& in, const std::string& source, const AlignmentFilter& filter = {});

}  // namespace dotplot
