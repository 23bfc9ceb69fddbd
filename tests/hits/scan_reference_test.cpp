// Hit scan against a slow reference: every seed hit enumerated window by window from the naive
// key of each text window and the index's run of that key (each occurrence checked letter by
// letter), then chained by the two-hit criterion (or extended alone with -c 1) on exact per-diagonal
// maps. Both the scanning thread's own scan and the hit pipeline must build exactly the reference's
// tuple lists and counters, on random and real sequences, in the three scan variants.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "hits/list_observer.hpp"
#include "hits/scan_setup.hpp"
#include "hits/scan.hpp"
#include "hits/scan_detail.hpp"
#include "records/feature.hpp"
#include "run/config.hpp"
#include "seed/key_index.hpp"
#include "seed/motifs.hpp"
#include "seed/seed_setup.hpp"
#include "sequence/codes.hpp"
#include "support/test_support.hpp"

namespace vesk {
namespace {

using test::codes;
using test::List;
using test::random_dna;

enum class Kind { Forward, Reverse, Chunks };

// What a scan produced: its tuple lists (sorted, since the order of resolution is not the
// scan's business) and its counters.
struct Outcome {
  std::vector<List> lists;
  long long hits = 0, chains = 0, tests = 0, exts = 0;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << o.lists.size() << " lists, " << o.hits << " hits, " << o.chains << " chains, " << o.tests
            << " single-hit tests, " << o.exts << " extensions";
}

Outcome outcome_of(std::vector<List> lists, const feature* f) {
  std::sort(lists.begin(), lists.end());
  return {lists, f->nb_single_hits, f->nb_chains_built, f->nb_single_hit_tests, f->nb_single_hit_exts};
}

// True when the query window ending at g and the text window at pc are a hit of seed si by their
// letters: no masked letter anywhere in either, equal bases under '#', purine or pyrimidine alike
// under '@'.
bool letters_hit(const unsigned char* query, int g, const unsigned char* text, int pc, int si) {
  const int span = gv_seed_span[si];
  for (int j = 0; j < span; ++j) {
    const unsigned char a = query[g - span + j], b = text[pc + j];
    if (gv_code_masked[a] || gv_code_masked[b]) return false;
    const char p = gp_motif[si][j];
    if (p == '#' && gv_code_base[a] != gv_code_base[b]) return false;
    if (p == '@' && gv_code_base[a] % 2 != gv_code_base[b] % 2) return false;
  }
  return true;
}

// The index of a query built on its own feature, read through key_run only.
class ReferenceIndex {
 public:
  ReferenceIndex(const std::vector<unsigned char>& query) : query_(query), f_(test::lasting_feature()) {
    for (int si = 0; si < gp_motif_count; ++si)
      lists_.push_back(CreateKeyList(query_.data(), static_cast<int>(query_.size()), si, f_));
  }
  ~ReferenceIndex() {
    for (PositionList& l : lists_) l.release();
  }
  // The window ends of the query holding the key of the text window at pc for seed si.
  std::vector<int> occurrences(const unsigned char* text, int pc, int si) const {
    std::vector<int> out;
    const int key = seed_window_key(text + pc, si);
    if (key < 0) return out;
    const PositionList& l = lists_[static_cast<size_t>(si)];
    const KeyRun run = key_run(l, si, key, f_);
    for (int i = run.begin; i < run.end && l[static_cast<size_t>(i)] >= 0; ++i) {
      const int g = l[static_cast<size_t>(i)];
      EXPECT_TRUE(letters_hit(query_.data(), g, text, pc, si)) << "index entry " << g << " for text " << pc;
      out.push_back(g);
    }
    return out;
  }

 private:
  const std::vector<unsigned char>& query_;
  feature* f_;
  std::vector<PositionList> lists_;
};

// The chaining of one text chunk, on maps indexed by the diagonals themselves.
class ReferenceChunk {
 public:
  ReferenceChunk(Kind kind, const std::vector<unsigned char>& query, const unsigned char* text, int text_length,
                 int threshold, Outcome& out)
      : kind_(kind), query_(query), text_(text), text_length_(text_length), threshold_(threshold), out_(out) {}

  void scan(const ReferenceIndex& index) {
    const int query_length = static_cast<int>(query_.size());
    const int offset = kind_ == Kind::Forward ? 0 : query_length;
    for (int pc = 0; pc < text_length_; ++pc)
      for (int si = 0; si < gp_motif_count; ++si) {
        const int span = gv_seed_span[si];
        if (pc + span > text_length_) continue;
        const int pend = pc + span;
        for (int g : index.occurrences(text_, pc, si)) {
          // A self comparison pairs each window with earlier windows only, beyond the tandem
          // distance; against the reverse complement, each pair is taken once.
          if (kind_ == Kind::Forward && g >= pend - gp_tandem_distance) break;
          if (kind_ == Kind::Reverse && g >= text_length_ - pend) break;
          examine(pc, pend, g, span, pend - g + offset);
        }
      }
    for (int head : heads_) {
      List l;
      for (int t = head; t >= 0; t = tuples_[static_cast<size_t>(t)].next) {
        const Tuple& u = tuples_[static_cast<size_t>(t)];
        l.push_back({u.text_end, u.diag, u.size});
      }
      out_.lists.push_back(l);
    }
  }

