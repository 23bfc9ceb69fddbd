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
struct RegroupArea;  // layout owned by postproc/regroup
struct ScanTables;   // diagonal tables of the hit scan, kept from scan to scan (hits/scan)

inline constexpr int kKeyListSize = 16384;
inline constexpr int kDpBufferSize = 4194304;  // buffer01 holds kDpBufferSize + 1 ints

struct feature {
  const unsigned char* query_data = nullptr;
  int query_size = 0;
  int reverse = 0;
  int diag_offset = 0;
  int* buffer01 = nullptr;
  int dots_printed = 1;
  int* TUcount = nullptr;
  int ungapped_score_threshold = 0;
  int score_threshold = 0;
  int* keycode_first[32] = {};
  int* keycode_bucket[32] = {};
  int* keycode_count[32] = {};
  int* keycode_first_list_pos[32] = {};
  int keycode_first_list_count[32] = {};
  tuple_list* tuple_lists = nullptr;
  tuple_list* tuple_lists_tail = nullptr;
  MA* MA_list = nullptr;
  MA* MA_list_tail = nullptr;
  int scan_pos = 0;
  int text_chunk = 0;
  int query_chunk = 0;
  std::thread strand_thread;
  std::thread extension_thread;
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
  long long nb_align_detected = 0;
  long long nb_grouping_tests = 0;
  long long nb_align_postpros = 0;
  long long nb_align_linked = 0;
  RegroupArea* regroup = nullptr;
  int query_trinucleotides[64] = {};
  int text_trinucleotides[64] = {};
  int match_trinucleotides[64] = {};
  int** trinucleotide_pairs = nullptr;
  // Threshold the scan's single-hit test reads; refreshed from ungapped_score_threshold at each
  // hand-off, after the extension thread has been joined, so the scan never reads a value that
  // a running extension thread may be changing.
  int scan_score_threshold = 0;
  ScanTables* scan_tables = nullptr;
};

extern feature* gv_features[8];

// Allocates and initialises one record.
void InitFeature(feature** out);
// Allocates buffer01 with count + 1 ints.
void initialise_aligment(int count, feature* f);

// Adds the processor time since f->clock_mark to `slot` and moves the mark.
void add_clock_time(feature* f, uint32_t& slot);

}  // namespace vesk
