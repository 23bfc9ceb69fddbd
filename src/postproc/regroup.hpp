// Regrouping: joins records of one strand that are pieces of one similarity. Each text-chunk run
// of the feature's list is passed over with growing windows; an AVL tree of buckets keyed by end
// diagonal finds partners, link tables keep the four best on each side, and mutual best partners
// are joined when the earlier one leaves the window.
#pragma once

#include "records/feature.hpp"

namespace vesk {

void regroup_windows(feature* f);

// Releases the feature's regrouping work area (it is otherwise kept until the process ends).
void release_regroup_area(feature* f);

}  // namespace vesk
