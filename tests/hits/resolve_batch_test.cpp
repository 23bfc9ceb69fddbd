// Parallel resolution of a batch of tuple lists: the records, score counts, threshold and
// messages are those of resolving the lists one by one, also when the -O limit raises the
// threshold in the middle of the batch; and every record carries the strand and the two chunks of
// the feature it was resolved for, whichever thread resolved it.
#include "align/dp_area.hpp"
#include "hits/resolve_batch.hpp"
#include "hits/resolve_batch_hooks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "align/scoring_fixture.hpp"
#include "hits/scan_setup.hpp"
#include "run/config.hpp"
#include "run/messages.hpp"
#include "records/ma.hpp"
#include "records/tuple.hpp"
#include "seed/motifs.hpp"

namespace vesk {
namespace {

// Everything a batch leaves in the feature and on standard error, in a comparable form.
struct Outcome {
  std::string records;
  std::vector<int> counts;
  int threshold = 0;
  int detected = 0;
  int foreign_records = 0;  // records whose strand or chunks are not the feature's
  std::string messages;
  bool operator==(const Outcome&) const = default;
};

class ResolveBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::reset_resolution();
    // A score bound below the matrix scores lets joins of misordered blocks reach the order check.
    gv_max_abs_score = 1;
    std::mt19937 rng(77);
    query_ = test::random_bases(rng, 130000);
    text_ = test::random_bases(rng, 130000);
    // Planted segments of many lengths and score classes, a few mismatches in each, one list
    // per segment split into blocks; every 10th list also holds a block placed before the others.
    for (int i = 0; i < 400; ++i) {
      const int q = 200 + i * 300, t = 300 + i * 305, n = 20 + static_cast<int>(rng() % 100);
      for (int k = 0; k < n; ++k) text_[t + k] = query_[q + k];
      for (int k = 7; k < n; k += 9 + static_cast<int>(rng() % 30)) text_[t + k] = test::transversion_of(query_[q + k]);
      std::vector<Block> blocks;
      for (int from = 0; from < n;) {
        const int size = std::min(n - from, 12 + static_cast<int>(rng() % 30));
        blocks.push_back({t + from, q + from, size});
        from += size + static_cast<int>(rng() % 4);
      }
      if (i % 10 == 3) {
        for (int k = 0; k < 30; ++k) text_[t - 40 + k] = query_[q - 40 + k];
        blocks.push_back({t - 40, q - 40, 30});
      }
      lists_.push_back(blocks);
    }
  }
  void TearDown() override {
    resolve_detail::force_sequential = false;
    resolve_detail::helpers_override = -1;
    resolve_detail::owner_runs = -1;
  }

  struct Block {
    int text_start, query_start, size;
  };

  // How a batch is resolved: one list after the other, or by the owner from the front (at most
  // owner_runs runs of it, -1 for no limit) with pool helpers or a thread that helps through a
  // door taking the rest from the back.
  struct Mode {
    bool sequential = false;
    int helpers = 3;
    int owner_runs = -1;
    bool door = false;
  };

  Outcome run(bool sequential, int max_ungapped) {
    Mode mode;
    mode.sequential = sequential;
    return run(mode, max_ungapped);
  }

