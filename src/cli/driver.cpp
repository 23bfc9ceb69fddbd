#include "cli/driver.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include "align/lowcomplexity_filter.hpp"
#include "cli/config.hpp"
#include "cli/messages.hpp"
#include "cli/summaries.hpp"
#include "hits/ma.hpp"
#include "hits/scan.hpp"
#include "output/report.hpp"
#include "postproc/regroup.hpp"
#include "postproc/sort_merge.hpp"
#include "seed/motifs.hpp"
#include "sequence/fasta_reader.hpp"
#include "sequence/matrix.hpp"
#include "sequence/seqset.hpp"
#include "stats/karlin.hpp"

namespace vesk {

std::vector<int> dots;

namespace {

int gv_next_chunk = 0;
int gv_chunk_end = 0;
int gv_progress_count[6] = {};

// Locks of the run: six progress locks, the chunk lock. The list lock belongs to the merge.
std::mutex gv_progress_lock[6];
std::mutex gv_chunk_lock;

// Worker lists are merged into the global list in ascending first-file chunk order, whatever
// order the workers finish in, so that the report never depends on thread timing.
struct ChunkResult {
  MA* head = nullptr;
  MA* tail = nullptr;
  bool ready = false;
};
std::mutex gv_result_lock;
std::vector<ChunkResult> gv_chunk_results;
int gv_next_merge = 0;

constexpr const char* kStepTexts[6] = {"\n\n grouping   ....  ", "finished\n", " filtering   ...  ",
                                       "finished\n", " sorting   .....  ", "finished\n"};

// ---- preparation -------------------------------------------------------------------------

void read_sequences() {
  if (gp_nb_files == 2) {
    CreateData(gp_files[0], gv_seqset[0]);
    CreateData(gp_files[1], gv_seqset[1]);
  } else {
    CreateData(gp_files[0], gv_seqset[1]);
    gv_seqset[0] = gv_seqset[1];  // both sets share the letter array
  }
}

void select_chunk_range() {
  const int n1 = gv_seqset[0].nbchunks;
  const int s = gp_selected_chunk;
  if (s != 0) {
    if (n1 < s)
      error_exit(
          "selected fasta chunk does not exist in the first file, please check your -S parameter");
    gv_next_chunk = s - 1;
    gv_chunk_end = s;
    return;
  }
  gv_next_chunk = 0;
  gv_chunk_end = n1;
  if (n1 > 10) {
    std::lock_guard<std::mutex> lock(stderr_mutex());
    close_dot_line_locked();
    std::fputs(
        "* Warning : \"the -S 0 parameter enumerates all the first file chunks, indexing one at a "
        "time : it can be slow !!\" \n",
        stderr);
    if (gv_seqset[1].nbchunks < n1) std::fputs("  reversing the order of the two files would help...\n", stderr);
  }
}

bool any_chunk_shorter(const SeqSet& set, int span) {
  return std::any_of(set.chunksize.begin(), set.chunksize.begin() + set.nbchunks,
                     [span](int size) { return size < span; });
}

void check_sizes() {
  const SeqSet& first = gv_seqset[0];
  const int span = gv_min_span;
  if (first.nbchunks == 1) {
    if (first.chunksize[0] < span)
      error_exit(
          R"(first file is too small to be indexed with the current seed(s). Please change the seed(s) with the \'-p \"<seed pattern>\"\' parameter)");
  } else if (gp_selected_chunk != 0) {
    if (first.chunksize[gp_selected_chunk - 1] < span)
      error_exit(
          R"(first file selected chunk is too small to be indexed with the current seed(s). Please change the seed(s) with the \'-p \"<seed pattern>\"\' parameter)");
  } else if (any_chunk_shorter(first, span)) {
    warning(
        R"(first file contains small chunk(s) that is/(are) too small to be indexed with the current seed(s) and will be ignored. Please change the seed(s) with the \'-p \"<seed pattern>\"\' parameter)");
  }
  if (gp_nb_files != 2) return;
  const SeqSet& second = gv_seqset[1];
  if (second.nbchunks == 1) {
    if (second.chunksize[0] < span)
      error_exit(
          R"(second file is too small to be processed with the current seed(s). Please change the seed(s) with the \'-p \"<seed pattern>\"\' parameter)");
  } else if (any_chunk_shorter(second, span)) {
    warning(
        R"(second file contains small chunk(s) that is/(are) too small to be processed with the current seed(s) and will be ignored. Please change the seed(s) with the \'-p \"<seed pattern>\"\' parameter)");
  }
}

void prepare_composition() {
  compute_tri_pair_prob();
  compute_base_freq();
  compute_pair_prob();
  if (gp_matrix_given != 1 && correct_composition_bias())
    warning("substitution matrix was modified due to sequences composition bias");
}

// Each searched chunk needs, per strand and per seed, three key tables of 2^weight ints, and up
// to four chunks are searched at once. Heavy seeds (or many of them) would ask for more memory
// than any machine has and be killed half-way, so such runs are refused before they start.
constexpr long long kMaxKeyTableBytes = 16LL << 30;

void check_key_table_memory() {
  long long per_feature = 0;
  for (int i = 0; i < gp_motif_count; ++i) per_feature += (3LL << gv_seed_weight[i]) * sizeof(int);
  const long long workers = std::min(4, std::max(gv_chunk_end - gv_next_chunk, 1));
  const long long strands = gp_strand_mode == 2 ? 2 : 1;
  const long long total = per_feature * workers * strands;
  if (total > kMaxKeyTableBytes) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "the seed key tables would need %lld MiB of memory (at most %lld MiB are allowed) : "
                  "please use lighter or fewer seeds (-p)",
                  total >> 20, kMaxKeyTableBytes >> 20);
    error_exit(text);
  }
}

