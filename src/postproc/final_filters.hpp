// Filters of the final alignment list, run once after the search and before the report: the cuts
// on alignment length, identity and E-value, the one-to-one set and the best alignments per
// second-file record. What they return is a function of the unfiltered list alone: the same
// records, fewer of them, or pieces of them where one-to-one trims overlaps; the survivors keep
// the order the list had.
#pragma once

#include <vector>

#include "records/feature.hpp"
#include "records/ma.hpp"

namespace vesk {

// Whether any filter of the final list is asked for.
bool final_filters_active();

// Whether a record passes --min-length, --min-identity and --max-evalue.
bool passes_record_cuts(const MA* ma);

// The `n` best-scoring alignments of each second-file record whose second-file intervals do not
// overlap (ties: list order), in list order; the others are released.
std::vector<MA*> best_per_second_record(const std::vector<MA*>& records, long n);

// Applies every filter asked for to the list head..tail: cuts, one-to-one set, best per
// second-file record, then the cuts again on what trimming made. `scratch` lends its
// composition tables to the rescoring of trimmed records.
void apply_final_filters(MA** head, MA** tail, feature* scratch);

// The records of a list in order, and a list linked again from records.
std::vector<MA*> list_records(MA* head);
void link_records(const std::vector<MA*>& records, MA** head, MA** tail);

}  // namespace vesk
