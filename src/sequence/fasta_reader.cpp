#include "sequence/fasta_reader.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "cli/messages.hpp"
#include "sequence/codes.hpp"
#include "sequence/input_buffer.hpp"

namespace vesk {

namespace {

constexpr size_t kMaxChunkName = 1024;

enum class CharClass : unsigned char { Letter, Header, LineEnd, Blank, Invalid };

struct ClassTable {
  CharClass of[256];
  ClassTable() {
    for (int c = 0; c < 256; ++c)
      of[c] = letter_code(static_cast<unsigned char>(c)) >= 0 ? CharClass::Letter : CharClass::Invalid;
    of[static_cast<unsigned char>('>')] = of[static_cast<unsigned char>('#')] =
        of[static_cast<unsigned char>(':')] = CharClass::Header;
    of['\n'] = of['\r'] = CharClass::LineEnd;
    of[' '] = of['\t'] = CharClass::Blank;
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
  Census census;
  bool reported[256] = {};
  long line = 1, column = 1;
  const size_t size = bytes.size();
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = bytes[i];
    switch (kClass.of[c]) {
      case CharClass::Letter:
        ++census.letters;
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
        ++line;
        column = 1;
        break;
      case CharClass::Invalid:
        if (!reported[c]) {
          reported[c] = true;
          warning_printf(
              "file \"%s\" : invalid character '%c' (\"0x%2X\") on Unix line %ld "
              "(Windows line %ld), column %ld (ignored and not reported anymore on this file)\n",
              filename, c, static_cast<unsigned>(c), line, (line + 1) / 2, column);
        }
        ++column;
        break;
    }
  }
  return census;
}

// Filling pass state: the chunk tables grow one header at a time; the array itself was
// allocated with the exact letter count.
struct Filler {
  SeqSet& set;
  int p = 0;  // letters stored so far
  int d = 0;  // chunks opened
  int s = 0;  // start of the current chunk
  int window[3] = {0, 0, 0};
  int window_size = 0;

  void open_chunk(std::string name, std::string id) {
    if (d > 0) {
      if (p - s > 0) {
        set.chunksize[d - 1] = p - s;
      } else {
        --d;  // an empty chunk is replaced by the next one
      }
    }
    set.chunkstart[d] = p;
    set.chunkname[d] = std::move(name);
    set.chunkid[d] = std::move(id);
    ++d;
    s = p;
    window_size = 0;
  }

  void add_letter(int code) {
    set.data[p++] = static_cast<unsigned char>(code);
    const int base = code & 15;
    const int value = base <= 3 ? base : base == 7 ? 3 : -1;  // U counts as T
    if (value < 0) return;  // ambiguity codes neither count nor break the window
    ++set.basecount[value];
    window[0] = window[1];
    window[1] = window[2];
    window[2] = value;
    if (window_size < 3) ++window_size;
    if (window_size == 3) ++set.tricount[16 * window[0] + 4 * window[1] + window[2]];
  }

  void finish() {
    if (d > 0 && p - s > 0) {
      set.chunksize[d - 1] = p - s;
      set.nbchunks = d;
    } else {
      set.nbchunks = d - 1;  // the last chunk is empty: dropped
    }
  }
};

// Reads a header name from bytes[i] (just after the header character) to the line end; blanks
// become '_' and at most 1024 characters are kept. Returns the index of the line end or the size.
size_t read_name(const std::vector<unsigned char>& bytes, size_t i, std::string& name) {
  const size_t size = bytes.size();
  for (; i < size && bytes[i] != '\n' && bytes[i] != '\r'; ++i) {
    if (name.size() == kMaxChunkName) continue;
    const char c = static_cast<char>(bytes[i]);
    name.push_back(c == ' ' || c == '\t' ? '_' : c);
  }
  return i;
}

void fill_pass(const std::vector<unsigned char>& bytes, const char* filename, const Census& census,
               SeqSet& set) {
  Filler filler{set};
  // Letters before the first header form a chunk of their own, named after the file, so that
  // every stored letter belongs to exactly one chunk.
  if (census.letters_before > 0) filler.open_chunk(filename, header_first_word(filename));
  const size_t size = bytes.size();
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = bytes[i];
    const CharClass kind = kClass.of[c];
    if (kind == CharClass::Letter) {
      filler.add_letter(letter_code(c));
    } else if (kind == CharClass::Header) {
      std::string name;
      const size_t start = i + 1;
      i = read_name(bytes, start, name);
      const std::string_view header(reinterpret_cast<const char*>(bytes.data()) + start, i - start);
      filler.open_chunk(std::move(name), header_first_word(header));
    }
  }
  filler.finish();
}

// Both strands: each base count adds its complement, each trinucleotide its reverse complement.
void symmetrise_counts(SeqSet& set) {
  const int a = set.basecount[0], c = set.basecount[1], g = set.basecount[2], t = set.basecount[3];
  set.basecount[0] = a + t;
  set.basecount[1] = c + g;
  set.basecount[2] = g + c;
  set.basecount[3] = t + a;
  int old[64];
  std::memcpy(old, set.tricount, sizeof old);
  for (int i = 0; i < 64; ++i) {
    const int x = i >> 4, y = (i >> 2) & 3, z = i & 3;
    set.tricount[i] += old[16 * (3 - z) + 4 * (3 - y) + (3 - x)];
  }
}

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

}  // namespace

std::string header_first_word(std::string_view header) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t i = 0;
  while (i < header.size() && blank(header[i])) ++i;
  size_t j = i;
  while (j < header.size() && !blank(header[j]) && j - i < kMaxChunkName) ++j;
  return std::string(header.substr(i, j - i));
}

int CreateData(const char* filename, SeqSet& set) {
  const InputBuffer input = read_whole_input(filename);
  if (input.error) {
    error_printf("unable to open \"%s\": errno = %d \n", filename, input.error);
    input_failure();
  }
  if (!input.gzip_error.empty()) {
    error_printf("file \"%s\" : %s\n", filename, input.gzip_error.c_str());
    input_failure();
  }
  const Census census = count_pass(input.bytes, filename);
  if (census.letters == 0) {
    error_printf("empty file \"%s\"\n", filename);
    input_failure();
  }
  if (census.letters > INT_MAX) {
    error_printf("file \"%s\" : more than %d letters\n", filename, INT_MAX);
    input_failure();
  }
  const int n = static_cast<int>(census.letters);
  set.data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(n)));
  if (!set.data) allocation_error("data", "CreateData()");
  set.datasize = n;
  if (census.headers == 0) {
    allocate_tables(set, 1);
    set.chunkname[0] = filename;
    set.chunkid[0] = header_first_word(filename);
    set.chunksize[0] = n;
    set.chunkstart[0] = 0;
    set.nbchunks = 1;
    Filler filler{set};
    for (const unsigned char c : input.bytes)
      if (kClass.of[c] == CharClass::Letter) filler.add_letter(letter_code(c));
  } else {
    if (census.letters_before > 0)
      warning_printf(
          "file \"%s\" : %lld letters before the first header line form a chunk named "
          "after the file\n",
          filename, census.letters_before);
    allocate_tables(set, static_cast<size_t>(census.headers) + (census.letters_before > 0));
    fill_pass(input.bytes, filename, census, set);
    set.chunkname.resize(static_cast<size_t>(set.nbchunks));
    set.chunkid.resize(static_cast<size_t>(set.nbchunks));
    set.chunksize.resize(static_cast<size_t>(set.nbchunks));
    set.chunkstart.resize(static_cast<size_t>(set.nbchunks));
  }
  symmetrise_counts(set);
  return 0;
}

}  // namespace vesk
