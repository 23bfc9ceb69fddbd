#include "cli/chunk_list.hpp"

#include <cstddef>
#include <cstdio>

#include "run/config.hpp"
#include "output/report.hpp"
#include "output/standard_formats.hpp"
#include "seed/motifs.hpp"
#include "sequence/seqset.hpp"
#include "stats/search_space.hpp"

namespace vesk {

namespace {

// One "file" line, then one "chunk" line per chunk. A chunk shorter than the smallest seed span
// cannot be indexed: a whole run skips it and -S refuses it, so it is marked searchable 0.
// Names and paths come last, so that a consumer may split each line on its first tabs. Chunks
// are named as the standard formats name them, by the first word of their header.
void list_file(FILE* out, int number, const char* path, const SeqSet& set) {
  std::fprintf(out, "file\t%d\t%d\t%lld\t%s\n", number, set.nbchunks, set.datasize, path);
  for (int k = 0; k < set.nbchunks; ++k) {
    const int size = set.chunksize[static_cast<size_t>(k)];
    std::fprintf(out, "chunk\t%d\t%d\t%d\t%d\t%s\n", number, k + 1, size,
                 size >= gv_min_span ? 1 : 0, standard_name(set, k).c_str());
  }
}

}  // namespace

int list_chunks() {
  FILE* out = report_stream();
  std::fputs(
      "# file\tnumber\tchunks\tletters\tpath\n# chunk\tfile\tnumber\tletters\tsearchable\tname\n"
      "# search-space\tfirst letters\tsecond letters\tproduct\n",
      out);
  list_file(out, 1, gp_files[0], gv_seqset[0]);
  if (gp_nb_files == 2) list_file(out, 2, gp_files[1], gv_seqset[1]);
  std::fprintf(out, "search-space\t%lld\t%lld\t%.17g\n", gv_seqset[0].datasize, gv_seqset[1].datasize,
               run_search_space());
  close_report_stream();
  return 0;
}

}  // namespace vesk
