// Hit scan: the tuple lists built for small query/text pairs (two-hit chaining, single-hit
// extension, the self-comparison filters, masked letters, clearing between text chunks), the
// selection of finished lists, and the reproducibility of the threaded background resolution.
#include "hits/scan.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "run/config.hpp"
#include "hits/list_observer.hpp"
#include "hits/scan_detail.hpp"
#include "hits/scan_setup.hpp"
#include "records/tuple.hpp"
#include "records/feature.hpp"
#include "seed/key_index.hpp"
#include "seed/motifs.hpp"
#include "seed/seed_setup.hpp"
#include "sequence/codes.hpp"
#include "support/test_support.hpp"

namespace vesk {
namespace {

using test::codes;
using test::random_dna;
using test::set_seeds;

using test::Block;
using test::List;

// The lists the scan's hook recorded, and how many were resolved off the scanning thread.
std::vector<List>& observed = test::observer.lists;
int& observed_off_thread = test::observer.off_thread;

feature* new_feature() { return test::lasting_feature(); }

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_scan({"#########"});  // weight 18, span 9
    test::observer.install();
  }
  void TearDown() override { gv_tuple_list_hook = nullptr; }

  std::vector<List> assemble(const std::string& query, const std::vector<std::string>& chunks,
                             feature* f = nullptr) {
    if (!f) f = new_feature();
    std::vector<List> lists = test::assemble_chunks(query, chunks, f);
    EXPECT_EQ(f->tuple_lists, f->tuple_lists_tail);  // only the sentinel is left
    EXPECT_EQ(f->tuple_lists->tuples, nullptr);
    return lists;
  }

  // The lists of `query` against `chunks`, then of the forward and reverse self comparisons of
  // `self`.
  std::vector<List> scan_every_variant(const std::string& query, const std::vector<std::string>& chunks,
                                       const std::string& self) {
    std::vector<List> all = assemble(query, chunks);
    for (const std::vector<List>& more : {test::assemble_forward(self, new_feature()),
                                          test::assemble_reverse(self, new_feature())})
      all.insert(all.end(), more.begin(), more.end());
    return all;
  }
};

// Changes every letter of s in [from, to) to another base.
std::string mutate(std::string s, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) s[i] = s[i] == 'A' ? 'C' : 'A';
  return s;
}

TEST_F(ScanTest, DeltaShiftTable) {
  gv_delta = 3;
  initialise_deltashift();
  EXPECT_EQ(std::vector<int>(gv_delta_shift, gv_delta_shift + 8),
            (std::vector<int>{0, -1, 1, -2, 2, -3, 3, -4}));
}

// Two hits of one seed on one diagonal, the second ending e after the first: one block when
// e <= S + 1, a block of the smallest span then one of span S when S + 1 < e <= rho, nothing
// beyond rho (a lone hit makes no tuple with the two-hit criterion).
TEST_F(ScanTest, TwoHitChaining) {
  const int S = 9;
  const std::string n50(50, 'N');
  struct Case {
    int e;
    std::vector<List> lists;
  };
  const int q = 50 + 2 * S + 200 + 50;  // query length used below
  const int pend = 50 + S;
  const Case cases[] = {
      {1, {{{pend + 1, q, S + 1}}}},
      {3, {{{pend + 3, q, S + 3}}}},
      {S + 1, {{{pend + S + 1, q, 2 * S + 1}}}},
      {S + 2, {{{pend, q, S}, {pend + S + 2, q, S}}}},
      {40, {{{pend, q, S}, {pend + 40, q, S}}}},
      {135, {{{pend, q, S}, {pend + 135, q, S}}}},
      {136, {}},
  };
  const std::string region = random_dna(static_cast<size_t>(2 * S + 200), 21);
  for (const Case& c : cases) {
    // The query holds the region between masked flanks; the text holds it between random flanks
    // with every letter changed from S to e, so that only the windows at 0 and e match.
    std::string r = region.substr(0, static_cast<size_t>(c.e + S));
    const std::string query = n50 + r + std::string(static_cast<size_t>(q - 50 - c.e - S), 'N');
    const std::string text = random_dna(50, 22) + mutate(r, S, static_cast<size_t>(c.e)) + random_dna(50, 23);
    ASSERT_EQ(static_cast<int>(query.size()), q);
    EXPECT_EQ(assemble(query, {text}), c.lists) << "e = " << c.e;
  }
}

