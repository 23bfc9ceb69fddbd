#include "sequence/matrix.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>

#include "run/config.hpp"
#include "run/messages.hpp"
#include "sequence/codes.hpp"
#include "sequence/seqset.hpp"

namespace vesk {

double gv_base_freq[2][4];
double gv_pair_prob[16];
double gv_tri_pair_prob[64][64];

int** int_directtable(int rows, int columns, int initial) {
  if (rows < 0 || columns < 0) allocation_error("itable", "int_directtable()");
  const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  const std::size_t bytes = sizeof(int*) * static_cast<std::size_t>(rows) + sizeof(int) * cells;
  void* block = std::malloc(bytes ? bytes : 1);
  if (!block) allocation_error("itable", "int_directtable()");
  int** table = static_cast<int**>(block);
  int* cell = reinterpret_cast<int*>(table + rows);
  for (int i = 0; i < rows; ++i) table[i] = cell + static_cast<std::size_t>(i) * columns;
  for (std::size_t c = 0; c < cells; ++c) cell[c] = initial;
  return table;
}

namespace {

// A, C, G, T, R, Y in either case get scores by rule; every other code gets the "other" score.
bool scored_by_rule(int code) { return (code & 15) <= 5; }

bool is_u(int code) { return code == 7 || code == 23; }

// |value| without the overflow of std::abs(INT_MIN); the largest value is kept within int.
void note_abs_score(int value) {
  const long long a = std::llabs(static_cast<long long>(value));
  const long long capped = a > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : a;
  if (capped > gv_max_abs_score) gv_max_abs_score = static_cast<int>(capped);
}

// U and u score like T; cells are filled in increasing order so the copied cells are final.
void copy_u_as_t(int i, int j) {
  if (is_u(j)) gv_matrix[i][j] = gv_matrix[i][3];
  if (is_u(i)) gv_matrix[i][j] = is_u(j) ? gv_matrix[3][3] : gv_matrix[3][j];
}

template <typename Rule>
void fill_matrix(Rule rule) {
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) {
      const int value = rule(i, j);
      gv_matrix[i][j] = value;
      note_abs_score(value);
      copy_u_as_t(i, j);
    }
  }
}

}  // namespace

void fill_matrix_from_costs() {
  fill_matrix([](int i, int j) {
    if (!scored_by_rule(i) || !scored_by_rule(j)) return gp_costs[3];
    const int x = i ^ j;
    if ((x & 15) == 0) return gp_costs[0];
    if (x & 1) return gp_costs[1];  // purine against pyrimidine
    return gp_costs[2];
  });
}

void fill_matrix_from_values(const int values[16]) {
  fill_matrix([values](int i, int j) {
    if (scored_by_rule(i) && scored_by_rule(j)) return values[4 * (i % 4) + (j % 4)];
    return -gv_max_abs_score;
  });
}

void compute_base_freq() {
  for (int set = 0; set < 2; ++set) {
    long long* count = gv_seqset[set].basecount;
    long long sum = 0;
    for (int b = 0; b < 4; ++b) sum += count[b];
    if (sum == 0) {
      for (int b = 0; b < 4; ++b) count[b] = 1;
      sum = 4;
    }
    for (int b = 0; b < 4; ++b) gv_base_freq[set][b] = static_cast<double>(count[b]) / static_cast<double>(sum);
  }
}

void compute_pair_prob() {
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) gv_pair_prob[4 * a + b] = gv_base_freq[0][a] * gv_base_freq[1][b];
}

namespace {

double tricount_sum(const SeqSet& set) {
  long long sum = 0;
  for (int i = 0; i < 64; ++i) sum += set.tricount[i];
  return static_cast<double>(sum);
}

}  // namespace

// A set without any trinucleotide is taken as uniform (1/64 for each), so that every entry stays
// a finite, non-zero frequency that the low-complexity filter can take the logarithm of.
void compute_tri_pair_prob() {
  const SeqSet& s0 = gv_seqset[0];
  const SeqSet& s1 = gv_seqset[1];
  const double t0 = tricount_sum(s0);
  const double t1 = tricount_sum(s1);
  if (t0 > 0 && t1 > 0) {
    for (int i = 0; i < 64; ++i)
      for (int j = 0; j < 64; ++j)
        gv_tri_pair_prob[i][j] = static_cast<double>(s0.tricount[i]) * static_cast<double>(s1.tricount[j]) / (t0 * t1);
    return;
  }
  for (int i = 0; i < 64; ++i) {
    const double f0 = t0 > 0 ? static_cast<double>(s0.tricount[i]) / t0 : 1.0 / 64;
    for (int j = 0; j < 64; ++j) gv_tri_pair_prob[i][j] = f0 * (t1 > 0 ? static_cast<double>(s1.tricount[j]) / t1 : 1.0 / 64);
  }
}

namespace {

constexpr double kLogUniformPair = -2.772588722239781;  // ln(1/16)

// Rescaled score of one base pair. When ln(p + 0.01) is 0 the scaling factor of a mismatch is
// infinite and that of a match 0; the score is then kept, as it is when the rescaled value would
// not fit an int.
int corrected_score(int s, double p, bool same_base) {
  const double l = std::log(p + 0.01);
  if (l == 0.0) return s;
  const double scaled = same_base ? s * std::fabs(l / kLogUniformPair) + 0.5
                                  : s * std::fabs(kLogUniformPair / l) - 0.5;
  if (!std::isfinite(scaled) || scaled >= 2147483648.0 || scaled <= -2147483649.0) return s;
  return static_cast<int>(scaled);
}

}  // namespace

int correct_composition_bias() {
  int changed = 0;
  for (int r0 : {0, 16}) {
    for (int c0 : {0, 16}) {
      for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 4; ++b) {
          const int s = gv_matrix[r0 + a][c0 + b];
          const int v = corrected_score(s, gv_pair_prob[4 * a + b], a == b);
          gv_matrix[r0 + a][c0 + b] = v;
          if (b == 3) gv_matrix[r0 + a][c0 + 7] = v;
          if (a == 3) gv_matrix[r0 + 7][c0 + b] = v;
          if (a == 3 && b == 3) gv_matrix[r0 + 7][c0 + 7] = v;
          if (v != s) changed = 1;
        }
      }
    }
  }
  return changed;
}

// Bytes outside every chunk are zeroed so that nothing uninitialised is ever read.
void CreateDataReverseComplement() {
  const SeqSet& set = gv_seqset[0];
  const std::size_t size = set.datasize > 0 ? static_cast<std::size_t>(set.datasize) : 0;
  unsigned char* rev = new (std::nothrow) unsigned char[size ? size : 1]();
  if (!rev) allocation_error("data_rev", "CreateDataReverseComplement()");
  for (int k = 0; k < set.nbchunks; ++k) {
    const long long start = set.chunkstart[k];
    const long long len = set.chunksize[k];
    if (len <= 0 || start < 0 || start + len > static_cast<long long>(size)) continue;
    const unsigned char* src = set.data + start;
    unsigned char* dst = rev + start + len - 1;
    for (long long t = 0; t < len; ++t) *(dst - t) = gv_code_complement[src[t] & 31];
  }
  delete[] data_rev;
  data_rev = rev;
}

}  // namespace vesk
