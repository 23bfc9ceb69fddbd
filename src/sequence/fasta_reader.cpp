// Placeholder until this stage is built.
#include "sequence/fasta_reader.hpp"

namespace vesk {

int CreateData(const char*, SeqSet&) { return 0; }

}  // namespace vesk