// With -c 1 a lone hit is extended without gaps; it makes a block only when its score is above
// the threshold.
TEST_F(ScanTest, SingleHitExtensionThreshold) {
  gp_hit_criterion = 1;
  const int S = 9;
  const std::string r = random_dna(S, 31);
  const std::string query = std::string(20, 'N') + r + std::string(20, 'N');
  const std::string text = random_dna(20, 32) + r + random_dna(20, 33);
  const int diag = 29 - 29 + static_cast<int>(query.size());
  for (int threshold : {S - 1, S}) {
    feature* f = new_feature();
    f->ungapped_score_threshold = threshold;
    const std::vector<List> got = assemble(query, {text}, f);
    EXPECT_EQ(f->nb_single_hit_tests, 1);
    if (threshold < S) {
      EXPECT_EQ(got, (std::vector<List>{{{29, diag, S}}}));
      EXPECT_EQ(f->nb_single_hit_exts, 1);
    } else {
      EXPECT_TRUE(got.empty());
      EXPECT_EQ(f->nb_single_hit_exts, 0);
    }
  }
}

// A masked letter in either window, even under a joker, means no hit for that seed.
TEST_F(ScanTest, MaskedLetterUnderJoker) {
  gp_hit_criterion = 1;
  set_seeds({"####-####"});
  const std::string r = random_dna(9, 41);
  std::string masked = r;
  masked[4] = 'N';
  struct Case {
    std::string in_query, in_text;
    size_t lists;
  } cases[] = {{r, r, 1}, {masked, r, 0}, {r, masked, 0}};
  for (const Case& c : cases) {
    feature* f = new_feature();
    f->ungapped_score_threshold = 0;
    const std::string query = std::string(20, 'N') + c.in_query + std::string(20, 'N');
    const std::string text = random_dna(20, 42) + c.in_text + random_dna(20, 43);
    EXPECT_EQ(assemble(query, {text}, f).size(), c.lists) << c.in_query << " / " << c.in_text;
  }
}

// The diagonal tables are cleared between text chunks, whether the previous chunk touched few
// slots or more than the touched record holds: chunks scanned in one call give the lists of the
// chunks scanned alone. Each chunk ends with the same seed window at the same position, which
// would chain across the boundary if an entry of the first chunk survived.
TEST_F(ScanTest, TablesClearedBetweenTextChunks) {
  const std::string r = random_dna(9, 51);
  for (size_t shared : {size_t{0}, size_t{20000}}) {
    const std::string q0 = random_dna(shared, 52);
    const std::string query = q0 + std::string(20, 'N') + r + std::string(20, 'N');
    const std::string chunk1 = q0 + random_dna(100, 53) + r;
    const std::string chunk2 = random_dna(shared + 100, 54) + r + random_dna(5, 55);
    std::vector<List> alone = assemble(query, {chunk1});
    const std::vector<List> second = assemble(query, {chunk2});
    alone.insert(alone.end(), second.begin(), second.end());
    EXPECT_EQ(assemble(query, {chunk1, chunk2}), alone) << shared;
    if (shared == 0) {
      EXPECT_TRUE(alone.empty());
    }
  }
}

// Text chunks laid far apart in a sparse mapping, the later ones starting past 2^31 and 2^32
// letters into the text, give the lists of the same chunks laid end to end: the scan keeps its
// positions within each chunk and only the chunk starts are 64-bit.
TEST_F(ScanTest, ChunksPastTwoToThe31LettersScanLikeAdjacentOnes) {
  const std::string query = random_dna(2400, 61);
  std::vector<std::string> chunks;
  for (int k = 0; k < 3; ++k) {
    std::string copy = query.substr(static_cast<size_t>(700 * k), 900);
    for (size_t i = 5; i < copy.size(); i += 13) copy[i] = copy[i] == 'A' ? 'G' : 'A';
    chunks.push_back(random_dna(200, 70 + k) + copy + random_dna(300, 80 + k));
  }
  const std::vector<List> adjacent = assemble(query, chunks);
  ASSERT_GE(adjacent.size(), 3u);

  const std::vector<long long> starts = {0, (1LL << 31) - 500, (1LL << 32) + 7};
  const size_t span = static_cast<size_t>(starts.back()) + chunks.back().size();
  void* const area = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) GTEST_SKIP() << "no room for a sparse 4 GiB mapping";
  auto* const text = static_cast<unsigned char*>(area);
  std::vector<std::string> names;
  std::vector<int> sizes;
  for (size_t k = 0; k < chunks.size(); ++k) {
    const std::vector<unsigned char> c = codes(chunks[k]);
    std::memcpy(text + starts[k], c.data(), c.size());
    names.push_back(std::to_string(k));
    sizes.push_back(static_cast<int>(c.size()));
  }
  const std::vector<unsigned char> q = codes(query);
  feature* const f = new_feature();
  observed.clear();
  Assemble(q.data(), static_cast<int>(q.size()), text, static_cast<long long>(span), 3, names, sizes, starts, f);
  EXPECT_EQ(test::observer.take(), adjacent);
  munmap(area, span);
}