  Outcome run(const Mode& mode, int max_ungapped) {
    gp_max_ungapped = max_ungapped;
    resolve_detail::force_sequential = mode.sequential;
    resolve_detail::helpers_override = mode.helpers;
    resolve_detail::owner_runs = mode.owner_runs;
    feature f;
    int counts[32] = {};
    initialise_aligment(kDpBufferSize, &f);
    f.dp_area = new DpArea;
    f.TUcount = counts;
    f.ungapped_score_threshold = 30;
    f.diag_offset = static_cast<int>(query_.size());
    // A reverse strand, a query chunk and a text chunk other than the first, so that a record
    // built with any of them left at its zero default shows.
    f.reverse = 1;
    f.query_chunk = 3;
    f.text_chunk = 2;
    std::vector<tuple_list*> lists;
    int64_t tuples = 0;
    for (const std::vector<Block>& blocks : lists_) {
      tuple_list* tl = CreateTupleList();
      tuple** link = &tl->tuples;
      for (const Block& b : blocks) {
        const int end = b.text_start + b.size;
        *link = CreateTuple(end, end - (b.query_start + b.size) + f.diag_offset, b.size);
        link = &(*link)->next;
        ++tuples;
      }
      lists.push_back(tl);
    }
    testing::internal::CaptureStderr();
    if (mode.door) {
      // The owner runs on its own thread; this one keeps knocking until the batch is done.
      ResolveDoor door;
      std::atomic<bool> done{false};
      std::thread owner([&] {
        resolve_batch(lists, tuples, query_.data(), static_cast<int>(query_.size()), text_.data(),
                      static_cast<int>(text_.size()), &f, &door);
        done = true;
      });
      while (!done) door.help();
      owner.join();
    } else {
      resolve_batch(lists, tuples, query_.data(), static_cast<int>(query_.size()), text_.data(),
                    static_cast<int>(text_.size()), &f);
    }
    Outcome out;
    out.messages = testing::internal::GetCapturedStderr();
    std::ostringstream os;
    for (MA* m = f.MA_list; m;) {
      os << m->query_left << ' ' << m->text_left << ' ' << m->query_right << ' ' << m->text_right
         << ' ' << m->left_score << ' ' << m->right_score << ' ' << m->score << ' ' << m->entropy << ' '
         << int{m->reverse} << ' ' << m->query_chunk << ' ' << m->text_chunk << ':';
      if (m->reverse != f.reverse || m->query_chunk != f.query_chunk || m->text_chunk != f.text_chunk)
        ++out.foreign_records;
      for (const tuple* t = m->tuples; t; t = t->next) os << ' ' << t->text_end << '/' << t->diag << '/' << t->size;
      os << '\n';
      MA* const next = m->next;
      release_MA(m);
      m = next;
    }
    out.records = os.str();
    out.counts.assign(counts, counts + 32);
    out.threshold = f.ungapped_score_threshold;
    out.detected = f.nb_align_detected;
    delete[] f.buffer01;
    delete f.dp_area;
    return out;
  }

  std::vector<unsigned char> query_, text_;
  std::vector<std::vector<Block>> lists_;
};

size_t occurrences(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Without a raise, with raises that land in the middle of the batch (a limit of a few records
// per score class), and with a raise at nearly every class; the lists split between the owner's
// live resolution and the helpers' speculation anywhere (none, two runs or all of them live),
// the helpers being pool threads or a thread that comes through the door.
TEST_F(ResolveBatchTest, ParallelBatchMatchesSequentialResolution) {
  const std::string raise = "-O limit reached";
  const Outcome unlimited = run(true, 1000000);
  EXPECT_EQ(occurrences(unlimited.messages, raise), 0u);
  EXPECT_GT(occurrences(unlimited.messages, "negative gap size"), 5u);
  EXPECT_GT(unlimited.detected, 200);
  EXPECT_EQ(unlimited.foreign_records, 0);
  for (const int limit : {1000000, 40, 3, 1}) {
    const Outcome sequential = run(true, limit);
    EXPECT_EQ(sequential.foreign_records, 0) << limit;
    for (int repeat = 0; repeat < 3; ++repeat) EXPECT_EQ(run(false, limit), sequential) << "limit " << limit;
    for (const int owner_runs : {0, 2})
      for (const bool door : {false, true}) {
        Mode mode;
        mode.owner_runs = owner_runs;
        mode.door = door;
        mode.helpers = door ? 0 : 3;
        EXPECT_EQ(run(mode, limit), sequential) << "limit " << limit << " owner runs " << owner_runs << " door " << door;
      }
    if (limit < 1000000) {
      // The raise happened and changed what later lists keep.
      EXPECT_GE(occurrences(sequential.messages, raise), 1u) << limit;
      EXPECT_GT(sequential.threshold, 30) << limit;
      EXPECT_LT(sequential.detected, unlimited.detected) << limit;
      EXPECT_GT(sequential.detected, 0) << limit;
    }
  }
}

}  // namespace
}  // namespace vesk
