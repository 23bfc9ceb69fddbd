// Readers of tab-separated alignment reports for the dot-plot tool: BLAST tabular (vesk --format
// blast6, blastn -outfmt 6: first file = query) and PAF (vesk --format paf, minimap2: first file
// = target). Each alignment becomes one segment between its two ends in forward coordinates; the
// E-value is blast6's eleventh column or PAF's ZE:f tag. blast6 lines carry no sequence sizes, so
// a chunk is as long as the furthest alignment end seen on it unless a chunk list gives sizes.
// Also reads the chunk lists of vesk --list-chunks, which give the axes the order and sizes of
// the files.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "psl_reader.hpp"

namespace dotplot {

enum class TabularKind { none, blast6, paf };

// What the first line that is not blank, a comment or a track line looks like.
TabularKind tabular_kind(const std::string& text);

PslData read_tabular(std::istream& in, const std::string& source, TabularKind kind,
                     const AlignmentFilter& filter = {});

// The chunks of the first file of a vesk --list-chunks list, in file order.
std::vector<Chunk> read_chunk_list(std::istream& in, const std::string& source);

// Puts an axis in the order (and to the sizes) of `listed`; chunks of the plot that the list
// lacks are an error.
void order_axis(PslData& data, bool first_axis, const std::vector<Chunk>& listed,
                const std::string& source);

}  // namespace dotplot
