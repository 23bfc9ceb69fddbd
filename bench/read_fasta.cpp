// Reads each FASTA file named on the command line and prints letters per second of the reader.
#include "sequence/fasta_reader.hpp"
#include <chrono>
#include <cstdio>
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    vesk::SeqSet s; auto t0 = std::chrono::steady_clock::now();
    vesk::CreateData(argv[i], s);
    double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s: %d letters, %d chunks, %.3f s, %.1f Mletters/s\n", argv[i], s.datasize, s.nbchunks, sec, s.datasize / sec / 1e6);
  }
}
