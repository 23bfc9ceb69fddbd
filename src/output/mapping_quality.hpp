// Primary and secondary alignments and mapping qualities for the mapper formats (PAF, SAM), taken
// over the second-file record each alignment places, as mappers place reads.
//
// The alignments of one second-file record are taken by score (ties: list order). One whose
// interval on that record is more than half covered by the primary alignments taken before it is
// secondary, and belongs to the primary that covers most of it; every other one is primary.
// The mapping quality of a primary alignment of score s1 is round(60 (1 - s2 / s1)), s2 being the
// best score among its secondaries (60 when it has none); a secondary one has quality 0. The
// first primary alignment of a record is its representative (SAM flags the other primary ones
// as supplementary).
#pragma once

#include <unordered_map>

#include "records/ma.hpp"

namespace vesk {

enum class MappingRole : unsigned char { representative, primary, secondary };

struct MappingInfo {
  MappingRole role;
  int mapq;
};

using MappingTable = std::unordered_map<const MA*, MappingInfo>;

// Roles of the first `limit` records of the list (the ones the report writes).
MappingTable mapping_roles(const MA* head, long limit);

}  // namespace vesk