// Forward self comparison: a window is never paired with itself, and a tandem repeat of period
// p makes hits on diagonal p only when p is above the tandem distance.
TEST_F(ScanTest, ForwardTandemFilter) {
  struct Case {
    int period, tandem;
    int min_diag;  // smallest diagonal among the blocks, 0 for no block
  } cases[] = {{10, 16, 20}, {20, 16, 20}, {20, 20, 40}, {16, 16, 32}, {17, 16, 17}, {300, 0, 0}};
  for (const Case& c : cases) {
    gp_tandem_distance = c.tandem;
    const std::string unit = random_dna(static_cast<size_t>(c.period), 61);
    std::string repeat;
    for (int k = 0; k < (c.period < 300 ? 8 : 1); ++k) repeat += unit;
    const std::vector<unsigned char> s = codes(std::string(20, 'N') + repeat + std::string(20, 'N'));
    feature* f = new_feature();
    observed.clear();
    AssembleForward(s.data(), static_cast<int>(s.size()), f);
    int min_diag = 0;
    for (const List& l : observed)
      for (const Block& b : l) {
        EXPECT_EQ(b.diag % c.period, 0);
        if (min_diag == 0 || b.diag < min_diag) min_diag = b.diag;
      }
    EXPECT_EQ(min_diag, c.min_diag) << "period " << c.period << ", -T " << c.tandem;
  }
}

// Reverse self comparison: a reverse-complement palindrome of up to 2S letters makes no hit,
// an inverted repeat with a spacer does.
TEST_F(ScanTest, ReversePalindromes) {
  gp_hit_criterion = 1;
  const int S = 9;
  struct Case {
    int arm, spacer;
    bool hits;
  } cases[] = {{S, 0, false}, {S - 3, 0, false}, {40, 30, true}, {S, 2, true}};
  for (const Case& c : cases) {
    const std::string arm = random_dna(static_cast<size_t>(c.arm), 71);
    const std::string chunk = std::string(30, 'N') + arm + random_dna(static_cast<size_t>(c.spacer), 72) +
                              test::reverse_complement(arm) + std::string(30, 'N');
    const std::vector<unsigned char> forward = codes(chunk), reverse = codes(test::reverse_complement(chunk));
    feature* f = new_feature();
    f->ungapped_score_threshold = 0;
    f->reverse = 1;
    observed.clear();
    AssembleReverse(reverse.data(), forward.data(), static_cast<int>(chunk.size()), f);
    EXPECT_EQ(!observed.empty(), c.hits) << "arm " << c.arm << ", spacer " << c.spacer;
  }
}

// Background selection: lists before the tail whose blocks all end before P0 - W are resolved,
// in chain order; the walk stops at the fifth list that may still grow; the tail stays.
TEST_F(ScanTest, FinishedListSelection) {
  feature* f = new_feature();
  tuple_list* sentinel = CreateTupleList();
  f->tuple_lists = f->tuple_lists_tail = sentinel;
  auto add = [&](std::vector<int> ends) {
    tuple_list* tl = CreateTupleList();
    tuple** link = &tl->tuples;
    for (int e : ends) {
      *link = CreateTuple(e, 500, 10);
      link = &(*link)->next;
    }
    f->tuple_lists_tail->next = tl;
    f->tuple_lists_tail = tl;
  };
  const int limit = 10000 - 142;
  add({100});                    // finished
  add({9900});                   // young 1
  add({9000, limit - 1});        // finished
  add({limit});                  // young 2: ends at the limit
  add({200, 9950});              // young 3
  add({9990});                   // young 4
  add({300});                    // finished
  add({9999});                   // young 5: the walk stops here
  add({400});                    // finished, beyond the stop
  add({500});                    // the tail
  f->scan_pos = 10000;
  // Letters for the resolution that follows the hook: poly-A, so every chain is dropped for its
  // entropy; with the offset the blocks lie inside both sequences.
  f->diag_offset = 500;
  const std::vector<unsigned char> letters(10000, 0);
  ResolveTupleLists(letters.data(), 10000, letters.data(), 10000, 0, f);
  auto ends = [](const std::vector<List>& lists) {
    std::vector<int> out;
    for (const List& l : lists) out.push_back(l.back().text_end);
    return out;
  };
  EXPECT_EQ(ends(observed), (std::vector<int>{100, limit - 1, 300}));
  observed.clear();
  ResolveTupleLists(letters.data(), 10000, letters.data(), 10000, 1, f);
  EXPECT_EQ(ends(observed), (std::vector<int>{9900, limit, 9950, 9990, 9999, 400, 500}));
  EXPECT_EQ(f->tuple_lists, sentinel);
  EXPECT_EQ(f->tuple_lists_tail, sentinel);
  EXPECT_EQ(sentinel->next, nullptr);
}

