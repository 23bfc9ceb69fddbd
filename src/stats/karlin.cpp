// Placeholder until this stage is built.
#include "stats/karlin.hpp"

namespace vesk {

double computeLambda() { return 0.0; }
double computeK(double) { return 0.0; }
double computeEvalue(double, double, int, int, int) { return 0.0; }
double computeBitscore(double, double, int) { return 0.0; }
int computeMinScore(double, double, int, int, double) { return 0; }
double computeTripletProbability(int, int, int) { return 1.0; }

}  // namespace vesk
