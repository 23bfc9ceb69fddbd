// Placeholder until this stage is built.
#include "cli/driver.hpp"

namespace vesk {

std::vector<int> dots;
int run_driver() { return 0; }
std::vector<int> ComputeDotsTable(int, const std::vector<int>&) { return {}; }
void dot_writer(long, long, feature*) {}

}  // namespace vesk
