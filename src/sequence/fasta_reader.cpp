/*
 * Loads a FASTA or FASTQ file into a SeqSet in two passes over the bytes held in memory. The first
 * pass counts letters and headers and rejects malformed input; CreateData then allocates the
 * letter array and chunk tables from those counts, and the second pass fills them through a
 * ChunkFiller. Both passes must agree on what is a letter or a header, since the filler stores
 * without checking bounds. Base and trinucleotide counts are made strand-symmetric at the end, and
 * input errors end the process.
 */
#include "sequence/fasta_reader.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "run/messages.hpp"
#include "sequence/chunk_filler.hpp"
#include "sequence/codes.hpp"
#include "sequence/fastq_reader.hpp"
#include "sequence/input_buffer.hpp"

namespace vesk {

namespace {

enum class CharClass : unsigned char { Letter, Header, LineEnd, Blank, Invalid };

// One class per byte value, shared by both passes so that they cannot disagree on a byte. The
// special characters are set after the letter loop and override what it stored.
struct ClassTable {
  CharClass of[256];
  ClassTable() {
    for (int c = 0; c < 256; ++c)
      of[c] = letter_code(static_cast<unsigned char>(c)) >= 0 ? CharClass::Letter : CharClass::Invalid;
    of[static_cast<unsigned char>('>')] = of[static_cast<unsigned char>('#')] =
        of[static_cast<unsigned char>(':')] = CharClass::Header;
    of[static_cast<unsigned char>('\n')] = of[static_cast<unsigned char>('\r')] = CharClass::LineEnd;
    of[static_cast<unsigned char>(' ')] = of[static_cast<unsigned char>('\t')] = CharClass::Blank;
  }
};
const ClassTable kClass;

// Ends the run for an input file that cannot be used.
[[noreturn]] void input_failure() { terminate_process(1); }

// What the counting pass learns about the file.
struct Census {
  long long letters = 0;        // every letter of the file
  long long headers = 0;        // header lines
  long long letters_before = 0; // letters before the first header line
};

// Counting pass: letters, header lines, misplaced header characters and invalid characters
// (each byte value reported once, with Unix and Windows line numbers).
Census count_pass(const std::vector<unsigned char>& bytes, const char* filename) {
  // `column` is 1 only at the start of a line, and blanks and invalid characters advance it too,
  // so a header character after a leading space is refused as well.
  Census census;
  bool reported[256] = {};
  long line = 1, column = 1;
  const size_t size = bytes.size();
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = bytes[i];
    switch (kClass.of[c]) {
      case CharClass::Letter:
        ++census.letters;
        // Frozen once a header has been seen, so this also tells whether the fill pass must open a
        // chunk before the first header.
        if (census.headers == 0) ++census.letters_before;
        ++column;
        break;
      case CharClass::Blank:
        ++column;
        break;
      case CharClass::LineEnd:
        ++line;
        column = 1;
        break;
      case CharClass::Header:
        if (column != 1) {
          error_printf(
              "file \"%s\" : invalid header char '%c' on Unix line %ld (Windows line %ld), "
              "column %ld\n",
              filename, c, line, (line + 1) / 2, column);
          input_failure();
        }
        ++census.headers;
        while (i < size && bytes[i] != '\n' && bytes[i] != '\r') ++i;
        // The skip stops on the line-end byte and the loop's own increment steps over it, so the
        // LineEnd case never sees it and its work is done here.
        ++line;
        column = 1;
        break;
      case CharClass::Invalid:
        if (!reported[c]) {
          reported[c] = true;
          warn_invalid_character(filename, c, line, column);
        }
        ++column;
        break;
    }
  }
  return census;
}

// The filler of each pass is a local of its own, so that the letter loop keeps its counters in
// registers.
void fill_pass(const std::vector<unsigned char>& bytes, const char* filename, long long chunk_limit,
               const Census& census, SeqSet& set) {
  // Only letters and headers matter here: blanks, line ends and invalid bytes fall through, the
  // last already reported by count_pass. Header characters in mid-line were refused there, so each
  // one met here starts a header line.
  ChunkFiller filler{set, filename, chunk_limit};
  ConsumedBytes consumed(bytes);
  size_t release_at = 0;
  // Letters before the first header form a chunk of their own, named after the file, so that
  // every stored letter belongs to exactly one chunk.
  if (census.letters_before > 0) filler.open_chunk(filename, header_first_word(filename));
  const size_t size = bytes.size();
  for (size_t i = 0; i < size; ++i) {
    // passed() returns the index at which it is to be called next, which keeps the call out of
    // most turns of the loop.
    if (i >= release_at) release_at = consumed.passed(i);
    const unsigned char c = bytes[i];
    const CharClass kind = kClass.of[c];
    if (kind == CharClass::Letter) {
      filler.add_letter(letter_code(c));
    } else if (kind == CharClass::Header) {
      std::string name;
      const size_t start = i + 1;
      i = read_chunk_name(bytes, start, name);
      // The id is cut from the raw header, not from `name`, where blanks have become '_' and the
      // first word could no longer be told apart.
      const std::string_view header(reinterpret_cast<const char*>(bytes.data()) + start, i - start);
      filler.open_chunk(std::move(name), header_first_word(header));
    }
  }
  filler.finish();
}

// A file without header lines: one chunk named after the file.
void fill_unnamed(const std::vector<unsigned char>& bytes, const char* filename, long long chunk_limit,
                  SeqSet& set) {
  ChunkFiller filler{set, filename, chunk_limit};
  // The census found at least one letter, so this single chunk is never dropped as empty and the
  // tables need no trimming afterwards.
  filler.open_chunk(filename, header_first_word(filename));
  ConsumedBytes consumed(bytes);
  size_t release_at = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i >= release_at) release_at = consumed.passed(i);
    const unsigned char c = bytes[i];
    if (kClass.of[c] == CharClass::Letter) filler.add_letter(letter_code(c));
  }
  filler.finish();
}