int longest_chunk(const SeqSet& set) {
  const auto first = set.chunksize.begin();
  return set.nbchunks > 0 ? *std::max_element(first, first + set.nbchunks) : 0;
}

// An alignment never scores more than the largest matrix value times the shorter of the two
// chunks it joins; the scores are ints, so a run whose best possible score would not fit is
// refused instead of overflowing.
void check_score_range() {
  const long long length = std::min(longest_chunk(gv_seqset[0]), longest_chunk(gv_seqset[1]));
  if (static_cast<long long>(gv_max_abs_score) * length > INT_MAX)
    error_exit(
        "alignment scores could exceed the integer range with these scores and sequence lengths : "
        "please use smaller scores (-C)");
}

void prepare_statistics() {
  if (lambda < 0 && K < 0) {
    lambda = computeLambda();
    K = computeK(lambda);
  }
}

// ---- progress -----------------------------------------------------------------------------

void progress_point(int i) {
  if (gp_selected_chunk == 0) return;
  std::lock_guard<std::mutex> lock(gv_progress_lock[i]);
  gv_progress_count[i] += 1;
  if (gv_progress_count[i] >= gp_strand_mode) {
    std::lock_guard<std::mutex> err_lock(stderr_mutex());
    std::fputs(kStepTexts[i], stderr);
    std::fflush(nullptr);
  }
}

// ---- threads ------------------------------------------------------------------------------

template <typename Body>
std::thread start_thread(Body body) {
  try {
    return std::thread(body);
  } catch (const std::system_error&) {
    thread_error();
  }
}

void search_strand(feature* f) {
  const SeqSet& first = gv_seqset[0];
  const SeqSet& text = gv_seqset[1];
  if (gp_nb_files == 2 || first.nbchunks >= 2) {
    Assemble(f->query_data, f->query_size, text.data, text.datasize, text.nbchunks, text.chunkname,
             text.chunksize, text.chunkstart, f);
  } else if (!f->reverse) {
    AssembleForward(f->query_data, f->query_size, f);
  } else {
    AssembleReverse(f->query_data, first.data + first.chunkstart[f->query_chunk], f->query_size, f);
  }
}

