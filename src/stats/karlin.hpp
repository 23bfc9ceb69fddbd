// Karlin-Altschul statistics: lambda and K of the Gumbel law of local alignment scores from the
// A, C, G, T block of gv_matrix and gv_pair_prob, E-values, bit scores, score thresholds for a
// given E-value, and the multinomial probability of mutations over the three codon positions.
// see: Karlin & Altschul, Proc Natl Acad Sci USA 1990
#pragma once

namespace vesk {

double computeLambda();
double computeK(double lambda_value);
// True when the letter scores span too wide a range for computeK, which then refuses them.
bool scores_too_wide_for_K();
double computeEvalue(double k, double lam, double m, long long n, int score);
double computeBitscore(double k, double lam, int score);
int computeMinScore(double k, double lam, double m, long long n, double evalue);
double computeTripletProbability(int q1, int q2, int q3);

}  // namespace vesk
