// Placeholder until this stage is built.
#include "cli/summaries.hpp"

namespace vesk {

int gv_wall_time = 0;
void display_parameters() {}
void display_statistics() {}

}  // namespace vesk
