// Cost warning: one line, with the estimate, a rough time and the preset that cuts the hits most,
// on two 16 Mbp sequences with the default seeds; nothing on two bacterial genomes or when the
// occurrence limit keeps the hits low.
#include "cli/cost_forecast.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "run/config.hpp"
#include "seed/motifs.hpp"
#include "sequence/matrix.hpp"
#include "sequence/seqset.hpp"
#include "support/test_support.hpp"

namespace vesk {
namespace {

std::string warning_for(int first_letters, int second_letters) {
  test::reset_globals();
  init_default_motifs();
  gp_nb_files = 2;
  gv_seqset[0].chunksize = {first_letters};
  gv_seqset[1].chunksize = {second_letters};
  for (int set = 0; set < 2; ++set)
    for (int b = 0; b < 4; ++b) gv_base_freq[set][b] = 0.25;
  testing::internal::CaptureStderr();
  warn_if_costly(0, 1);
  const std::string err = testing::internal::GetCapturedStderr();
  gv_seqset[0] = SeqSet{};
  gv_seqset[1] = SeqSet{};
  return err;
}

TEST(CostForecast, WarnsOnlyAboveTheBound) {
  // 16 Mbp each: 2 strands * 2 seeds * 1.6e7^2 / 2^18 = 3.9e9 hits; the 22-bit seed of "fast"
  // makes 32 times fewer.
  EXPECT_EQ(warning_for(16000000, 16000000),
            "* Warning : \"large search : about 3.9e+09 seed hits are expected, roughly 4 min of CPU "
            "time ; --preset fast makes about 32 times fewer\" \n");
  EXPECT_EQ(warning_for(5000000, 5000000), "");
  EXPECT_EQ(warning_for(11000000, 16000000), "");  // 2.7e9
  // 36 Mbp against 16 Mbp: 8.8e9 hits, 1.1 times the point where the work bound would limit the
  // occurrences, too close for the model to say whether it will.
  EXPECT_EQ(warning_for(36000000, 16000000),
            "* Warning : \"large search : about 8.8e+09 seed hits are expected, roughly 10 min of CPU "
            "time (fewer if the work bound limits the seed occurrences) ; --preset fast makes about "
            "32 times fewer\" \n");
}

}  // namespace
}  // namespace vesk
