// Hit-criterion statistics: rho, the length within which a homologous region holds a run of k
// matches with probability 1 - alpha (waiting time of a run), and delta, the diagonal drift that
// indels at the given rate stay within over rho positions (a lazy random walk).
// see: Feller, An Introduction to Probability Theory and Its Applications, 1968 (runs of
// successes); Noé & Kucherov, BMC Bioinformatics 2004 (hit criteria from these distances)
#pragma once

namespace vesk {

int waiting_time_distrib_2(double p, int k, double alpha);
// Returns 2n + 1 doubles (index n = drift 0); the caller frees it with delete[].
double* randomwalk_probability_of_pos3(double x, int n);
int randomwalk_delta(double x, int n, double alpha);

}  // namespace vesk
