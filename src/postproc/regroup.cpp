// Placeholder until this stage is built.
#include "postproc/regroup.hpp"

namespace vesk {

void regroup_windows(feature*) {}

}  // namespace vesk
