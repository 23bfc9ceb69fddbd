// Placeholder until this stage is built.
#include "stats/hit_criterion.hpp"

namespace vesk {

int waiting_time_distrib_2(double, int, double) { return 0; }
double* randomwalk_probability_of_pos3(double, int n) { return new double[2 * n + 1](); }
int randomwalk_delta(double, int, double) { return 0; }

}  // namespace vesk
