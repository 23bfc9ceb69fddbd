/*
 * Formats run state held in globals as text on stderr and changes none of it. display_parameters
 * reads the loaded sequence sets, the seeds and the matrix, so these must be filled before it is
 * called. display_statistics takes the feature records two at a time, forward and reverse, and
 * hands each pair that had hits to write_worker_block. That function sends counters and times
 * through two line writers, which give both strands and their sum in fixed-width columns.
 */
#include "cli/summaries.hpp"

#include <cstdint>
#include <cstdio>

#include "run/config.hpp"
#include "records/feature.hpp"
#include "seed/motifs.hpp"
#include "sequence/matrix.hpp"
#include "sequence/seqset.hpp"

namespace vesk {

// Whole seconds, printed as they stand by display_statistics; nothing here sets the value, so it
// reads 0 until a caller stores one.
int gv_wall_time = 0;

namespace {

// Entries 1 and 2 are the C and G fractions, so 0.20 and 0.30 give 50.00 percent.
double gc_content(int set) { return (gv_base_freq[set][1] + gv_base_freq[set][2]) * 100.0; }

void write_file_lines() {
  const SeqSet& first = gv_seqset[0];
  std::fputs(gp_nb_files == 2 ? "  first DNA file : " : "  DNA file : ", stderr);
  // The selected chunk counts from 1 and 0 means none is selected: selection 3 reads chunksize[2],
  // and without the test 0 would index before the start.
  if (gp_selected_chunk != 0) {
    std::fprintf(stderr, "\"%s\", %ld chunk(s), selected chunk: %ld (size : %ld bp, GC: %2.2f%%)\n",
                 gp_files[0], static_cast<long>(first.nbchunks), static_cast<long>(gp_selected_chunk),
                 static_cast<long>(first.chunksize[static_cast<size_t>(gp_selected_chunk - 1)]),
                 gc_content(0));
  } else {
    std::fprintf(stderr, "\"%s\", %ld chunk(s), (overall size : %ld bp, GC: %2.2f%%)\n", gp_files[0],
                 static_cast<long>(first.nbchunks), static_cast<long>(first.datasize), gc_content(0));
  }
  if (gp_nb_files == 2) {
    const SeqSet& second = gv_seqset[1];
    std::fputs("  second DNA file : ", stderr);
    std::fprintf(stderr, "\"%s\"  %ld chunk(s), (overall size : %ld bp,  GC: %2.2f%%)\n", gp_files[1],
                 static_cast<long>(second.nbchunks), static_cast<long>(second.datasize),
                 gc_content(1));
    // The line above already ends in a newline, so this one leaves a blank line before the
    // parameters.
    std::fputs("\n", stderr);
  }
}

void write_counter_line(const char* label, long long f, long long r) {
  std::fprintf(stderr, "  %s =   f:%10lld   r:%10lld   total:%10lld \n", label, f, r, f + r);
}

uint32_t all_times(const feature& f) {
  return f.time_preproc + f.time_chain + f.time_align + f.time_postpro;
}

// Times are integer microseconds, divided by 1000000 for display; all is the total that the
// percentage refers to.
void write_time_line(const char* label, uint32_t f, uint32_t r, uint32_t all) {
  const uint32_t both = f + r;
  // The small addend keeps the division defined when all is 0, which then shows 0%. The cast drops
  // the fraction, so 2 s out of 3 s shows 66%.
  const long share = static_cast<long>(static_cast<double>(both) /
                                       (static_cast<double>(all) + 0.000001) * 100.0);
  std::fprintf(stderr, "  %s cpu-time =   f:%9.2fs   r:%9.2fs   total:%9.2fs [%ld%%]\n", label,
               static_cast<double>(f) / 1000000, static_cast<double>(r) / 1000000,
               static_cast<double>(both) / 1000000, share);
}

// Labels are padded to one width within each group so that the columns line up; keep that when
// adding a line.
void write_worker_block(const feature& F, const feature& R) {
  std::fputs("  ----\n", stderr);
  write_counter_line("# keys removed    ", F.nb_keys_removed, R.nb_keys_removed);
  std::fputs("  -\n", stderr);
  write_counter_line("# single hit      ", F.nb_single_hits, R.nb_single_hits);
  // The test and extension counters are shown only under hit criterion 1, which also changes the
  // chaining label below.
  if (gp_hit_criterion == 1) {
    write_counter_line("# single hit tests", F.nb_single_hit_tests, R.nb_single_hit_tests);
    write_counter_line("# single hit ext.s", F.nb_single_hit_exts, R.nb_single_hit_exts);
  }
  write_counter_line("# chains built    ", F.nb_chains_built, R.nb_chains_built);
  write_counter_line("# align. detected ", F.nb_align_detected, R.nb_align_detected);
  std::fputs("  -\n", stderr);
  write_counter_line("# grouping tests  ", F.nb_grouping_tests, R.nb_grouping_tests);
  write_counter_line("# align. linked   ", F.nb_align_linked, R.nb_align_linked);
  write_counter_line("# align. postpros ", F.nb_align_postpros, R.nb_align_postpros);
  std::fputs("  ----\n", stderr);
  // The total covers both strands of this pair alone, so the percentages describe one block and
  // not the whole run.
  const uint32_t all = all_times(F) + all_times(R);
  write_time_line("pre-proc.", F.time_preproc, R.time_preproc, all);
  write_time_line(gp_hit_criterion == 1 ? "ch./h.(+)" : "chain.(+)", F.time_chain, R.time_chain, all);
  write_time_line("align.(-)", F.time_align, R.time_align, all);
  write_time_line("post-pro.", F.time_postpro, R.time_postpro, all);
}

}  // namespace

void display_parameters() {
  std::fputs("\n", stderr);
  std::fputs("-------------------------------------------------------------------------------\n", stderr);
  write_file_lines();
  std::fputs("* Parameters\n", stderr);
  for (int i = 0; i < gp_motif_count; ++i)
    std::fprintf(stderr, "  seed[%ld]: pattern = \"%s\", weight = %ld bits, span = %ld bases\n",
                 static_cast<long>(i), gp_motif[i], static_cast<long>(gv_seed_weight[i]),
                 static_cast<long>(gv_seed_span[i]));
  std::fprintf(stderr, " original substitution costs (match,mismatch,transition,other) = %ld,%ld,%ld,%ld\n",
               static_cast<long>(gp_costs[0]), static_cast<long>(gp_costs[1]),
               static_cast<long>(gp_costs[2]), static_cast<long>(gp_costs[3]));
  // The matrix is allocated 32 by 32, but only the rows and columns of the four base codes are
  // shown.
  for (int a = 0; a < 4; ++a)
    std::fprintf(stderr, "\t%2ld,%2ld,%2ld,%2ld\n", static_cast<long>(gv_matrix[a][0]),
                 static_cast<long>(gv_matrix[a][1]), static_cast<long>(gv_matrix[a][2]),
                 static_cast<long>(gv_matrix[a][3]));
  std::fprintf(stderr, "  gap costs (open,extend) = %ld,%ld\n", static_cast<long>(gp_gap_open),
               static_cast<long>(gp_gap_extend));
  std::fprintf(stderr, "  x-drop cost = %ld\n", static_cast<long>(gp_xdrop));
  std::fprintf(stderr, "  mutation rate = %ld%%\n", static_cast<long>(gp_mutation_rate));
  std::fprintf(stderr, "  indels rate = %ld%%\n", static_cast<long>(gp_indel_rate));
  std::fprintf(stderr, "  tolerance  = %ld%%\n", static_cast<long>(gp_alpha));
}

void display_statistics() {
  std::fputs("* Statistical parameters\n", stderr);
  std::fprintf(stderr, "  lambda = %g\n", lambda);
  std::fprintf(stderr, "  K      = %g\n", K);
  std::fprintf(stderr, "  rho    = %ld\n", static_cast<long>(gv_rho));
  std::fprintf(stderr, "  delta  = %ld\n", static_cast<long>(gv_delta));
  // Slots 2w and 2w + 1 hold the forward and reverse records of one worker, so w = 3 reads slots 6
  // and 7.
  for (int w = 0; w < 4; ++w) {
    const feature* F = gv_features[2 * w];
    const feature* R = gv_features[2 * w + 1];
    if (!F || !R) continue;
    // A pair without single hits prints no block, even if it has processor time recorded.
    if (F->nb_single_hits + R->nb_single_hits == 0) continue;
    write_worker_block(*F, *R);
  }
  std::fputs("  ----\n", stderr);
  std::fprintf(stderr, "     real-time spent = %ds\n", gv_wall_time);
}

}  // namespace vesk
