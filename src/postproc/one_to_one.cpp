#include "postproc/one_to_one.hpp"

#include <algorithm>
#include <new>
#include <queue>

#include "output/record_columns.hpp"
#include "output/record_values.hpp"
#include "postproc/lowcomplexity_filter.hpp"
#include "records/interval_set.hpp"
#include "run/config.hpp"
#include "run/messages.hpp"
#include "sequence/seqset.hpp"
#include "stats/karlin.hpp"
#include "stats/search_space.hpp"

namespace vesk {

namespace {

// A candidate of the queue: its score, the list position of the record it comes from, and its
// place along the second file, which orders the pieces of one record.
struct Candidate {
  int score;
  size_t order;
  int text_left;
  int query_left;
  MA* ma;
};

// Higher score first, then earlier in the list, then further left.
bool before(const Candidate& a, const Candidate& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.order != b.order) return a.order < b.order;
  if (a.text_left != b.text_left) return a.text_left < b.text_left;
  return a.query_left < b.query_left;
}

struct QueueOrder {
  bool operator()(const Candidate& a, const Candidate& b) const { return before(b, a); }
};

// Letters taken so far, per chunk of each file, in forward positions of the first file.
class TakenLetters {
 public:
  TakenLetters()
      : first_(static_cast<size_t>(gv_seqset[0].nbchunks)),
        second_(static_cast<size_t>(gv_seqset[1].nbchunks)) {}

  bool meets(const MA* ma) const {
    const auto [q1, q2] = forward_span(ma);
    return first_[chunk(ma->query_chunk)].meets(q1, q2) ||
           second_[chunk(ma->text_chunk)].meets(ma->text_left, ma->text_right);
  }
  void take(const MA* ma) {
    const auto [q1, q2] = forward_span(ma);
    first_[chunk(ma->query_chunk)].add(q1, q2);
    second_[chunk(ma->text_chunk)].add(ma->text_left, ma->text_right);
  }
  // Whether a column holds a letter already taken.
  bool taken(const MA* ma, const Column& c) const {
    if (c.query_pos >= 0) {
      const long p = ma->reverse ? chunk_size(ma) - 1 - c.query_pos : c.query_pos;
      if (first_[chunk(ma->query_chunk)].meets(p, p + 1)) return true;
    }
    return c.text_pos >= 0 && second_[chunk(ma->text_chunk)].meets(c.text_pos, c.text_pos + 1);
  }

 private:
  static size_t chunk(int k) { return static_cast<size_t>(k); }
  static long chunk_size(const MA* ma) { return gv_seqset[0].chunksize[chunk(ma->query_chunk)]; }
  static std::pair<long, long> forward_span(const MA* ma) {
    if (!ma->reverse) return {ma->query_left, ma->query_right};
    const long L = chunk_size(ma);
    return {L - ma->query_right, L - ma->query_left};
  }
  std::vector<IntervalSet> first_, second_;
};

// Score each column adds in the context of the whole record.
std::vector<long> column_values(const MA* ma, const std::vector<Column>& columns) {
  const unsigned char* query = query_stretch(ma);
  const unsigned char* text = text_stretch(ma);
  std::vector<long> values(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    const Column& c = columns[i];
    if (c.is_pair())
      values[i] = gv_matrix[query[c.query_pos]][text[c.text_pos]];
    else
      values[i] = i == 0 || columns[i - 1].is_pair() ? gp_gap_open : gp_gap_extend;
  }
  return values;
}

// Best-scoring stretch [*first, *last) of values[begin, end); false when none scores above 0.
bool best_stretch(const std::vector<long>& values, size_t begin, size_t end, size_t* first,
                  size_t* last) {
  long best = 0, run = 0;
  size_t run_start = begin;
  bool found = false;
  for (size_t i = begin; i < end; ++i) {
    if (run <= 0) {
      run = 0;
      run_start = i;
    }
    run += values[i];
    if (run > best) {
      best = run;
      *first = run_start;
      *last = i + 1;
      found = true;
    }
  }
  return found;
}

class OneToOne {
 public:
  explicit OneToOne(feature* scratch) : scratch_(scratch) {}

