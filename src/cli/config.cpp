/*
 * Holds the run's settings as globals, each starting at its default, with a function that puts the
 * defaults back. The values are spelled out in both places, so a default changed in one must be
 * changed in the other. The reset leaves gp_motif, gp_motif_count and gv_matrix as they are.
 */
#include "cli/config.hpp"

#include <cstring>

namespace vesk {

int gp_display_mode = 1;
int gp_strand_mode = 2;
int gp_mask_lowercase = 0;
int gp_sort_mode = 70;
int gp_sort_key = 0;
int gp_sort_chunk_order = 7;
FILE* gp_output = nullptr;
int gp_tandem_distance = 16;
int gp_max_ungapped = 1000000;
int gp_selected_chunk = 0;
int gp_matrix_index = 3;
// Same four scores as row 3 of gv_builtin_matrices, the value gp_matrix_index starts with; the two
// gap defaults match that row's last two.
int gp_costs[4] = {5, -4, -3, -4};
int gp_matrix_given = 0;
int gp_gap_open = -16;
int gp_gap_extend = -4;
int gp_xdrop = 25;
double gp_evalue = 10.0;
// Negative means not set: the driver computes lambda and K only while both are below zero.
double lambda = -1.0;
double K = -1.0;
int gp_window_min = 64;
int gp_window_max = 65536;
double gp_window_coef = 16.0;
char* gp_motif[kMaxSeeds] = {};
// Starts at 2 while the slots are null, so the patterns must be filled in before the list is read.
int gp_motif_count = 2;
int gp_hit_criterion = 2;
double gp_entropy = 2.8;
double gp_trim = 0.001;
int gp_mutation_rate = 25;
int gp_indel_rate = 8;
int gp_alpha = 5;
int gp_threads = 0;
int gp_quiet = 0;
ReportFormat gp_format = ReportFormat::Specified;
double gp_search_space = 0.0;
int gp_list_chunks = 0;
long gp_max_key_occurrences = 0;
// These three start as the integer rates above over 100: 25 gives 0.25, 8 gives 0.08.
double gp_mutation_ratio = 0.25;
double gp_indel_ratio = 0.08;
double gp_alpha_ratio = 0.05;
int gv_rho = 0;
int gv_delta = 0;
int gv_hit_window = 0;
char gp_files[kMaxFiles][kFileNameSize] = {};
int gp_nb_files = 0;
std::vector<std::string> gv_output_names;
int** gv_matrix = nullptr;
int gv_max_abs_score = 0;

const int gv_builtin_matrices[5][6] = {
    {1, -3, -2, -3, -8, -2},
    {2, -3, -2, -3, -12, -4},
    {3, -3, -2, -3, -16, -4},
    {5, -4, -3, -4, -16, -4},
    {5, -4, -2, -4, -16, -4},
};

void reset_config_defaults() {
  gp_display_mode = 1;
  gp_strand_mode = 2;
  gp_mask_lowercase = 0;
  gp_sort_mode = 70;
  gp_sort_key = 0;
  gp_sort_chunk_order = 7;
  gp_output = nullptr;
  gp_tandem_distance = 16;
  gp_max_ungapped = 1000000;
  gp_selected_chunk = 0;
  gp_matrix_index = 3;
  // A local array, so that sizeof gives the full four ints to copy.
  const int costs[4] = {5, -4, -3, -4};
  std::memcpy(gp_costs, costs, sizeof costs);
  gp_matrix_given = 0;
  gp_gap_open = -16;
  gp_gap_extend = -4;
  gp_xdrop = 25;
  gp_evalue = 10.0;
  lambda = -1.0;
  K = -1.0;
  gp_window_min = 64;
  gp_window_max = 65536;
  gp_window_coef = 16.0;
  gp_hit_criterion = 2;
  gp_entropy = 2.8;
  gp_trim = 0.001;
  gp_mutation_rate = 25;
  gp_indel_rate = 8;
  gp_alpha = 5;
  gp_threads = 0;
  gp_quiet = 0;
  gp_format = ReportFormat::Specified;
  gp_search_space = 0.0;
  gp_list_chunks = 0;
  gp_max_key_occurrences = 0;
  gp_mutation_ratio = 0.25;
  gp_indel_ratio = 0.08;
  gp_alpha_ratio = 0.05;
  gv_rho = 0;
  gv_delta = 0;
  gv_hit_window = 0;
  std::memset(gp_files, 0, sizeof gp_files);
  gp_nb_files = 0;
  gv_output_names.clear();
  gv_max_abs_score = 0;
}

}  // namespace vesk
