// Fuzz target: the FASTA and FASTQ readers on arbitrary bytes (plain or, when they start with the
// gzip magic, compressed). Inputs that end the run (empty file, misplaced header, malformed
// record) are normal outcomes. The streaming letter count of plain input must agree with the
// letters stored.
#include <cstdlib>

#include "fuzz_support.hpp"
#include "sequence/fasta_reader.hpp"
#include "sequence/letter_count.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk;
  fuzz::init_fuzz_process();
  const std::string name = fuzz::write_file("input.fa", data, size);
  SeqSet set;
  try {
    CreateData(name.c_str(), set);
    long total = 0;
    for (int k = 0; k < set.nbchunks; ++k) {
      if (set.chunksize[k] < 1 || set.chunkstart[k] != total) std::abort();
      total += set.chunksize[k];
    }
    if (total != set.datasize) std::abort();
    for (int i = 0; i < set.datasize; ++i)
      if (set.data[i] > 31) std::abort();
    const bool compressed = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
    LetterCount count;
    count.add(data, size);
    if (!compressed && count.letters() != set.datasize) std::abort();
  } catch (const fuzz::Terminated&) {
  }
  std::free(set.data);
  return 0;
}
