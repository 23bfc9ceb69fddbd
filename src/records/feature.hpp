// Strand search state (`feature`): everything one strand search of one worker needs: the query
// chunk, its seed key index, the chain of tuple lists, the alignment records found, thresholds,
// thread handles, timing and counters, and work areas for the dynamic programming, regrouping
// and composition statistics. Eight exist per run (two per worker) and are reused chunk by chunk.
#pragma once

#include <cstdint>
#include <ctime>
#include <thread>
#include <vector>

namespace vesk {

struct tuple;
struct tuple_list;
struct MA;
class KeyHash;     // key map of heavy seeds (seed/key_hash)
struct OccurrenceProfile;  // runs of a seed index by length (seed/key_index)
struct RegroupArea;  // layout owned by postproc/regroup
struct ScanTables;  // diagonal tables of the hit scan, kept from scan to scan (hits/scan)
class DpArea;       // rows of the banded dynamic programming (align/dp_area)

inline constexpr int kKeyListSize = 16384;
// Alignment of the field groups that different threads write at the same time: two cache lines,
// which the processor may fetch together.
inline constexpr int kFieldGroupAlign = 128;

// Fields are grouped by the thread that writes them. A strand search runs on its strand thread;
// every 32768 scanned positions that thread joins the previous extension thread and starts a new
// one that resolves a batch of finished tuple lists (possibly with helper threads, which see only
// a ResolveContext copied from this record and write nothing of it). Between a start and the next
// join, the strand thread writes only its own group below and the extension thread only the
// resolution group; the fixed groups do not change. The join orders everything else.
struct feature {
  // Set by the worker before it starts the strand thread; fixed until the strand thread has been
  // joined.
  const unsigned char* query_data = nullptr;
  int query_size = 0;
  int reverse = 0;
  int query_chunk = 0;
  int score_threshold = 0;
  // Threads the strand's index build may use (one per seed at most).
  int index_threads = 1;
  std::thread strand_thread;

  // Set by the strand thread before any extension thread starts (diag_offset at the start of the
  // scan, text_chunk before each text chunk, whose scan ends with a join): fixed while an
  // extension thread runs, which reads them through its ResolveContext.
  int diag_offset = 0;
  int text_chunk = 0;

  // The strand thread's own: the seed key index, the chain of tuple lists (a hand-off takes the
  // finished lists off the chain before the extension thread sees them, so the two threads never
  // share a list), the scan tables and position, timing and scan counters.
  int* keycode_first[32] = {};  // from allocate_large_pages, given back with std::free
  int* keycode_bucket[32] = {};
  int* keycode_count[32] = {};
  int* keycode_first_list_pos[32] = {};
  int keycode_first_list_count[32] = {};
  // Seeds whose table of every key would dwarf the chunk index it through a map of the chunk's
  // keys instead (active while the last build of the seed used it).
  KeyHash* keycode_hash[32] = {};
  // How the last build of each seed spread its occurrences over the keys.
  OccurrenceProfile* keycode_profile[32] = {};
  tuple_list* tuple_lists = nullptr;
  tuple_list* tuple_lists_tail = nullptr;
  ScanTables* scan_tables = nullptr;
  int scan_pos = 0;
  // Threshold the scan's single-hit test reads; refreshed from ungapped_score_threshold at each
  // hand-off, after the extension thread has been joined, so the scan never reads a value that
  // a running extension thread may be changing.
  int scan_score_threshold = 0;
  std::thread extension_thread;
  long long dots_printed = 1;  // dots written, or with --progress letters reported
  clock_t clock_mark = 0;
  uint32_t time_preproc = 0;
  uint32_t time_chain = 0;
  uint32_t time_align = 0;
  uint32_t time_postpro = 0;
  // Work counters, 64-bit: a long run on repetitive sequences makes billions of seed hits.
  long long nb_keys_removed = 0;
  long long nb_single_hits = 0;
  long long nb_single_hit_tests = 0;
  long long nb_single_hit_exts = 0;
  long long nb_chains_built = 0;

  // Chain resolution: written by the running extension thread, else by the strand thread (the
  // last lists of a text chunk, after the join). ungapped_score_threshold starts at the worker's
  // value and only rises (the -O limit); MA_list is read by the strand thread after the last join.
  // These fields start a line of their own: the scan counters above change with every seed hit
  // while an extension thread reads and writes these for every chain.
  alignas(kFieldGroupAlign) DpArea* dp_area = nullptr;  // rows of the banded dynamic programming
  int* buffer01 = nullptr;    // DP rows for callers of the DP outside a search (initialise_aligment)
  int* TUcount = nullptr;
  int ungapped_score_threshold = 0;
  MA* MA_list = nullptr;
  MA* MA_list_tail = nullptr;
  long long nb_align_detected = 0;

  // Post-processing on the strand thread after the last join: regrouping, the low-complexity
  // filter and its composition counts.
  alignas(kFieldGroupAlign) RegroupArea* regroup = nullptr;
  long long nb_grouping_tests = 0;
  long long nb_align_postpros = 0;
  long long nb_align_linked = 0;
  int query_trinucleotides[64] = {};
  int text_trinucleotides[64] = {};
  int match_trinucleotides[64] = {};
  int** trinucleotide_pairs = nullptr;
};

extern feature* gv_features[8];

// Allocates and initialises one record.
void InitFeature(feature** out);
// Allocates buffer01 with count + 1 ints.
void initialise_aligment(int count, feature* f);

// Adds the processor time since f->clock_mark to `slot` and moves the mark.
void add_clock_time(feature* f, uint32_t& slot);

}  // namespace vesk