// Text long enough for several extension threads: every run resolves the same lists in the same
// order, some of them in the background.
TEST_F(ScanTest, ThreadedResolutionIsReproducible) {
  set_seeds({"###-#@-##@##", "###--#-#--#-###"});
  const std::string query = random_dna(150000, 81);
  const std::string text = test::related_text(query, 82);
  feature* reused = new_feature();
  const std::vector<std::vector<std::string>> layouts = {{text}, {text.substr(0, 70000), text.substr(70000)}};
  for (const std::vector<std::string>& chunks : layouts) {
    std::vector<List> first;
    for (int run = 0; run < 6; ++run) {
      observed_off_thread = 0;
      const std::vector<List> got = assemble(query, chunks, run % 2 ? reused : nullptr);
      EXPECT_GT(observed_off_thread, 0);
      if (run == 0) {
        first = got;
        EXPECT_GT(first.size(), 100u);
      } else {
        ASSERT_EQ(got, first) << chunks.size() << " chunks, run " << run;
      }
    }
  }
}

// The all-at-once test of nearby diagonals finds the same chains as trying them one by one, on
// every variant, near the clamp bounds and across the wrap of the diagonal ring, for any
// half-width of the band of diagonals.
TEST_F(ScanTest, CandidateSearchFastPathIsExact) {
  set_seeds({"###-#@-##@##", "###--#-#--#-###"});
  const std::string query = random_dna(150000, 91);
  const std::string text = test::related_text(query, 92);
  const std::string self = query.substr(0, 60000) + test::related_text(query.substr(0, 60000), 93);
  auto run_all = [&] { return scan_every_variant(query, {text.substr(0, 50000), text.substr(50000)}, self); };
  const int default_delta = gv_delta;
  const auto set_delta = [](int delta) {
    gv_delta = delta;
    gv_hit_window = gv_rho + gv_delta + 1;
    initialise_deltashift();
  };
  // Half-widths from none to the widest the fast path takes (31 lanes) and beyond it.
  for (int delta : {default_delta, 0, 1, 5, 15, 16}) {
    SCOPED_TRACE(delta);
    set_delta(delta);
    const std::vector<List> fast = run_all();
    scan_detail::force_plain_candidate_search = true;
    const std::vector<List> plain = run_all();
    scan_detail::force_plain_candidate_search = false;
    EXPECT_GT(fast.size(), 1000u);
    EXPECT_EQ(fast, plain);
  }
  set_delta(default_delta);
}

// The scan reads occurrence lists of three bytes an entry (chunks below 2^24 - 1 letters) and
// of four (longer ones) alike: the same chains on every variant.
TEST_F(ScanTest, ListsOfThreeAndFourBytesFindTheSameChains) {
  set_seeds({"###-#@-##@##", "###--#-#--#-###"});
  const std::string query = random_dna(60000, 94);
  const std::string text = test::related_text(query, 95);
  auto run_all = [&] { return scan_every_variant(query, {text.substr(0, 20000), text.substr(20000)}, query + text); };
  const std::vector<List> packed = run_all();
  key_index_detail::wide_lists = true;
  const std::vector<List> wide = run_all();
  key_index_detail::wide_lists = false;
  EXPECT_GT(packed.size(), 300u);
  EXPECT_EQ(packed, wide);
}

