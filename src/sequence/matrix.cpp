// Placeholder until this stage is built.
#include "sequence/matrix.hpp"
#include "sequence/seqset.hpp"

namespace vesk {

double gv_base_freq[2][4];
double gv_pair_prob[16];
double gv_tri_pair_prob[64][64];
int** int_directtable(int rows, int columns, int initial) { int** t = new int*[rows]; for (int i = 0; i < rows; ++i) { t[i] = new int[columns]; for (int j = 0; j < columns; ++j) t[i][j] = initial; } return t; }
void fill_matrix_from_costs() {}
void fill_matrix_from_values(const int*) {}
void compute_tri_pair_prob() {}
void compute_base_freq() {}
void compute_pair_prob() {}
int correct_composition_bias() { return 0; }
void CreateDataReverseComplement() {}

}  // namespace vesk
