// Substitution matrix and composition: the 32 x 32 score table indexed by nucleotide codes,
// filled from four costs or from sixteen values, the base and trinucleotide composition of the
// two sets, the composition-bias correction of the matrix and the reverse complement data_rev.
#pragma once

namespace vesk {

// rows x columns table of ints in one malloc block (release it with std::free): row pointers
// first, then the cells.
int** int_directtable(int rows, int columns, int initial);

// Refills gv_matrix from gp_costs (U scores like T); updates gv_max_abs_score.
void fill_matrix_from_costs();
// Refills gv_matrix from sixteen values in A, C, G, T order, row by row.
void fill_matrix_from_values(const int values[16]);

extern double gv_base_freq[2][4];
extern double gv_pair_prob[16];
extern double gv_tri_pair_prob[64][64];

// From the two sets' tricount; a set without trinucleotides counts as uniform (1/64 each).
void compute_tri_pair_prob();
void compute_base_freq();       // from the two sets' basecount
void compute_pair_prob();       // from gv_base_freq
// Rescales the A, C, G, T scores of gv_matrix for the composition; 1 if a score changed.
int correct_composition_bias();

// Builds data_rev from the first set (replacing an earlier one); bytes outside chunks are 0.
void CreateDataReverseComplement();

}  // namespace vesk