// The scan keeps its window ends in two bytes an entry, moving the entries' base up every
// 26624 positions at this chaining reach, or in four: the same chains on every variant, over
// texts long enough for several moves of the base within one chunk. In the first chunk a
// homologous stretch stops at 45000 and goes on along the same diagonal after 22000 N: the hits
// still waiting to be examined from before the N are older than the base after the move at
// 57344 and must be written first.
TEST_F(ScanTest, PositionEntriesOfTwoAndFourBytesFindTheSameChains) {
  set_seeds({"###-#@-##@##", "###--#-#--#-###"});
  const std::string query = random_dna(80000, 96);
  std::string substituted = query;  // one diagonal throughout
  for (size_t i = 5; i < substituted.size(); i += 11) substituted[i] = substituted[i] == 'A' ? 'C' : 'A';
  const std::string text = substituted.substr(0, 45000) + std::string(22000, 'N') + substituted.substr(67000) +
                           test::related_text(query, 98);
  auto run_all = [&] { return scan_every_variant(query, {text.substr(0, 75000), text.substr(75000)}, query + text); };
  // The scanning thread's own table: no pipeline workers. A chaining reach of 2000 keeps
  // 16384 positions at each move of the base, which then comes every 14336.
  scan_detail::pipeline_workers = 0;
  for (const int rho : {135, 2000}) {
    gv_rho = rho;
    gv_hit_window = rho + 7;
    const std::vector<List> narrow = run_all();
    scan_detail::wide_position_table = true;
    const std::vector<List> wide = run_all();
    scan_detail::wide_position_table = false;
    EXPECT_GT(narrow.size(), 600u) << rho;
    EXPECT_EQ(narrow, wide) << rho;
  }
  scan_detail::pipeline_workers = -1;
}

// The hit pipeline (workers that run the candidate search ahead on segments of the text) finds
// exactly the chains of the plain scan, on every variant, with any number of workers, across
// text chunks and masked letters, and when the scanning thread takes over in the middle of a
// chunk: after a mismatch of the workers' table (forced here at chosen hits) or at a segment
// holding too many hits.
TEST_F(ScanTest, HitPipelineMatchesThePlainScan) {
  set_seeds({"###-#@-##@##", "###--#-#--#-###"});
  const std::string query = random_dna(120000, 101);
  std::string text = test::related_text(query, 102);
  for (size_t i = 5000; i + 40 < text.size(); i += 37000) text.replace(i, 40, std::string(40, 'N'));
  const std::string self = query.substr(0, 50000) + test::related_text(query.substr(0, 50000), 103);
  const std::vector<unsigned char> s = codes(self), rs = codes(test::reverse_complement(self));
  struct Result {
    std::vector<List> lists;
    long long hits, chains;
    bool operator==(const Result&) const = default;
  };
  auto run_all = [&] {
    Result r{{}, 0, 0};
    feature* f = new_feature();
    r.lists = assemble(query, {text.substr(0, 60000), text.substr(60000)}, f);
    const std::vector<List> whole = assemble(query, {text}, f);
    r.lists.insert(r.lists.end(), whole.begin(), whole.end());
    observed.clear();
    AssembleForward(s.data(), static_cast<int>(s.size()), f);
    AssembleReverse(rs.data(), s.data(), static_cast<int>(s.size()), f);
    r.lists.insert(r.lists.end(), observed.begin(), observed.end());
    r.hits = f->nb_single_hits;
    r.chains = f->nb_chains_built;
    return r;
  };
  const int saved_segment = scan_detail::pipeline_segment;
  const long saved_cap = scan_detail::pipeline_hit_cap;
  scan_detail::pipeline_workers = 0;
  const Result plain = run_all();
  EXPECT_GT(plain.lists.size(), 1000u);
  scan_detail::pipeline_segment = 1024;
  struct Case {
    int workers;
    long long divergence_at;
    long hit_cap;
  };
  for (const Case& c : {Case{1, -1, saved_cap}, Case{3, -1, saved_cap}, Case{2, 1, saved_cap},
                        Case{2, 40000, saved_cap}, Case{2, 1234567, saved_cap}, Case{2, -1, 2000},
                        Case{3, -1, 100}}) {
    scan_detail::pipeline_workers = c.workers;
    scan_detail::pipeline_divergence_at = c.divergence_at;
    scan_detail::pipeline_hit_cap = c.hit_cap;
    EXPECT_EQ(run_all(), plain) << c.workers << " workers, divergence at " << c.divergence_at
                                << ", cap " << c.hit_cap;
  }
  scan_detail::pipeline_workers = -1;
  scan_detail::pipeline_divergence_at = -1;
  scan_detail::pipeline_hit_cap = saved_cap;
  scan_detail::pipeline_segment = saved_segment;
}

}  // namespace
}  // namespace vesk
