#include "cli/driver.hpp"
#include "cli/genome_summary.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include "postproc/final_filters.hpp"
#include "postproc/lowcomplexity_filter.hpp"
#include "cli/chunk_list.hpp"
#include "cli/cost_forecast.hpp"
#include "run/config.hpp"
#include "run/messages.hpp"
#include "run/progress.hpp"
#include "cli/run_checks.hpp"
#include "cli/summaries.hpp"
#include "run/thread_budget.hpp"
#include "records/ma.hpp"
#include "hits/scan.hpp"
#include "hits/work_bound.hpp"
#include "output/report.hpp"
#include "postproc/regroup.hpp"
#include "postproc/sort_merge.hpp"
#include "seed/key_index.hpp"
#include "seed/table_stock.hpp"
#include "sequence/fasta_reader.hpp"
#include "sequence/matrix.hpp"
#include "sequence/seqset.hpp"
#include "stats/karlin.hpp"
#include "stats/search_space.hpp"

namespace vesk {

namespace {

// First-file chunks still to search, [gv_next_chunk, gv_chunk_end), handed out under the lock.
int gv_next_chunk = 0;
int gv_chunk_end = 0;
std::mutex gv_chunk_lock;
SearchSlots gv_search_slots;

// Worker lists are merged into the global list in ascending first-file chunk order, whatever
// order the workers finish in, so that the report never depends on thread timing. The slots
// waiting for their turn are guarded by the global list's lock.
struct ChunkResult {
  MA* head = nullptr;
  MA* tail = nullptr;
  bool ready = false;
};
std::vector<ChunkResult> gv_chunk_results;
int gv_next_merge = 0;

// ---- stages before the search ---------------------------------------------------------------

// True when both names open the same pipe or device: it can be read only once.
bool same_stream(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && !S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The scanned file may hold any number of letters (each chunk at most INT_MAX): its positions
// are kept within its chunks. The indexed file keeps the default limits.
constexpr InputLimits kScannedFileLimits{LLONG_MAX, INT_MAX};

void read_sequences() {
  if (gp_nb_files == 2 && same_stream(gp_files[0], gp_files[1])) {
    CreateData(gp_files[0], gv_seqset[0]);
    gv_seqset[1] = gv_seqset[0];  // one read serves both files; they share the letter array
  } else if (gp_nb_files == 2) {
    CreateData(gp_files[0], gv_seqset[0]);
    CreateData(gp_files[1], gv_seqset[1], kScannedFileLimits);
  } else {
    CreateData(gp_files[0], gv_seqset[1]);
    gv_seqset[0] = gv_seqset[1];  // both sets share the letter array
  }
}

// -S n searches the first-file chunk n only, -S 0 every chunk.
void select_chunk_range() {
  gv_next_chunk = gp_selected_chunk != 0 ? gp_selected_chunk - 1 : 0;
  gv_chunk_end = gp_selected_chunk != 0 ? gp_selected_chunk : gv_seqset[0].nbchunks;
}

void prepare_composition() {
  compute_tri_pair_prob();
  compute_base_freq();
  compute_pair_prob();
  if (gp_matrix_given != 1 && correct_composition_bias())
    warning("substitution matrix was modified due to sequences composition bias");
}

void prepare_statistics() {
  check_score_range();
  if (lambda < 0 && K < 0) {
    lambda = computeLambda();
    K = computeK(lambda);
    report_gap_check();
  }
}

// ---- search ---------------------------------------------------------------------------------

template <typename Body>
std::thread start_thread(Body body) {
  try {
    return std::thread(body);
  } catch (const std::system_error&) {
    thread_error();
  }
}

// Indexes the strand's query chunk by every seed, then scans the text against it: the second
// file, or with one file of several chunks every chunk of it, or with one single-chunk file that
// chunk against itself (forward) or against its reverse complement.
void index_and_scan(feature* f) {
  const QueryIndex index(f->query_data, f->query_size, f);
  const SeqSet& first = gv_seqset[0];
  const SeqSet& text = gv_seqset[1];
  if (gp_nb_files == 2 || first.nbchunks >= 2)
    Assemble(index, text.data, text.datasize, text.nbchunks, text.chunksize, text.chunkstart, f);
  else if (!f->reverse)
    AssembleForward(index, f);
  else
    AssembleReverse(index, first.data + first.chunkstart[f->query_chunk], f);
}

void strand_thread_body(feature* f) {
  borrow_seed_tables(f);
  index_and_scan(f);
  return_seed_tables(f);
  progress_step(ProgressStep::grouping, [f] {
    if (f->MA_list) regroup_windows(f);
  });
  progress_step(ProgressStep::filtering, [f] {
    if (f->MA_list) Filter_MAList(f, gv_seqset[1]);
  });
  progress_step(ProgressStep::sorting, [f] {
    if (f->MA_list) Sort_strand_MAList(f);
  });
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
  // The -O counts start again with each chunk, as its threshold does: a chunk's records then do
  // not depend on the chunks its feature searched before, so they are the same whichever worker
  // takes the chunk, and a run split with -S finds the records of the whole run.
  std::fill(f->TUcount, f->TUcount + 32, 0);
  f->score_threshold = t2;
  f->query_data = query;
  f->query_size = size;
  f->reverse = reverse;
  f->query_chunk = chunk;
}

// Hands the list of chunk k over and merges every list that is due, in chunk order.
void deliver_chunk_result(int k, MA* head, MA* tail) {
  std::lock_guard<std::mutex> lock(global_list_lock());
  ChunkResult& slot = gv_chunk_results[static_cast<size_t>(k)];
  slot.head = head;
  slot.tail = tail;
  slot.ready = true;
  while (gv_next_merge < gv_chunk_end && gv_chunk_results[static_cast<size_t>(gv_next_merge)].ready) {
    ChunkResult& due = gv_chunk_results[static_cast<size_t>(gv_next_merge)];
    MergeSort_MALists_locked(due.head, due.tail);
    due = ChunkResult{nullptr, nullptr, true};
    ++gv_next_merge;
  }
}

// A chunk's records depend on no other chunk (the -O counts start again with each), so chunks
// go to whichever worker is free.
bool take_next_chunk(int* k) {
  std::lock_guard<std::mutex> lock(gv_chunk_lock);
  if (gv_next_chunk >= gv_chunk_end) return false;
  *k = gv_next_chunk++;
  return true;
}

// The seed indexes of the chunk searches at once take at most an eighth of the machine's memory,
// and at least 2 GiB, a single search of a larger index running alone; a chunk searches its two
// strands at once only when both indexes fit in it. Memory then follows the letters of the
// largest chunk (about 12 bytes a letter with the default seeds, sequences included) instead of
// growing with the strands and chunks searched at once, while a large machine still searches
// several long chunks at once. Reports do not depend on it.
long long search_index_memory() {
  static const long long bytes = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    const long long physical = pages > 0 && page > 0 ? static_cast<long long>(pages) * page : 0;
    return std::max(2LL << 30, physical / 8);
  }();
  return bytes;
}

bool strands_at_once(int chunk_size) {
  return thread_plan().parallel_strands && 2 * index_bytes(chunk_size) <= search_index_memory();
}

// What the seed indexes of a search of a chunk hold at once.
long long search_memory(int chunk_size) {
  const long long strands = gp_strand_mode == 2 && strands_at_once(chunk_size) ? 2 : 1;
  return strands * index_bytes(chunk_size);
}

// Searches first-file chunk k on worker w's two features: each strand on a thread of its own
// (index, scan, regroup, filter, sort), then the two strands merged into the chunk's list.
void search_chunk(int w, int k) {
  const SeqSet& first = gv_seqset[0];
  const int size = first.chunksize[static_cast<size_t>(k)];
  const int start = first.chunkstart[static_cast<size_t>(k)];
  const auto [m, n] = statistics_lengths(k);
  const int t1 = computeMinScore(K, lambda, m, n, std::max(gp_evalue, 10.0));
  const int t2 = computeMinScore(K, lambda, m, n, gp_evalue);
  feature* forward = gv_features[2 * w];
  feature* reverse = gv_features[2 * w + 1];
  // A chunk whose strands do not search at once for memory builds each strand's seeds on the
  // threads of both, its extension threads and hit-pipeline workers included (idle until the
  // scan starts).
  const ThreadPlan& plan = thread_plan();
  const bool parallel_strands = strands_at_once(size);
  const int strand_threads = 1 + (plan.extension_threads ? 1 : 0) + plan.pipeline_workers;
  forward->index_threads = reverse->index_threads = plan.parallel_strands && !parallel_strands ? 2 * strand_threads : 1;

  bool forward_started = false, reverse_started = false;
  if (gp_strand_mode != 1) {
    prepare_feature(forward, t1, t2, first.data + start, size, 0, k);
    forward->strand_thread = start_thread([forward] { strand_thread_body(forward); });
    forward_started = true;
    // With a budget too small for both, or an index too large for both at once, the strands
    // run one after the other.
    if (!parallel_strands) forward->strand_thread.join();
  }
  if (gp_strand_mode != 0) {
    prepare_feature(reverse, t1, t2, data_rev + start, size, 1, k);
    reverse->strand_thread = start_thread([reverse] { strand_thread_body(reverse); });
    reverse_started = true;
  }
  if (forward_started && forward->strand_thread.joinable()) forward->strand_thread.join();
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
  while (take_next_chunk(&k)) {
    const long long bytes = search_memory(gv_seqset[0].chunksize[static_cast<size_t>(k)]);
    gv_search_slots.enter(k, bytes);
    search_chunk(w, k);
    gv_search_slots.leave(bytes);
  }
}

// What every worker reads and nobody writes once they run: the reverse complement of the first
// file, the scan's diagonal shifts, the eight strand states, the dots table.
void prepare_search() {
  start_progress(gv_seqset[0].nbchunks, gv_seqset[0].chunksize);
  if (gp_strand_mode != 0) CreateDataReverseComplement();
  initialise_deltashift();
  for (auto& f : gv_features)
    if (!f) InitFeature(&f);
  gv_chunk_results.assign(static_cast<size_t>(gv_chunk_end), ChunkResult{});
  gv_next_merge = gv_next_chunk;
}

// Four workers take the chunks in turn, as many searching at once as the thread budget allows;
// their lists reach the global list in chunk order.
void search_chunks() {
  gv_search_slots.reset(thread_plan().searches, search_index_memory());
  std::thread workers[4];
  for (int w = 0; w < 4; ++w) workers[w] = start_thread([w] { worker_body(w); });
  for (auto& t : workers) t.join();
  end_progress();
  report_occurrence_limit();
}

// ---- stages after the search ----------------------------------------------------------------

void sort_records() {
  if (gp_sort_chunk_order == 6) use_query_chunk_key();
  if (gp_sort_chunk_order == 4 || gp_sort_chunk_order == 6 || gp_sort_chunk_order == 8)
    RadixSort_MAList(&gv_MA_list, &gv_MA_list_tail, 1 << 30, 1);
}

void write_report() {
  display_MA_list(gv_MA_list);
  close_report_stream();
}

void write_summaries() {
  if (gp_quiet) return;
  display_parameters();
  display_statistics();
}

}  // namespace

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
  reset_progress();
  gv_chunk_results.clear();
}

int run_driver() {
  set_run_step("read_sequences()");
  read_sequences();
  if (gp_list_chunks) {
    report_gap_check();
    return list_chunks();
  }
  select_chunk_range();
  set_thread_plan(plan_threads(gp_threads > 0 ? gp_threads : available_cpus(),
                               useful_searches(gv_seqset[0].chunksize, gv_next_chunk, gv_chunk_end),
                               gp_strand_mode == 2 ? 2 : 1));
  check_sequences();
  check_summary_file();
  prepare_composition();
  prepare_statistics();
  set_run_step("prepare_search()");
  warn_if_costly(gv_next_chunk, gv_chunk_end);
  prepare_search();
  gv_wall_time = static_cast<int>(time(nullptr));
  set_run_step("search_chunks()");
  search_chunks();
  set_run_step("apply_final_filters()");
  apply_final_filters(&gv_MA_list, &gv_MA_list_tail, gv_features[0]);
  set_run_step("sort_records()");
  sort_records();
  set_run_step("write_report()");
  write_report();
  write_genome_summary(gv_MA_list);
  gv_wall_time = static_cast<int>(time(nullptr)) - gv_wall_time;
  write_summaries();
  return 0;
}

}  // namespace vesk
