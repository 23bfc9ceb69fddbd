// Writes a genome-sized simulated text for bench/big_text.sh: `chunks` chunks of `length` random
// letters (GC fraction `gc`, 80 letters a line) with copies of stretches of the source sequences
// planted at known places, each mutated at its own divergence and on either strand, and a table
// of the planted copies.
// Usage: big_text OUT.fa TRUTH.tsv CHUNKS LENGTH GC SEED SOURCE.fa[:COPIES:SPAN] ...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Xorshift generator behind each random choice in the program. A zero state would stay zero
// forever, so it must be seeded with a nonzero value.
struct Rng {
  uint64_t s;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Keeps the top 53 bits, which a double holds exactly, so the result lies in [0, 1) and a rate
  // of 0 never triggers an event.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  // `n` must not be zero.
  uint64_t below(uint64_t n) { return next() % n; }
};

// The letters of the first record of a plain FASTA file, upper case.
std::string read_first_record(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string seq;
  // A header without a line end gives npos, so the loop is skipped and the result is empty.
  size_t i = bytes.empty() || bytes[0] != '>' ? 0 : bytes.find('\n');
  for (; i < bytes.size() && bytes[i] != '>'; ++i)
    if (bytes[i] > ' ') seq.push_back(static_cast<char>(bytes[i] & ~0x20));
  return seq;
}

char complement(char c) {
  switch (c) {
    case 'A': return 'T';
    case 'C': return 'G';
    case 'G': return 'C';
    case 'T': return 'A';
    default: return 'N';
  }
}

// Substitutions (4/5 of the events) and short indels (1 to 3 letters) at rate `d` a letter.
std::string mutate(const std::string& s, double d, Rng& rng) {
  static const char kLetters[] = "ACGT";
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (size_t i = 0; i < s.size(); ++i) {
    if (rng.unit() >= d) {
      out.push_back(s[i]);
      continue;
    }
    const double kind = rng.unit();
    if (kind < 0.8) {
      char c;
      // Redraws until the letter differs, so each substitution is a real change.
      do c = kLetters[rng.below(4)];
      while (c == s[i]);
      out.push_back(c);
    } else if (kind < 0.9) {
      // The loop's own ++i drops one more letter: a draw of 0 removes one, a draw of 2 removes
      // three.
      i += rng.below(3);  // deletion of 1 to 3 letters
    } else {
      out.push_back(s[i]);
      // The bound is redrawn on every test, so 1, 2 or 3 letters come with chances 3/9, 4/9 and
      // 2/9.
      for (uint64_t k = 0; k <= rng.below(3); ++k) out.push_back(kLetters[rng.below(4)]);
    }
  }
  return out;
}