// Both strands: each base count adds its complement, each trinucleotide its reverse complement.
void symmetrise_counts(SeqSet& set) {
  const long long a = set.basecount[0], c = set.basecount[1], g = set.basecount[2], t = set.basecount[3];
  set.basecount[0] = a + t;
  set.basecount[1] = c + g;
  set.basecount[2] = g + c;
  set.basecount[3] = t + a;
  long long old[64];
  // Sums must read the counts as they were: once AAA has received TTT's count, TTT would otherwise
  // add the already summed value.
  std::memcpy(old, set.tricount, sizeof old);
  for (int i = 0; i < 64; ++i) {
    // The index holds three base values, A C G T being 0 to 3, and the complement of v is 3 - v.
    // Index 6 is ACG (0, 1, 2); its reverse complement CGT is 16 * 1 + 4 * 2 + 3 = 27.
    const int x = i >> 4, y = (i >> 2) & 3, z = i & 3;
    set.tricount[i] += old[16 * (3 - z) + 4 * (3 - y) + (3 - x)];
  }
}

// `item` names the table being allocated, so that the error message can tell which one failed.
void allocate_tables(SeqSet& set, size_t chunks) {
  const char* item = "chunkname";
  try {
    set.chunkname.assign(chunks, std::string());
    set.chunkid.assign(chunks, std::string());
    item = "chunksize";
    set.chunksize.assign(chunks, 0);
    item = "chunkstart";
    set.chunkstart.assign(chunks, 0);
  } catch (const std::bad_alloc&) {
    allocation_error(item, "CreateData()");
  }
}

// The chunk tables keep the entries of the chunks that were kept.
void trim_tables(SeqSet& set) {
  // The tables had an entry per header, but a header without letters gives its slot to the next
  // one. Three headers with the second empty leave two chunks and one surplus entry.
  set.chunkname.resize(static_cast<size_t>(set.nbchunks));
  set.chunkid.resize(static_cast<size_t>(set.nbchunks));
  set.chunksize.resize(static_cast<size_t>(set.nbchunks));
  set.chunkstart.resize(static_cast<size_t>(set.nbchunks));
}

[[noreturn]] void letter_limit_failure(const char* filename, long long limit) {
  error_printf("file \"%s\" : more than %lld letters\n", filename, limit);
  input_failure();
}