void strand_thread_body(feature* f) {
  search_strand(f);
  progress_point(0);
  if (f->MA_list) regroup_windows(f);
  progress_point(1);
  progress_point(2);
  if (f->MA_list) Filter_MAList(f, f->query_data, gv_seqset[1].data, gv_seqset[1].chunkstart.data());
  progress_point(3);
  progress_point(4);
  if (f->MA_list) Sort_strand_MAList(f);
  progress_point(5);
  add_clock_time(f, f->time_postpro);
}

void prepare_feature(feature* f, int t1, int t2, const unsigned char* query, int size, int reverse,
                     int chunk) {
  f->MA_list = nullptr;
  f->MA_list_tail = nullptr;
  f->scan_pos = 0;
  f->text_chunk = 0;
  f->diag_offset = 0;
  f->dots_printed = 0;
  f->ungapped_score_threshold = t1;
  f->score_threshold = t2;
  f->query_data = query;
  f->query_size = size;
  f->reverse = reverse;
  f->query_chunk = chunk;
}

// Hands the list of chunk k over and merges every list that is due, in chunk order.
void deliver_chunk_result(int k, MA* head, MA* tail) {
  std::lock_guard<std::mutex> lock(gv_result_lock);
  ChunkResult& slot = gv_chunk_results[static_cast<size_t>(k)];
  slot.head = head;
  slot.tail = tail;
  slot.ready = true;
  while (gv_next_merge < gv_chunk_end && gv_chunk_results[static_cast<size_t>(gv_next_merge)].ready) {
    ChunkResult& due = gv_chunk_results[static_cast<size_t>(gv_next_merge)];
    MergeSort_MALists(due.head, due.tail);
    due = ChunkResult{nullptr, nullptr, true};
    ++gv_next_merge;
  }
}

bool take_next_chunk(int* k) {
  std::lock_guard<std::mutex> lock(gv_chunk_lock);
  if (gv_next_chunk >= gv_chunk_end) return false;
  *k = gv_next_chunk++;
  return true;
}

void search_chunk(int w, int k) {
  const SeqSet& first = gv_seqset[0];
  const int size = first.chunksize[static_cast<size_t>(k)];
  const int start = first.chunkstart[static_cast<size_t>(k)];
  const int m = gp_selected_chunk != 0 ? size : first.datasize;
  const int n = gv_seqset[1].datasize;
  const int t1 = computeMinScore(K, lambda, m, n, std::max(gp_evalue, 10.0));
  const int t2 = computeMinScore(K, lambda, m, n, gp_evalue);
  feature* forward = gv_features[2 * w];
  feature* reverse = gv_features[2 * w + 1];

  bool forward_started = false, reverse_started = false;
  if (gp_strand_mode != 1) {
    prepare_feature(forward, t1, t2, first.data + start, size, 0, k);
    forward->strand_thread = start_thread([forward] { strand_thread_body(forward); });
    forward_started = true;
  }
  if (gp_strand_mode != 0) {
    prepare_feature(reverse, t1, t2, data_rev + start, size, 1, k);
    reverse->strand_thread = start_thread([reverse] { strand_thread_body(reverse); });
    reverse_started = true;
  }
  if (forward_started) forward->strand_thread.join();
  if (reverse_started) reverse->strand_thread.join();
  if (!forward_started) forward->MA_list = forward->MA_list_tail = nullptr;
  if (!reverse_started) reverse->MA_list = reverse->MA_list_tail = nullptr;

  MA* head = nullptr;
  MA* tail = nullptr;
  MergeSort_forward_reverse(forward, reverse, &head, &tail);
  // The merged records now belong to the chunk's list; the features start the next chunk empty.
  forward->MA_list = forward->MA_list_tail = nullptr;
  reverse->MA_list = reverse->MA_list_tail = nullptr;
  if (gp_sort_chunk_order >= 5) RadixSort_MAList(&head, &tail, 1 << 30, 1);
  deliver_chunk_result(k, head, tail);
}