  long long covered = 0;  // chained hits that fell inside their block (no write)

 private:
  struct Tuple {
    int text_end, diag, size, next;
  };

  int last(int diag) const {
    const auto it = last_.find(diag);
    return it == last_.end() ? -1 : it->second;
  }
  int new_list(int text_end, int diag, int size) {
    tuples_.push_back({text_end, diag, size, -1});
    const int t = static_cast<int>(tuples_.size()) - 1;
    heads_.push_back(t);
    ++out_.chains;
    return t;
  }

  void examine(int pc, int pend, int g, int span, int diag) {
    ++out_.hits;
    // Candidate diagonals in shift order 0, -1, +1, ..., clamped to the diagonals that exist.
    const int lo = kind_ == Kind::Forward ? 0 : pend;
    const int hi = kind_ == Kind::Forward      ? pc
                   : kind_ == Kind::Reverse ? pc + text_length_
                                            : pc + static_cast<int>(query_.size());
    for (int j = 0; j <= 2 * gv_delta; ++j) {
      const int shift = (j + 1) / 2 * (j % 2 ? -1 : 1);
      const int c = std::clamp(diag + shift, lo, hi);
      const int l = last(c);
      if (l >= 0 && l >= pend - gv_rho && l - c >= pend - diag - gv_rho) {
        chain(pend, diag, span, c, l);
        return;
      }
    }
    const int p = last(diag);
    const int recency_base = kind_ == Kind::Chunks ? pend : pc;
    if (gp_hit_criterion == 1 && (p < 0 || p < recency_base - gv_rho)) {
      ++out_.tests;
      int left = pend, right = pend;
      if (extension_score(pend, g, left, right) > threshold_) {
        ++out_.exts;
        tuple_of_[diag] = new_list(right, diag, right - left);
        last_[diag] = right;
        return;
      }
    }
    tuple_of_.erase(diag);
    last_[diag] = pend;
  }

  void chain(int pend, int diag, int span, int c, int l) {
    auto from = tuple_of_.find(c);
    int t = from != tuple_of_.end() ? from->second : (tuple_of_[c] = new_list(l, c, gv_min_span));
    // The walk from the candidate's tuple to the end of its list, for a block of this diagonal
    // that the hit continues.
    for (;; t = tuples_[static_cast<size_t>(t)].next) {
      Tuple& u = tuples_[static_cast<size_t>(t)];
      if (u.diag == diag && pend - u.text_end <= span + 1) {
        if (pend < u.text_end) {
          ++covered;
          return;
        }
        u.size += pend - u.text_end;
        u.text_end = pend;
        last_[diag] = pend;
        return;
      }
      if (u.next < 0) break;
    }
    tuples_.push_back({pend, diag, span, -1});
    const int added = static_cast<int>(tuples_.size()) - 1;
    tuples_[static_cast<size_t>(t)].next = added;
    tuple_of_[diag] = added;
    last_[diag] = pend;
  }

  // Ungapped extension of a lone hit both ways from its window end, each side stopping once it
  // falls more than the X-drop below its best.
  int extension_score(int pend, int g, int& left, int& right) const {
    const int query_length = static_cast<int>(query_.size());
    int best_right = 0, best_left = 0;
    for (int k = 0, run = 0; pend + k < text_length_ && g + k < query_length; ++k) {
      run += gv_matrix[query_[static_cast<size_t>(g + k)]][text_[pend + k]];
      if (run > best_right) best_right = run, right = pend + k + 1;
      else if (run < -(gp_xdrop + best_right)) break;
    }
    for (int k = 1, run = 0; pend - k >= 0 && g - k >= 0; ++k) {
      run += gv_matrix[query_[static_cast<size_t>(g - k)]][text_[pend - k]];
      if (run > best_left) best_left = run, left = pend - k;
      else if (run < -(gp_xdrop + best_left)) break;
    }
    return best_right + best_left;
  }