// letters_before stays 0, so each record is a chunk and none is named after the file.
Census fastq_census(const std::vector<unsigned char>& bytes, const char* filename) {
  const FastqCensus fastq = check_fastq(bytes, filename);
  Census census;
  census.letters = fastq.letters;
  census.headers = fastq.records;
  return census;
}

}  // namespace

// Reached from ChunkFiller::close_chunk, so the limit is tested when a chunk ends, after its
// letters have been stored.
void chunk_limit_failure(const char* filename, const std::string& name, long long limit) {
  error_printf("file \"%s\" : sequence \"%s\" : more than %lld letters\n", filename, name.c_str(), limit);
  input_failure();
}

void warn_invalid_character(const char* filename, unsigned char c, long unix_line, long column) {
  warning_printf(
      "file \"%s\" : invalid character '%c' (\"0x%02X\") on Unix line %ld "
      "(Windows line %ld), column %ld (ignored and not reported anymore on this file)\n",
      filename, c, static_cast<unsigned>(c), unix_line, (unix_line + 1) / 2, column);
}

std::string header_first_word(std::string_view header) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t i = 0;
  while (i < header.size() && blank(header[i])) ++i;
  // The word also ends at kMaxChunkName characters. A header that is empty or all blanks gives an
  // empty string.
  size_t j = i;
  while (j < header.size() && !blank(header[j]) && j - i < kMaxChunkName) ++j;
  return std::string(header.substr(i, j - i));
}

// The counts in `set` are incremented, not reset, so they must be zero on entry. The letter array
// comes from malloc and has to be released with free.
int CreateData(const char* filename, SeqSet& set, const InputLimits& limits) {
  const InputBuffer input = read_whole_input(filename, limits.letters);
  if (input.error) {
    error_printf("unable to open \"%s\": errno = %d \n", filename, input.error);
    input_failure();
  }
  if (input.too_many_letters) letter_limit_failure(filename, limits.letters);
  // The field is both flag and Unix line number; 0 means the limit was not reached.
  if (input.too_many_other_bytes_line) {
    error_printf(
        "file \"%s\" : too many bytes that are not sequence letters (NUL bytes, blank lines, "
        "invalid characters) by Unix line %lld\n",
        filename, input.too_many_other_bytes_line);
    input_failure();
  }
  if (!input.gzip_error.empty()) {
    error_printf("file \"%s\" : %s\n", filename, input.gzip_error.c_str());
    input_failure();
  }
  const bool fastq = looks_like_fastq(input.bytes);
  const Census census = fastq ? fastq_census(input.bytes, filename) : count_pass(input.bytes, filename);
  // Past this test the allocation size is above zero and at least one chunk has letters, so
  // nbchunks ends at 1 or more.
  if (census.letters == 0) {
    error_printf("empty file \"%s\"\n", filename);
    input_failure();
  }
  if (census.letters > limits.letters) letter_limit_failure(filename, limits.letters);
  const long long n = census.letters;
  set.data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(n)));
  if (!set.data) allocation_error("data", "CreateData()");
  set.datasize = n;
  if (fastq) {
    allocate_tables(set, static_cast<size_t>(census.headers));
    ChunkFiller filler{set, filename, limits.chunk_letters};
    fill_fastq(input.bytes, filename, filler);
    trim_tables(set);
  } else if (census.headers == 0) {
    allocate_tables(set, 1);
    fill_unnamed(input.bytes, filename, limits.chunk_letters, set);
  } else {
    if (census.letters_before > 0)
      warning_printf(
          "file \"%s\" : %lld letters before the first header line form a chunk named "
          "after the file\n",
          filename, census.letters_before);
    // One entry more when letters precede the first header, for the chunk that fill_pass opens for
    // them.
    allocate_tables(set, static_cast<size_t>(census.headers) + (census.letters_before > 0));
    fill_pass(input.bytes, filename, limits.chunk_letters, census, set);
    trim_tables(set);
  }
  // Must run once and after filling: a second call would double the counts again.
  symmetrise_counts(set);
  return 0;
}

}  // namespace vesk
