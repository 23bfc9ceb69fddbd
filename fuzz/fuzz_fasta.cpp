// Fuzz target: the FASTA reader on arbitrary bytes (plain or, when they start with the gzip magic,
// compressed). Inputs that end the run (empty file, misplaced header) are normal outcomes.
#include <cstdlib>

#include "fuzz_support.hpp"
#include "sequence/fasta_reader.hpp"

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
  } catch (const fuzz::Terminated&) {
  }
  std::free(set.data);
  return 0;
}
