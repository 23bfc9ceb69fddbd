#include "stats/hit_criterion.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "run/messages.hpp"

namespace vesk {

namespace {

// Largest distance rho accepted. High mutation rates with heavy seeds would otherwise give
// lengths of billions of positions (overflowing an int), far beyond any useful chaining window.
constexpr int kMaxRho = 1000000;

// Up to this many steps the drift distribution is the exact power of the step law by squaring;
// above it the same distribution comes from a linear-time recurrence.
constexpr int kSquaringWalkLimit = 2048;

[[noreturn]] void refuse_long_rho() {
  char text[256];
  std::snprintf(text, sizeof text,
                "the hit criterion distance rho would exceed %d positions : please lower the mutation rate (-m), "
                "raise the alpha tolerance (-a) or use lighter seeds (-p)",
                kMaxRho);
  error_exit(text);
}

double power_by_squaring(double base, int exponent) {
  double result = 1.0;
  while (exponent > 0) {
    if (exponent & 1) result *= base;
    base *= base;
    exponent >>= 1;
  }
  return result;
}

double* zeroed_walk_array(std::size_t size, const char* name) {
  double* a = new (std::nothrow) double[size]();
  if (!a) allocation_error(name, "randomwalk_probability_of_pos3()");
  return a;
}

// out = a * b truncated to `limit` coefficients; da and db are the degrees of a and b, so the
// skipped terms are exact zeros and the sums equal the full truncated products.
int multiply_truncated(const double* a, int da, const double* b, int db, double* out, int limit) {
  const int degree = std::min(da + db, limit - 1);
  for (int i = 0; i <= degree; ++i) {
    double c = 0.0;
    const int j_first = i - db > 0 ? i - db : 0;
    const int j_last = i < da ? i : da;
    for (int j = j_first; j <= j_last; ++j) c += a[j] * b[i - j];
    out[i] = c;
  }
  for (int i = degree + 1; i < limit; ++i) out[i] = 0.0;
  return degree;
}

// Exponentiation by squaring of the step law (x/2, 1 - x, x/2) with three arrays of 2n + 1.
double* walk_by_squaring(double x, int n) {
  const int size = 2 * n + 1;
  double* u = zeroed_walk_array(size, "u");
  double* f = zeroed_walk_array(size, "f");
  double* t = zeroed_walk_array(size, "t");
  double* result = u;
  double* power = f;
  double* spare = t;
  result[0] = 1.0;
  int result_degree = 0;
  power[0] = x / 2;
  power[1] = 1 - x;
  power[2] = x / 2;
  int power_degree = 2;
  for (int bits = n; bits > 0; bits >>= 1) {
    if (bits & 1) {
      result_degree = multiply_truncated(result, result_degree, power, power_degree, spare, size);
      std::swap(result, spare);
    }
    if (bits > 1) {
      power_degree = multiply_truncated(power, power_degree, power, power_degree, spare, size);
      std::swap(power, spare);
    }
  }
  delete[] power;
  delete[] spare;
  return result;
}

// A positive double held as mantissa * 2^exponent, so that the unnormalised coefficients of the
// recurrence neither overflow nor underflow.
struct Scaled {
  double mantissa = 0.0;
  long exponent = 0;
};

Scaled normalised(double m, long e) {
  if (m == 0.0) return {};
  int shift = 0;
  const double f = std::frexp(m, &shift);
  return {f, e + shift};
}

Scaled scaled_sum(Scaled a, Scaled b) {
  if (a.mantissa == 0.0) return b;
  if (b.mantissa == 0.0) return a;
  const long e = a.exponent > b.exponent ? a.exponent : b.exponent;
  const double ma = a.exponent - e < -1100 ? 0.0 : std::ldexp(a.mantissa, static_cast<int>(a.exponent - e));
  const double mb = b.exponent - e < -1100 ? 0.0 : std::ldexp(b.mantissa, static_cast<int>(b.exponent - e));
  return normalised(ma + mb, e);
}

Scaled scaled_times(Scaled a, double factor) { return normalised(a.mantissa * factor, a.exponent); }

// Coefficients c_d of (a/z + b + a z)^n satisfy
//   (n - d + 1) c_{d-1} = (n + d + 1) c_{d+1} + (b / a) d c_d,
// all terms non-negative, so walking down from c_n (with c_{n+1} = 0) loses no precision.
double* walk_by_recurrence(double x, int n) {
  const int size = 2 * n + 1;
  double* out = zeroed_walk_array(size, "u");
  const double ratio = (1 - x) / (x / 2);
  std::vector<Scaled> c(static_cast<std::size_t>(n) + 2);
  c[n] = normalised(1.0, 0);
  for (int d = n; d >= 1; --d) {
    const Scaled far = scaled_times(c[d + 1], static_cast<double>(n + d + 1));
    const Scaled near = scaled_times(c[d], ratio * d);
    c[d - 1] = scaled_times(scaled_sum(far, near), 1.0 / (n - d + 1));
  }
  Scaled total = c[0];
  for (int d = 1; d <= n; ++d) total = scaled_sum(total, scaled_times(c[d], 2.0));
  for (int d = 0; d <= n; ++d) {
    if (c[d].mantissa == 0.0) continue;
    const long e = c[d].exponent - total.exponent;
    const double p = e < -1100 ? 0.0 : std::ldexp(c[d].mantissa / total.mantissa, static_cast<int>(e));
    out[n + d] = p;
    out[n - d] = p;
  }
  return out;
}

}  // namespace

int waiting_time_distrib_2(double p, int k, double alpha) {
  if (k < 0) k = 0;
  const double pk = power_by_squaring(p, k);
  std::vector<double> last_k_prob;
  try {
    last_k_prob.assign(static_cast<std::size_t>(k) + 1, 0.0);
  } catch (const std::bad_alloc&) {
    allocation_error("last_k_prob", "waiting_time_distrib_2()");
  }
  const double target = 1 - alpha;
  if (target <= 0) return 0;
  const std::size_t ring = static_cast<std::size_t>(k) + 1;
  double cumulative = 0.0;
  double total = 0.0;
  for (long length = 0;; ++length) {
    if (length >= kMaxRho) refuse_long_rho();
    const std::size_t slot = static_cast<std::size_t>(length) % ring;
    double prob = 0.0;
    if (length == k) {
      prob = pk;
    } else if (length > k) {
      total += last_k_prob[slot];  // probability at length - k - 1
      prob = (1 - total) * (1 - p) * pk;
    }
    last_k_prob[slot] = prob;
    cumulative += prob;
    if (cumulative >= target) return static_cast<int>(length + 1);
  }
}

double* randomwalk_probability_of_pos3(double x, int n) {
  if (n < 0) n = 0;
  if (x <= 0 || n == 0) {
    double* identity = zeroed_walk_array(static_cast<std::size_t>(2 * n + 1), "u");
    identity[n] = 1.0;
    return identity;
  }
  if (n <= kSquaringWalkLimit) return walk_by_squaring(x, n);
  return walk_by_recurrence(x, n);
}

int randomwalk_delta(double x, int n, double alpha) {
  if (n <= 0) return 0;
  double* walk = randomwalk_probability_of_pos3(x, n);
  const double target = 1 - alpha;
  double s = walk[n];
  int result = 0;
  if (s < target) {
    for (int w = 1;; ++w) {
      s += walk[n - w] + walk[n + w];
      if (s >= target || w == n) {
        result = w;
        break;
      }
    }
  }
  delete[] walk;
  return result;
}

}  // namespace vesk
