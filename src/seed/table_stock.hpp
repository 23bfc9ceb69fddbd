// Seed tables lent to the strands that run: the per-seed key tables of a strand's index and its
// diagonal tables are taken from a shared stock when its search starts and given back when it
// ends, so a run holds as many sets as strands search at once, not one per strand state.
#pragma once

#include "records/feature.hpp"

namespace vesk {

// Gives f a set of tables from the stock, when one is there (f then holds none of its own);
// otherwise f keeps what it has and its scan allocates its tables as it goes.
void borrow_seed_tables(feature* f);
// Puts f's tables back into the stock; f is left with none.
void return_seed_tables(feature* f);

// Frees the key tables of the sets in the stock, whose size follows the seeds they were built
// for: a process that runs searches with other seeds afterwards (the fuzz targets) calls it
// while no search runs, together with freeing the key tables its strand states hold.
void release_stocked_key_tables();

}  // namespace vesk
