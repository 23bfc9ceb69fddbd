#include "stats/karlin.hpp"

#include <cmath>
#include <algorithm>
#include <limits>
#include <new>
#include <vector>

#include "run/config.hpp"
#include "run/messages.hpp"
#include "sequence/matrix.hpp"

namespace vesk {

namespace {

constexpr double kLn2 = 0.6931471805599453;
constexpr long long kMaxKTable = 4194304;  // 2^22 doubles per work array of computeK
// The bracket of lambda stops doubling here: the root is below -ln(p)/s for the smallest
// positive probability p of a positive score s, well under 1024 for any double p.
constexpr double kMaxLambdaBracket = 4096.0;

int score(int a, int b) { return gv_matrix[a][b]; }

double lambda_equation(double x) {
  double f = 0.0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) f += gv_pair_prob[4 * a + b] * std::exp(x * score(a, b));
  return f;
}

[[noreturn]] void lambda_failure() {
  error_exit(
      "Lambda value cannot be computed : a common reason is a strong AT/GC sequence bias, so please fix "
      "it with the \\'-L\\' option, or change the scoring system with the \\'-C\\' parameter");
}

[[noreturn]] void lambda_without_root() {
  error_exit(
      "Lambda value cannot be computed : no pair of letters with a positive score occurs with this "
      "sequences composition, so please fix it with the \\'-L\\' option, or change the scoring system "
      "with the \\'-C\\' parameter");
}

std::vector<double> zeroed_table(long long n, const char* name) {
  try {
    return std::vector<double>(static_cast<std::size_t>(n), 0.0);
  } catch (const std::bad_alloc&) {
    allocation_error(name, "computeK()");
  }
}

}  // namespace

double computeLambda() {
  double expected = 0.0;
  bool positive_pair = false;
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 4; ++b) {
      const double p = gv_pair_prob[4 * a + b];
      expected += p * score(a, b);
      if (p > 0 && score(a, b) > 0) positive_pair = true;
    }
  }
  if (expected >= 0) lambda_failure();
  if (!positive_pair) lambda_without_root();

  double lower = 0.0;
  double upper = 1.0;
  if (lambda_equation(1.0) < 1.0) {
    lower = 1.0;
    upper = 2.0;
    while (lambda_equation(upper) < 1.0) {
      if (upper >= kMaxLambdaBracket) lambda_without_root();
      lower = upper;
      upper *= 2.0;
    }
  }
  double mid = (lower + upper) * 0.5;
  while (upper - lower > 1e-9) {
    mid = (lower + upper) * 0.5;
    if (lambda_equation(mid) > 1.0)
      upper = mid;
    else
      lower = mid;
  }
  return mid;
}

namespace {

// Lowest and highest letter score (0 included) and the K work-array size they need.
struct ScoreWidth {
  int lo = 0;
  int hi = 0;
  long long table() const { return 20LL * (static_cast<long long>(hi) - lo) + 21; }
};

ScoreWidth score_width() {
  ScoreWidth w;
  for (int a = 0; a < 4; ++a) {
    for (int b = 0; b < 4; ++b) {
      w.lo = std::min(w.lo, score(a, b));
      w.hi = std::max(w.hi, score(a, b));
    }
  }
  return w;
}

}  // namespace

bool scores_too_wide_for_K() { return score_width().table() > kMaxKTable; }

double computeK(double lambda_value) {
  const ScoreWidth width = score_width();
  const int lo = width.lo;
  const int hi = width.hi;
  const long long n = width.table();
  if (n > kMaxKTable) error_exit("compute K is not possible, because the scores given (-C parameter) are too large");

  std::vector<double> pr = zeroed_table(n, "pr");
  std::vector<double> pr_new = zeroed_table(n, "pr_new");
  const long long neg = -static_cast<long long>(lo);  // |lo|
  const long long zero = 20 * neg;                    // index of the score sum 0
  pr[static_cast<std::size_t>(zero)] = 1.0;

  // The factors e^((i - zero) lambda) of the negative part are monotone in i, so the two ends
  // of the range bound all of them.
  if (zero > 0 && (std::exp(static_cast<double>(-zero) * lambda_value) > 1e17 || std::exp(-lambda_value) > 1e17))
    error_exit("compute K,  exponent is too large");

  double sigma = 0.0;
  for (int k = 1; k <= 19; ++k) {
    // Zero terms are skipped: adding 0 leaves every sum unchanged, and sparse walks get cheap.
    for (long long j = neg; j < n - hi; ++j) {
      const double pj = pr[static_cast<std::size_t>(j)];
      if (pj == 0.0) continue;
      for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) pr_new[static_cast<std::size_t>(j + score(a, b))] += gv_pair_prob[4 * a + b] * pj;
    }
    std::fill(pr.begin(), pr.end(), 0.0);
    double negative_part = 0.0;
    for (long long i = 0; i < zero; ++i) {
      const double q = pr_new[static_cast<std::size_t>(i)];
      if (q != 0.0) negative_part += std::exp(static_cast<double>(i - zero) * lambda_value) * q;
    }
    double non_negative_part = 0.0;
    for (long long i = zero; i < n; ++i) non_negative_part += pr_new[static_cast<std::size_t>(i)];
    sigma += (negative_part + non_negative_part) / k;
    std::swap(pr, pr_new);
  }

  double h = 0.0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) h += gv_pair_prob[4 * a + b] * score(a, b) * std::exp(lambda_value * score(a, b));
  return std::exp(-2.0 * sigma) / (lambda_value * h) * lambda_value / (1.0 - std::exp(-lambda_value));
}

double computeEvalue(double k, double lam, double m, long long n, int score_value) {
  return static_cast<double>(n) * (m * k) * std::exp(-lam * score_value);
}

double computeBitscore(double k, double lam, int score_value) {
  return (score_value * lam - std::log(k)) / kLn2;
}

// A threshold beyond the int range (an empty sequence, an extreme E-value) is held at the
// nearest int instead of overflowing the conversion.
int computeMinScore(double k, double lam, double m, long long n, double evalue) {
  const double t = std::floor((1.0 / lam) * (std::log(m * k * n) - std::log(evalue)));
  if (std::isnan(t) || t >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (t <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(t);
}

namespace {

// Above this many mutations d!/3^d no longer fits a double; the probability is then formed from
// logarithms, which gives a finite value in [0, 1] instead of an infinity.
constexpr int kDirectTripletLimit = 200;

double log_factorial(int q) {
  double s = 0.0;
  for (int k = 2; k <= q; ++k) s += std::log(static_cast<double>(k));
  return s;
}

}  // namespace

double computeTripletProbability(int q1, int q2, int q3) {
  if (q1 < 0 || q2 < 0 || q3 < 0) return 0.0;
  const long long total = static_cast<long long>(q1) + q2 + q3;
  if (total == 0) return 1.0;
  if (total > kDirectTripletLimit) {
    const int d = static_cast<int>(total);
    double log_p = -d * std::log(3.0) + log_factorial(d);
    log_p -= log_factorial(q1) + log_factorial(q2) + log_factorial(q3);
    return std::exp(log_p);
  }
  const int d = static_cast<int>(total);
  double r = 1.0;
  int k = 1;
  for (; k + 1 <= d; k += 2) r *= (k / 3.0) * ((k + 1) / 3.0);
  if (k == d) r *= k / 3.0;
  for (int i = 1; i <= q1; ++i) r /= i;
  for (int i = 1; i <= q2; ++i) r /= i;
  for (int i = 1; i <= q3; ++i) r /= i;
  return r;
}

}  // namespace vesk