// `from` and `to` are half-open forward-strand positions in the source, even for '-'. Indels can
// make `letters` longer or shorter than to - from.
struct Plant {
  size_t chunk;
  uint64_t at;
  std::string letters;
  std::string source;
  uint64_t from, to;
  char strand;
  double divergence;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr, "usage: big_text OUT.fa TRUTH.tsv CHUNKS LENGTH GC SEED SOURCE.fa[:COPIES:SPAN] ...\n");
    return 1;
  }
  const size_t chunks = std::strtoull(argv[3], nullptr, 10);
  const uint64_t length = std::strtoull(argv[4], nullptr, 10);
  const double gc = std::atof(argv[5]);
  // All draws share this one sequence, plants first and background after, so an added or removed
  // draw changes everything generated later for the same seed.
  Rng rng{std::strtoull(argv[6], nullptr, 10) * 2654435761u + 88172645463325252ull};
  const double divergences[] = {0.10, 0.15, 0.20, 0.25};
  std::vector<Plant> plants;
  for (int a = 7; a < argc; ++a) {
    std::string path = argv[a];
    int copies = 4;
    uint64_t span = 2000;
    const size_t colon = path.find(':');
    if (colon != std::string::npos) {
      // Fields left out keep their defaults: "x.fa:8" gives 8 copies of 2000 letters.
      std::sscanf(path.c_str() + colon + 1, "%d:%lu", &copies, &span);
      path.resize(colon);
    }
    const std::string source = read_first_record(path);
    if (source.size() < span) {
      std::fprintf(stderr, "big_text: %s is shorter than %lu letters\n", path.c_str(), span);
      return 1;
    }
    for (int j = 0; j < copies; ++j) {
      Plant p;
      p.source = path;
      p.from = rng.below(source.size() - span + 1);
      p.to = p.from + span;
      // Strand and divergence both follow j, so four copies give + 0.10, - 0.15, + 0.20 and -
      // 0.25.
      p.strand = j % 2 ? '-' : '+';
      p.divergence = divergences[j % 4];
      std::string piece = source.substr(p.from, span);
      if (p.strand == '-') {
        std::reverse(piece.begin(), piece.end());
        for (char& c : piece) c = complement(c);
      }
      p.letters = mutate(piece, p.divergence, rng);
      p.chunk = rng.below(chunks);
      // Drawn after mutation because the final length, not `span`, limits the start.
      p.at = rng.below(length - p.letters.size());
      plants.push_back(p);
    }
  }
  // Copies in one chunk keep apart: a later one overlapping an earlier one moves past it.
  std::sort(plants.begin(), plants.end(),
            [](const Plant& x, const Plant& y) { return x.chunk != y.chunk ? x.chunk < y.chunk : x.at < y.at; });
  // One pass is enough, since the previous copy is already final. With 2000-letter copies at 5000,
  // 6000 and 8500, the second moves to 8000 and the third to 11000.
  for (size_t i = 1; i < plants.size(); ++i)
    if (plants[i].chunk == plants[i - 1].chunk && plants[i].at < plants[i - 1].at + plants[i - 1].letters.size() + 1000)
      plants[i].at = plants[i - 1].at + plants[i - 1].letters.size() + 1000;

  FILE* out = std::fopen(argv[1], "wb");
  FILE* truth = std::fopen(argv[2], "w");
  if (!out || !truth) {
    std::perror("big_text");
    return 1;
  }
  std::fprintf(truth, "chunk\tstart\tend\tsource\tfrom\tto\tstrand\tdivergence\n");
  const uint32_t gc_bound = static_cast<uint32_t>(gc * 4294967295.0);
  std::vector<char> seq(length);
  std::string lines;
  size_t next_plant = 0;
  for (size_t c = 0; c < chunks; ++c) {
    for (uint64_t i = 0; i < length; ++i) {
      // One draw serves twice: the low 32 bits choose strong or weak, bit 32 the letter within
      // that pair.
      const uint64_t r = rng.next();
      const bool strong = static_cast<uint32_t>(r) < gc_bound;
      seq[i] = strong ? ((r >> 32) & 1 ? 'C' : 'G') : ((r >> 32) & 1 ? 'A' : 'T');
    }
    // The cursor never goes back, so this relies on the plants being sorted by chunk.
    for (; next_plant < plants.size() && plants[next_plant].chunk == c; ++next_plant) {
      Plant& p = plants[next_plant];
      // A copy pushed past the chunk end is neither planted nor listed in the table.
      if (p.at + p.letters.size() > length) continue;
      std::copy(p.letters.begin(), p.letters.end(), seq.begin() + static_cast<long>(p.at));
      std::fprintf(truth, "chr%zu\t%lu\t%lu\t%s\t%lu\t%lu\t%c\t%.2f\n", c + 1, p.at,
                   p.at + p.letters.size(), p.source.c_str(), p.from, p.to, p.strand, p.divergence);
    }
    std::fprintf(out, ">chr%zu simulated, GC %.2f\n", c + 1, gc);
    lines.clear();
    // Room for one line end per 80 letters plus a partial line: 200 letters need 203 bytes.
    lines.reserve(length + length / 80 + 1);
    for (uint64_t i = 0; i < length; i += 80) {
      lines.append(seq.data() + i, std::min<uint64_t>(80, length - i));
      lines.push_back('\n');
    }
    std::fwrite(lines.data(), 1, lines.size(), out);
  }
  // Closing writes out what is still buffered, so a failure here must also fail the run.
  if (std::fclose(out) != 0 || std::fclose(truth) != 0) {
    std::perror("big_text");
    return 1;
  }
  return 0;
}