  Kind kind_;
  const std::vector<unsigned char>& query_;
  const unsigned char* text_;
  int text_length_;
  int threshold_;
  Outcome& out_;
  std::map<int, int> last_;      // last window end written on each diagonal
  std::map<int, int> tuple_of_;  // the tuple each diagonal points to
  std::vector<Tuple> tuples_;
  std::vector<int> heads_;
};

// One comparison: a query against text chunks, or a sequence against itself or its reverse
// complement.
struct Comparison {
  Kind kind;
  std::string query;
  std::vector<std::string> chunks;  // Chunks only
};

struct Reference {
  Outcome outcome;
  long long covered = 0;
};

Reference reference_of(const Comparison& c, int threshold) {
  Reference r;
  const std::string indexed = c.kind == Kind::Reverse ? test::reverse_complement(c.query) : c.query;
  const std::vector<unsigned char> query = codes(indexed);
  const ReferenceIndex index(query);
  const std::vector<std::string> texts = c.kind == Kind::Chunks ? c.chunks : std::vector<std::string>{c.query};
  for (const std::string& text : texts) {
    const std::vector<unsigned char> t = codes(text);
    ReferenceChunk chunk(c.kind, query, t.data(), static_cast<int>(t.size()), threshold, r.outcome);
    chunk.scan(index);
    r.covered += chunk.covered;
  }
  std::sort(r.outcome.lists.begin(), r.outcome.lists.end());
  return r;
}

Outcome scan_of(const Comparison& c, int threshold) {
  feature* f = test::lasting_feature();
  f->ungapped_score_threshold = threshold;
  if (c.kind == Kind::Reverse) f->reverse = 1;
  std::vector<List> lists = c.kind == Kind::Chunks    ? test::assemble_chunks(c.query, c.chunks, f)
                            : c.kind == Kind::Forward ? test::assemble_forward(c.query, f)
                                                      : test::assemble_reverse(c.query, f);
  return outcome_of(std::move(lists), f);
}

class ScanReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_globals();
    test::set_chaining_defaults();
    test::observer.install();
  }
  void TearDown() override {
    gv_tuple_list_hook = nullptr;
    scan_detail::pipeline_workers = -1;
    scan_detail::pipeline_segment = 0;
  }

  // The plain scan and the pipelined one (two workers, segments of 1024 positions) both give the
  // reference's outcome; returns the reference.
  Reference expect_both_scans(const Comparison& c, int threshold) {
    const Reference want = reference_of(c, threshold);
    scan_detail::pipeline_workers = 0;
    EXPECT_EQ(scan_of(c, threshold), want.outcome) << "plain scan";
    scan_detail::pipeline_workers = 2;
    scan_detail::pipeline_segment = 1024;
    EXPECT_EQ(scan_of(c, threshold), want.outcome) << "pipelined scan";
    scan_detail::pipeline_workers = -1;
    scan_detail::pipeline_segment = 0;
    return want;
  }

  // The three variants over a query and a text related to it, split in two chunks.
  void expect_every_variant(const std::string& query, const std::string& text, size_t split, int threshold,
                            long long min_lists) {
    const Comparison comparisons[] = {
        {Kind::Chunks, query, {text.substr(0, split), text.substr(split)}},
        {Kind::Forward, query.substr(0, query.size() / 2) + text.substr(0, text.size() / 2), {}},
        {Kind::Reverse, query.substr(0, query.size() / 2) + test::reverse_complement(text.substr(0, text.size() / 2)), {}},
    };
    for (const Comparison& c : comparisons) {
      SCOPED_TRACE(static_cast<int>(c.kind));
      const Reference r = expect_both_scans(c, threshold);
      EXPECT_GE(static_cast<long long>(r.outcome.lists.size()), min_lists);
      EXPECT_GT(r.covered, 0) << "no hit fell inside its block";
    }
  }
};

// Random query, related text with substitutions, indels, unrelated stretches and masked runs,
// under seeds of several spans (shorter seeds' hits land inside the blocks of longer ones).
TEST_F(ScanReferenceTest, RandomSequencesTwoHits) {
  test::set_seeds({"###-#@-##@##", "###--#-#--#-###"});
  const std::string query = random_dna(40000, 201);
  std::string text = test::related_text(query, 202);
  for (size_t i = 3000; i + 30 < text.size(); i += 11000) text.replace(i, 30, std::string(30, 'N'));
  expect_every_variant(query, text, 15000, 0, 100);
}

// -c 1: lone hits are extended without gaps and kept above the threshold; later hits inside an
// extension's block are already covered.
TEST_F(ScanReferenceTest, RandomSequencesSingleHits) {
  gp_hit_criterion = 1;
  test::set_seeds({"###-#@-##@##"});
  const std::string query = random_dna(30000, 211);
  const std::string text = test::related_text(query, 212);
  expect_every_variant(query, text, 12000, 80, 30);
}

// A slice of two H. pylori genomes with the default seeds, in both hit criteria.
TEST_F(ScanReferenceTest, RealSlices) {
  const std::string g27 = test::shared_data("hpylori_G27.fa.gz"), els37 = test::shared_data("hpylori_ELS37.fa.gz");
  if (g27.empty() || els37.empty()) GTEST_SKIP() << "shared genome data absent";
  auto slice = [](const std::string& gz, size_t n) {
    std::ifstream in(test::gunzip_to_temp(gz));
    std::string line, seq;
    while (std::getline(in, line) && seq.size() < n)
      if (!line.empty() && line[0] != '>') seq += line;
    return seq.substr(0, n);
  };
  // The first 60 kb of the two genomes align along most of their length.
  const std::string query = slice(g27, 60000), text = slice(els37, 60000);
  expect_every_variant(query, text, 35000, 0, 50);
  gp_hit_criterion = 1;
  expect_every_variant(query, text, 35000, 80, 50);
}

}  // namespace
}  // namespace vesk
