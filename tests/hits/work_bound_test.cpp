// Work bound of the scan: the predicted seed hits are exactly those the scan makes, in the three
// scan variants, with and without a limit on the occurrences followed per key.
#include "hits/work_bound.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/config.hpp"
#include "hits/scan.hpp"
#include "hits/scan_setup.hpp"
#include "seed/key_index.hpp"
#include "seed/motifs.hpp"
#include "seed/seed_setup.hpp"
#include "support/test_support.hpp"

namespace vesk {
namespace {

using test::codes;
using test::random_dna;

feature* new_feature() { return test::lasting_feature(); }

class WorkBoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_scan({"#########", "##-##-##-###"});
  }
  void TearDown() override { gp_max_key_occurrences = 0; }
};

// Seed hits predicted from a freshly built index of `query`, under the limit 2^log_cap when
// log_cap is not negative.
long long predicted_hits(const std::vector<unsigned char>& query, const std::vector<unsigned char>& text,
                         scan_core::Variant v, int log_cap) {
  feature* f = new_feature();
  std::vector<scan_core::SeedIndex> seeds;
  for (int i = 0; i < gp_motif_count; ++i) {
    PositionList positions = CreateKeyList(query.data(), static_cast<int>(query.size()), i, f);
    seeds.push_back(scan_core::seed_index(i, positions, f));
  }
  const std::vector<work_bound::TextPiece> pieces{{text.data(), static_cast<int>(text.size()), 0}};
  const work_bound::Prediction p = work_bound::predict(seeds, f, v, pieces, gp_tandem_distance);
  const long long hits = log_cap < 0 ? p.hits : p.hits_under[log_cap];
  for (auto& s : seeds) s.positions.release();
  return hits;
}

TEST_F(WorkBoundTest, PredictionCountsTheScansHits) {
  // Unique stretches around copies of a 300-letter element, and a short tandem repeat.
  const std::string element = random_dna(300, 31);
  std::string seq = random_dna(500, 32);
  for (int i = 0; i < 12; ++i) seq += element + random_dna(200, 40 + i);
  for (int i = 0; i < 60; ++i) seq += "ACGTTGCAAGT";
  const std::string other = random_dna(700, 33) + element + seq.substr(1000, 3000);
  const std::vector<unsigned char> s = codes(seq), rs = codes(test::reverse_complement(seq)), o = codes(other);
  const int n = static_cast<int>(s.size());
  for (int log_cap : {-1, 0, 2}) {
    gp_max_key_occurrences = log_cap < 0 ? 0 : 1 << log_cap;
    feature* ff = new_feature();
    AssembleForward(s.data(), n, ff);
    EXPECT_EQ(predicted_hits(s, s, scan_core::Variant::Forward, log_cap), ff->nb_single_hits) << log_cap;
    feature* fr = new_feature();
    AssembleReverse(rs.data(), s.data(), n, fr);
    EXPECT_EQ(predicted_hits(rs, s, scan_core::Variant::Reverse, log_cap), fr->nb_single_hits) << log_cap;
    feature* fc = new_feature();
    Assemble(s.data(), n, o.data(), static_cast<int>(o.size()), 1, {"o"}, {static_cast<int>(o.size())}, {0}, fc);
    EXPECT_EQ(predicted_hits(s, o, scan_core::Variant::Chunks, log_cap), fc->nb_single_hits) << log_cap;
    if (log_cap < 0) {
      EXPECT_GT(ff->nb_single_hits, 12 * 11 / 2 * 250);  // the element's copies pair up
    }
  }
}


// An index whose longest runs cannot bring any scan near the bound is given its limit without a
// pass over the text; the advice of the work error is then worked out only should a scan pass the
// bound all the same, and the error names it.
TEST_F(WorkBoundTest, ShortRunsNeedNoPrediction) {
  const std::vector<unsigned char> q = codes(random_dna(3000, 51)), t = codes(random_dna(5000, 52));
  const std::string element = random_dna(300, 53);
  std::string repeated;
  for (int i = 0; i < 300; ++i) repeated += element;
  const std::vector<unsigned char> r = codes(repeated);
  struct Case {
    const std::vector<unsigned char>* query;
    bool predicted;
  } cases[] = {{&q, false}, {&r, true}};
  for (const Case& c : cases) {
    feature* f = new_feature();
    std::vector<scan_core::SeedIndex> seeds;
    for (int i = 0; i < gp_motif_count; ++i) {
      PositionList positions = CreateKeyList(c.query->data(), static_cast<int>(c.query->size()), i, f);
      seeds.push_back(scan_core::seed_index(i, positions, f));
    }
    const std::vector<work_bound::TextPiece> pieces{{t.data(), static_cast<int>(t.size()), 0}};
    const work_bound::Limit limit = work_bound::limit_occurrences(seeds, f, scan_core::Variant::Chunks, pieces, 0);
    EXPECT_EQ(static_cast<bool>(limit.advice_later), !c.predicted);
    EXPECT_GE(limit.advised(), 1);
    for (auto& s : seeds) s.positions.release();
  }
  work_bound::Limit later;
  later.advice_later = [] { return 7; };
  EXPECT_EXIT(work_bound::check(10, 1LL << 40, later), ::testing::ExitedWithCode(1), "--max-occurrences 7");
}

}  // namespace
}  // namespace vesk
