// Run configuration: every option value of a run with its default, the values derived
// from them once the command line is read, the input file names and the substitution matrix.
// Written by the command line and the run driver on the main thread; read-only once workers run.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vesk {

inline constexpr int kMaxFiles = 2;
inline constexpr int kFileNameSize = 16384;  // bytes of a file-name field, terminator included
inline constexpr int kMaxSeeds = 32;
inline constexpr int NEG = -1056964608;      // score of an unreachable dynamic-programming cell

// Options (-d, -r, -l, -s, -o, -T, -O, -S, -M, -C, -G, -X, -E, -L, -W, -w, -p, -c, -e, -t, -m, -i, -a).
extern int gp_display_mode;
extern int gp_strand_mode;
extern int gp_mask_lowercase;
extern int gp_sort_mode;
extern int gp_sort_key;
extern int gp_sort_chunk_order;
extern FILE* gp_output;            // report stream; nullptr means standard output
extern int gp_tandem_distance;
extern int gp_max_ungapped;
extern int gp_selected_chunk;
extern int gp_matrix_index;
extern int gp_costs[4];            // match, transversion, transition, other
extern int gp_matrix_given;
extern int gp_gap_open;
extern int gp_gap_extend;
extern int gp_xdrop;
extern double gp_evalue;
extern double lambda;              // negative: computed from the matrix and the composition
extern double K;
extern int gp_window_min;
extern int gp_window_max;
extern double gp_window_coef;
extern char* gp_motif[kMaxSeeds];  // seed patterns, owned copies (canonical form after InitMotifs)
extern int gp_motif_count;
extern int gp_hit_criterion;
extern double gp_entropy;
extern double gp_trim;
extern int gp_mutation_rate;
extern int gp_indel_rate;
extern int gp_alpha;

// Extensions: long options only. Their defaults keep every report and message as without them.
enum class ReportFormat { Display, Blast6, Paf, Maf, Psl, Bed, Sam };
extern int gp_threads;                  // --threads: thread budget; 0 means the CPUs the process may use
extern int gp_quiet;                    // --quiet: no progress dots, no summaries
extern int gp_progress;                 // --progress: a labelled progress line in place of the dots
extern int gp_compress;                 // --compress: gzip report (also on standard output)
extern ReportFormat gp_format;          // --format: a standard format in place of -d
extern double gp_search_space;          // --search-space: fixed m x n of the statistics; 0 means computed
extern int gp_list_chunks;              // --list-chunks: print the chunks of each file and stop
extern long gp_max_key_occurrences;     // --max-occurrences: occurrences followed per seed key; 0 means automatic
// Filters of the final alignment list (postproc/final_filters); their defaults keep every record.
extern long gp_min_length;              // --min-length: fewest alignment columns
extern double gp_min_identity;          // --min-identity: lowest percent identity
extern double gp_max_evalue;            // --max-evalue: largest E-value; negative means no cut
extern long gp_best;                    // --best: best non-overlapping alignments per second-file record; 0 means all
extern int gp_one_to_one;               // --one-to-one: every letter in at most one alignment
extern int gp_sam_cigar_m;              // --sam-cigar-m: M in place of =/X in SAM CIGARs
extern std::string gp_summary_file;     // --summary: genome comparison summary file; empty means none
extern std::string gp_blast6_fields;    // --format "blast6 FIELDS": the field names; empty means std

// Derived values.
extern double gp_mutation_ratio;
extern double gp_indel_ratio;
extern double gp_alpha_ratio;
extern int gv_rho;
extern int gv_delta;
extern int gv_hit_window;

// Input files.
extern char gp_files[kMaxFiles][kFileNameSize];
extern int gp_nb_files;

// Output files named by -o, in command-line order (the last one receives the report).
extern std::vector<std::string> gv_output_names;

// Substitution matrix (32 x 32, indexed by nucleotide codes) and the largest absolute value
// written into it so far.
extern int** gv_matrix;
extern int gv_max_abs_score;

// The five built-in scoring matrices: match, transversion, transition, other, gap open, gap extend.
extern const int gv_builtin_matrices[5][6];

// Restores every field above to its static default (the matrix pointer is kept). Used by tests
// that run several configurations in one process.
void reset_config_defaults();

}  // namespace vesk