  std::vector<Candidate> run(const std::vector<MA*>& records) {
    for (size_t i = 0; i < records.size(); ++i) push(records[i], i);
    std::vector<Candidate> kept;
    while (!queue_.empty()) {
      const Candidate c = queue_.top();
      queue_.pop();
      if (!taken_.meets(c.ma)) {
        taken_.take(c.ma);
        kept.push_back(c);
        continue;
      }
      split(c);
      release_MA(c.ma);
    }
    return kept;
  }

 private:
  void push(MA* ma, size_t order) {
    queue_.push({ma->score, order, ma->text_left, ma->query_left, ma});
  }

  // Cuts the candidate at its taken letters and queues the pieces worth keeping.
  void split(const Candidate& c) {
    const std::vector<Column> columns = record_columns(c.ma);
    const std::vector<long> values = column_values(c.ma, columns);
    size_t i = 0;
    while (i < columns.size()) {
      if (taken_.taken(c.ma, columns[i])) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < columns.size() && !taken_.taken(c.ma, columns[end])) ++end;
      queue_pieces(c, columns, values, i, end);
      i = end;
    }
  }

  // The best stretch of [begin, end), then the best of what lies on each side of it.
  void queue_pieces(const Candidate& c, const std::vector<Column>& columns,
                    const std::vector<long>& values, size_t begin, size_t end) {
    size_t first = 0, last = 0;
    if (!best_stretch(values, begin, end, &first, &last)) return;
    MA* piece = piece_of(c.ma, columns, first, last);
    if (passes_cuts(piece))
      push(piece, c.order);
    else
      release_MA(piece);
    queue_pieces(c, columns, values, begin, first);
    queue_pieces(c, columns, values, last, end);
  }

  // The score threshold of the chunk's search and the low-complexity filter.
  bool passes_cuts(MA* piece) {
    const auto [m, n] = statistics_lengths(piece->query_chunk);
    scratch_->score_threshold = computeMinScore(K, lambda, m, n, gp_evalue);
    piece->entropy = 1e30f;
    return Filter_MA(scratch_, piece, query_stretch(piece), text_stretch(piece)) == 0;
  }

  feature* scratch_;
  TakenLetters taken_;
  std::priority_queue<Candidate, std::vector<Candidate>, QueueOrder> queue_;
};

}  // namespace

MA* piece_of(const MA* ma, const std::vector<Column>& columns, size_t first, size_t last) {
  MA* piece = new (std::nothrow) MA();
  if (!piece) allocation_error("ma", "piece_of()");
  piece->next = nullptr;
  piece->reverse = ma->reverse;
  piece->query_chunk = ma->query_chunk;
  piece->text_chunk = ma->text_chunk;
  piece->query_left = columns[first].query_pos;
  piece->text_left = columns[first].text_pos;
  piece->query_right = columns[last - 1].query_pos + 1;
  piece->text_right = columns[last - 1].text_pos + 1;
  // One anchor per run of letter pairs; the gap columns between two runs are what the border
  // alignment of the region between them finds again.
  tuple** link = &piece->tuples;
  for (size_t i = first; i < last;) {
    if (!columns[i].is_pair()) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < last && columns[j].is_pair() && columns[j].query_pos == columns[j - 1].query_pos + 1 &&
           columns[j].text_pos == columns[j - 1].text_pos + 1)
      ++j;
    const int size = static_cast<int>(j - i);
    *link = CreateTuple(columns[i].text_pos + size, columns[i].text_pos - columns[i].query_pos, size);
    link = &(*link)->next;
    i = j;
  }
  *link = nullptr;
  const std::vector<Column> walked = record_columns(piece);
  piece->score = columns_score(query_stretch(piece), text_stretch(piece), walked, 0, walked.size());
  return piece;
}

std::vector<MA*> one_to_one_set(const std::vector<MA*>& records, feature* scratch) {
  OneToOne chooser(scratch);
  std::vector<Candidate> kept = chooser.run(records);
  std::sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
    if (a.order != b.order) return a.order < b.order;
    if (a.text_left != b.text_left) return a.text_left < b.text_left;
    return a.query_left < b.query_left;
  });
  std::vector<MA*> out;
  out.reserve(kept.size());
  for (const Candidate& c : kept) out.push_back(c.ma);
  return out;
}

}  // namespace vesk
