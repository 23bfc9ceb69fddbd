/*
 * Defines the global settings of a run and can put them back to their defaults. One list of type,
 * name and value is expanded twice, first into definitions and then into assignments, so the two
 * cannot drift apart. The arrays, the output names and the matrix pointer stand outside that list
 * and are defined, and where needed reset, by hand. A new entry in the list also needs its extern
 * declaration in config.hpp before other files can use it.
 */
#include "run/config.hpp"

#include <cstring>

namespace vesk {

// Every setting with a plain default, written once: the definitions below and
// reset_config_defaults() are both generated from this list.
#define VESK_RUN_SETTINGS(X)                                   \
  X(int, gp_display_mode, 1)                                   \
  X(int, gp_strand_mode, 2)                                    \
  X(int, gp_mask_lowercase, 0)                                 \
  X(int, gp_sort_mode, 70)                                     \
  X(int, gp_sort_key, 0)                                       \
  X(int, gp_sort_chunk_order, 7)                               \
  X(FILE*, gp_output, nullptr)                                 \
  X(int, gp_tandem_distance, 16)                               \
  X(int, gp_max_ungapped, 1000000)                             \
  X(int, gp_selected_chunk, 0)                                 \
  X(int, gp_matrix_index, 3)                                   \
  X(int, gp_matrix_given, 0)                                   \
  X(int, gp_gap_open, -16)                                     \
  X(int, gp_gap_extend, -4)                                    \
  X(int, gp_xdrop, 25)                                         \
  X(double, gp_evalue, 10.0)                                   \
  X(double, lambda, -1.0)                                      \
  X(double, K, -1.0)                                           \
  X(int, gp_window_min, 64)                                    \
  X(int, gp_window_max, 65536)                                 \
  X(double, gp_window_coef, 16.0)                              \
  X(int, gp_motif_count, 2)                                    \
  X(int, gp_hit_criterion, 2)                                  \
  X(double, gp_entropy, 2.8)                                   \
  X(double, gp_trim, 0.001)                                    \
  X(int, gp_mutation_rate, 25)                                 \
  X(int, gp_indel_rate, 8)                                     \
  X(int, gp_alpha, 5)                                          \
  X(int, gp_threads, 0)                                        \
  X(int, gp_quiet, 0)                                          \
  X(int, gp_progress, 0)                                       \
  X(int, gp_compress, 0)                                       \
  X(ReportFormat, gp_format, ReportFormat::Display)          \
  X(double, gp_search_space, 0.0)                              \
  X(int, gp_list_chunks, 0)                                    \
  X(long, gp_max_key_occurrences, 0)                           \
  X(long, gp_min_length, 0)                                    \
  X(double, gp_min_identity, 0.0)                              \
  X(double, gp_max_evalue, -1.0)                               \
  X(long, gp_best, 0)                                          \
  X(int, gp_one_to_one, 0)                                     \
  X(int, gp_sam_cigar_m, 0)                                    \
  X(std::string, gp_summary_file, "")                          \
  X(std::string, gp_blast6_fields, "")                         \
  X(double, gp_mutation_ratio, 0.25)                           \
  X(double, gp_indel_ratio, 0.08)                              \
  X(double, gp_alpha_ratio, 0.05)                              \
  X(int, gv_rho, 0)                                            \
  X(int, gv_delta, 0)                                          \
  X(int, gv_hit_window, 0)                                     \
  X(int, gp_nb_files, 0)                                       \
  X(int, gv_max_abs_score, 0)

// Turns an entry such as X(int, gp_xdrop, 25) into the definition int gp_xdrop = 25 at namespace
// scope. A value must hold no bare comma, since the preprocessor would take it for a further
// argument.
#define VESK_DEFINE_SETTING(type, name, value) type name = value;
VESK_RUN_SETTINGS(VESK_DEFINE_SETTING)
#undef VESK_DEFINE_SETTING

namespace {
// Serves both the initial gp_costs and its reset. The same four numbers open row 3 of
// gv_builtin_matrices, whose last two, -16 and -4, equal the defaults of gp_gap_open and
// gp_gap_extend; gp_matrix_index also defaults to 3, so these values have to change together.
constexpr int kDefaultCosts[4] = {5, -4, -3, -4};  // match, transversion, transition, other
}

int gp_costs[4] = {kDefaultCosts[0], kDefaultCosts[1], kDefaultCosts[2], kDefaultCosts[3]};
char* gp_motif[kMaxSeeds] = {};  // filled by the seed set-up
char gp_files[kMaxFiles][kFileNameSize] = {};
std::vector<std::string> gv_output_names;
int** gv_matrix = nullptr;

// In each row a transition costs less than a transversion, and other costs the same as a
// transversion: row 0 has -2 against -3 and -3.
const int gv_builtin_matrices[5][6] = {
    {1, -3, -2, -3, -8, -2},
    {2, -3, -2, -3, -12, -4},
    {3, -3, -2, -3, -16, -4},
    {5, -4, -3, -4, -16, -4},
    {5, -4, -2, -4, -16, -4},
};

// Writes plain globals without a lock, so no worker may be running. For gp_output only the pointer
// is dropped; the stream is not closed here.
void reset_config_defaults() {
#define VESK_RESET_SETTING(type, name, value) name = value;
  VESK_RUN_SETTINGS(VESK_RESET_SETTING)
#undef VESK_RESET_SETTING
  std::memcpy(gp_costs, kDefaultCosts, sizeof gp_costs);
  // Clears both whole fields, 2 x 16384 bytes, so that nothing of a longer earlier name stays
  // behind.
  std::memset(gp_files, 0, sizeof gp_files);
  gv_output_names.clear();
}

}  // namespace vesk