void worker_body(int w) {
  int k = 0;
  while (take_next_chunk(&k)) search_chunk(w, k);
}

void run_workers() {
  gv_chunk_results.assign(static_cast<size_t>(gv_chunk_end), ChunkResult{});
  gv_next_merge = gv_next_chunk;
  std::thread workers[4];
  for (int w = 0; w < 4; ++w) workers[w] = start_thread([w] { worker_body(w); });
  for (auto& t : workers) t.join();
}

void final_steps() {
  if (gp_sort_chunk_order == 6) use_query_chunk_key();
  if (gp_sort_chunk_order == 4 || gp_sort_chunk_order == 6 || gp_sort_chunk_order == 8)
    RadixSort_MAList(&gv_MA_list, &gv_MA_list_tail, 1 << 30, 1);
  display_MA_list(gv_MA_list);
  close_report_stream();
  gv_wall_time = static_cast<int>(time(nullptr)) - gv_wall_time;
  display_parameters();
  display_statistics();
}

}  // namespace

std::vector<int> ComputeDotsTable(int nbchunks, const std::vector<int>& chunksize) {
  const long long W = gp_strand_mode == 2 ? 40 : 80;
  long long T = 0;
  for (int k = 0; k < nbchunks; ++k) T += chunksize[static_cast<size_t>(k)];
  std::vector<int> table(static_cast<size_t>(std::max(nbchunks, 0)), 0);
  long long R = 0, D = 0;
  for (int k = 0; k < nbchunks; ++k) {
    R += chunksize[static_cast<size_t>(k)];
    int count = 0;
    while (T * D < W * R) {
      ++D;
      ++count;
    }
    table[static_cast<size_t>(k)] = count;
  }
  return table;
}

void dot_writer(long position, long length, feature* f) {
  const size_t chunk = static_cast<size_t>(f->query_chunk);
  const int limit = gp_selected_chunk != 0 ? (gp_strand_mode == 2 ? 40 : 80)
                    : chunk < dots.size()  ? dots[chunk]
                                           : 0;  // no table: a scan outside a run writes no dots
  while (f->dots_printed < limit &&
         static_cast<double>(limit) * static_cast<double>(position) >
             static_cast<double>(f->dots_printed) * static_cast<double>(length)) {
    {
      std::lock_guard<std::mutex> lock(stderr_mutex());
      std::fputc('.', stderr);
      gv_dots_open.store(1);
      std::fflush(nullptr);
    }
    f->dots_printed += 1;
  }
}

void release_run_data() {
  for (MA* ma = gv_MA_list; ma;) {
    MA* next = ma->next;
    release_MA(ma);
    ma = next;
  }
  gv_MA_list = gv_MA_list_tail = nullptr;
  if (gv_seqset[0].data != gv_seqset[1].data) std::free(gv_seqset[0].data);
  std::free(gv_seqset[1].data);
  gv_seqset[0] = SeqSet{};
  gv_seqset[1] = SeqSet{};
  for (int& count : gv_progress_count) count = 0;
  gv_chunk_results.clear();
  dots.clear();
}

int run_driver() {
  read_sequences();
  select_chunk_range();
  check_sizes();
  check_key_table_memory();
  dots = ComputeDotsTable(gv_seqset[0].nbchunks, gv_seqset[0].chunksize);
  prepare_composition();
  check_score_range();
  prepare_statistics();
  if (gp_strand_mode != 0) CreateDataReverseComplement();
  gv_wall_time = static_cast<int>(time(nullptr));
  for (auto& f : gv_features)
    if (!f) InitFeature(&f);
  run_workers();
  final_steps();
  return 0;
}

}  // namespace vesk
