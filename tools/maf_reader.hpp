// Reader of pairwise MAF alignment reports for the dot-plot tool (vesk --format maf, LAST):
// each "a" block with its two "s" lines becomes the ungapped runs of its columns, in forward
// coordinates of both sequences; the E-value of the "a" line (E=) is what the filter reads.
#pragma once

#include <istream>
#include <string>

#include "psl_reader.hpp"

namespace dotplot {

// True when the first line that is not blank is a MAF header ("##maf") or an "a" line.
bool looks_like_maf(const std::string& text);

// Reads a whole MAF report; `source` names it in error messages. Throws InputError.
PslData read_maf(std::istream& in, const std::string& source, const AlignmentFilter& filter = {});

}  // namespace dotplot
