// Multi-FASTA reader: chunk tables, stored codes and strand-symmetric counts, the invalid-character
// warnings with their line numbers, the input errors, compressed and piped input, and a table of
// awkward inputs that must end with a clear message or a consistent set, never a crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sequence/codes.hpp"
#include "sequence/fasta_reader.hpp"
#include "support/test_support.hpp"

namespace vesk {
namespace {

// The program keeps its sets until it ends; tests release theirs (the array comes from malloc).
struct OwnedSet : SeqSet {
  OwnedSet() = default;
  // Copying is ruled out because a copy would hold the same `data` pointer, and both destructors
  // would then free it.
  OwnedSet(const OwnedSet&) = delete;
  OwnedSet& operator=(const OwnedSet&) = delete;
  ~OwnedSet() { std::free(data); }
};

std::string letters_of(const SeqSet& set) {
  std::string s;
  // A code of 32 or more is printed as '?' and not used as an index, so a bad stored code shows up
  // as a text mismatch.
  for (int i = 0; i < set.datasize; ++i) s += set.data[i] < 32 ? gv_code_letter[set.data[i]] : '?';
  return s;
}

// "name:start:size" per chunk; "BROKEN" when the chunks do not cover the letters end to end.
std::string chunk_table(const SeqSet& set) {
  std::string s;
  int next = 0;
  // All three vectors must have exactly `nbchunks` entries before the loop may index them; on a
  // mismatch the loop is skipped and the result is just "BROKEN".
  bool sound = set.nbchunks >= 1 && set.chunkname.size() == static_cast<size_t>(set.nbchunks) &&
               set.chunksize.size() == static_cast<size_t>(set.nbchunks) &&
               set.chunkstart.size() == static_cast<size_t>(set.nbchunks);
  for (int k = 0; sound && k < set.nbchunks; ++k) {
    s += set.chunkname[k] + ":" + std::to_string(set.chunkstart[k]) + ":" + std::to_string(set.chunksize[k]) + " ";
    // A chunk must start where the one before it ended, hold at least one letter and have a name
    // of at most 1024 bytes. For "a:0:4 b:4:2", `next` goes 0, 4, 6, and 6 must then equal
    // `datasize`. The entry is appended before the check, so the faulty chunk is the last one
    // printed before "BROKEN".
    sound = set.chunkstart[k] == next && set.chunksize[k] >= 1 && set.chunkname[k].size() <= 1024;
    next += set.chunksize[k];
  }
  if (!sound || next != set.datasize) s += "BROKEN";
  return s;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that itself contains `from` is
  // not expanded again. `from` must not be empty: it would match at each position and the loop
  // would not end.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// What the parent learns about a child: its exit code, or 128 plus the signal number if a signal
// ended it (a segmentation fault, signal 11, gives 139). A crash can therefore not be taken for
// the reader's own status 0 or 1.
struct ChildRun {
  int status = -1;
  std::string err;
  std::string table;  // chunk table and letter count of a successful read
};

// Reads `path` in a child process (the reader ends the process on errors). With `stdin_content`
// the child reads it through a pipe on standard input.
ChildRun read_in_child(const std::string& path, const std::string* stdin_content = nullptr,
                       const InputLimits& limits = {}) {
  const std::string err_path = test::write_temp_file("", ".err");
  const std::string out_path = test::write_temp_file("", ".out");
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(err_path.c_str(), O_WRONLY | O_TRUNC);
    dup2(err, 2);
    if (stdin_content) {
      int fds[2];
      if (pipe(fds) != 0) _exit(90);
      if (write(fds[1], stdin_content->data(), stdin_content->size()) !=
          static_cast<ssize_t>(stdin_content->size()))
        _exit(91);
      close(fds[1]);
      dup2(fds[0], 0);
    }
    OwnedSet set;
    CreateData(path.c_str(), set, limits);
    std::ofstream(out_path) << chunk_table(set) << "n=" << set.datasize;
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ChildRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.err = read_file(err_path);
  run.table = read_file(out_path);
  return run;
}

// One gzip member holding `text`.
std::string gzip(const std::string& text) {
  // Window bits of 15 select the largest window, and the added 16 asks zlib for a gzip wrapper in
  // place of its own.
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The single `deflate` call below must finish the stream, so the buffer is sized beforehand from
  // zlib's upper bound.
  std::string out(deflateBound(&zs, text.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  // Cuts the unused tail of the buffer; zero bytes left there would count as data after the
  // compressed stream, and the exact lengths used in the error cases would be wrong.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(FastaReader, ChunkTables) {
  struct Case {
    std::string content, table, letters, warning;
  };
  const std::string before = "* Warning : file \"{file}\" : 2 letters before the first header line form a chunk named after the file\n";
  // Besides the chunk order, the cases fix how names are formed: blanks and tabs inside a header
  // become '_', a CR before the LF is not part of the name, a lone CR ends a line, and '#' and ':'
  // open a header just as '>' does. An empty `warning` demands a silent read.
  const std::vector<Case> cases = {
      {"ACGT\nGG\n", "{file}:0:6 ", "ACGTGG", ""},
      {">a\nACGT\n>b\nGG\n", "a:0:4 b:4:2 ", "ACGTGG", ""},
      {">a\n>b\nAC\n>c\n", "b:0:2 ", "AC", ""},  // empty first chunk replaced, empty last dropped
      {">x y\tz\n A C\n", "x_y_z:0:2 ", "AC", ""},
      {">a b\r\nAC\r\nGT\r\n>c\r\nT", "a_b:0:4 c:4:1 ", "ACGTT", ""},
      {">a\rAC\r>b\rG", "a:0:2 b:2:1 ", "ACG", ""},
      {">\nAC", ":0:2 ", "AC", ""},
      {"#a\nAC\n:b\nG\n", "a:0:2 b:2:1 ", "ACG", ""},
      {"AC\n>a\nGT\n", "{file}:0:2 a:2:2 ", "ACGT", before},
      {"AC\n>a\n", "{file}:0:2 ", "AC", before},
      {">a\nRYNUKWSMVHDB\nrynukwsmvhdb\n", "a:0:24 ", "RYNUKWSMVHDBrynukwsmvhdb", ""},
  };
  for (const Case& c : cases) {
    const std::string path = test::write_temp_file(c.content);
    OwnedSet set;
    ::testing::internal::CaptureStderr();
    CreateData(path.c_str(), set);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), replace_all(c.warning, "{file}", path)) << c.content;
    EXPECT_EQ(chunk_table(set), replace_all(c.table, "{file}", path)) << c.content;
    EXPECT_EQ(letters_of(set), c.letters) << c.content;
  }
}

TEST(FastaReader, LongNamesKeepTheirFirst1024Characters) {
  // The name is made of 'n', which is itself a sequence letter. If the 476 characters past the
  // limit were read as sequence, the chunk would have 480 letters and not 4.
  const std::string name(1500, 'n');
  const std::string path = test::write_temp_file(">" + name + "\nACGT\n");
  OwnedSet set;
  CreateData(path.c_str(), set);
  ASSERT_EQ(set.nbchunks, 1);
  EXPECT_EQ(set.chunkname[0], name.substr(0, 1024));
  EXPECT_EQ(set.chunksize[0], 4);
}

// The standard report formats name a chunk by the first word of its header, as other tools do;
// the id follows its chunk when an empty chunk is replaced or letters come before any header.
TEST(FastaReader, ChunkIdsAreTheFirstWordOfTheHeader) {
  const std::string long_word(1500, 'w');
  struct Case {
    std::string content, ids;
  };
  // A space follows each id in `ids`, so a header without any word still counts: two empty ids
  // give two spaces. Blanks before the word are skipped, and '|' does not end it.
  const std::vector<Case> cases = {
      {">x y\tz\nAC\n", "x "},
      {">  pig1\nAC\n>\tcat two\r\nG\n", "pig1 cat "},
      {">gi|20843|ref|NC_011333.1| Helicobacter pylori G27\nAC\n", "gi|20843|ref|NC_011333.1| "},
      {">a\n>b c\nAC\n", "b "},
      {">\nAC\n> \nG\n", "  "},
      {"AC\n>a\nGT\n", "{file} a "},
      {">" + long_word + " tail\nAC\n", long_word.substr(0, 1024) + " "},
  };
  for (const Case& c : cases) {
    const std::string path = test::write_temp_file(c.content);
    OwnedSet set;
    ::testing::internal::CaptureStderr();
    // Letters before the first header cause a warning here. ChunkTables checks its text, so this
    // test captures and drops it.
    CreateData(path.c_str(), set);
    ::testing::internal::GetCapturedStderr();
    std::string ids;
    for (const std::string& id : set.chunkid) ids += id + " ";
    EXPECT_EQ(set.chunkid.size(), static_cast<size_t>(set.nbchunks)) << c.content;
    EXPECT_EQ(ids, replace_all(c.ids, "{file}", path)) << c.content;
  }
  EXPECT_EQ(header_first_word("\t a\tb"), "a");
  EXPECT_EQ(header_first_word(""), "");
}

TEST(FastaReader, CountsCoverBothStrandsAndStopAtHeaders) {
  // Chunk a holds AAA, AAC; chunk b holds GTT (the N is skipped, t counts as T). Across the header
  // the window is emptied, so ACG and CGT are not counted.
  const std::string path = test::write_temp_file(">a\naAaC\n>b\nGTNt\n");
  OwnedSet set;
  CreateData(path.c_str(), set);
  EXPECT_EQ(letters_of(set), "aAaCGTNt");
  // The letters as read hold A 3, C 1, G 1, T 2. The other strand adds the complements, so A and T
  // both get 3 + 2 = 5, and C and G both get 1 + 1 = 2.
  EXPECT_EQ(std::vector<int>(set.basecount, set.basecount + 4), (std::vector<int>{5, 2, 2, 5}));
  // Index of a trinucleotide in base 4 with A, C, G, T as 0 to 3: AAC is 1, and its reverse
  // complement GTT is 16 * 2 + 4 * 3 + 3 = 47.
  const auto tri = [](int x, int y, int z) { return 16 * x + 4 * y + z; };
  std::vector<int> expected(64, 0);
  expected[tri(0, 0, 0)] = 1;  // AAA, and its reverse complement TTT
  expected[tri(3, 3, 3)] = 1;
  expected[tri(0, 0, 1)] = 2;  // AAC + GTT
  expected[tri(2, 3, 3)] = 2;
  EXPECT_EQ(std::vector<int>(set.tricount, set.tricount + 64), expected);

  OwnedSet u;
  CreateData(test::write_temp_file("UuACNG").c_str(), u);  // U counts as T; the N does not break ACG
  EXPECT_EQ(std::vector<int>(u.basecount, u.basecount + 4), (std::vector<int>{3, 2, 2, 3}));
  std::vector<int> expected_u(64, 0);
  for (const int t : {tri(3, 3, 0), tri(3, 0, 1), tri(0, 1, 2)}) expected_u[t] = 1;  // TTA TAC ACG
  for (const int t : {tri(3, 0, 0), tri(2, 3, 0), tri(1, 2, 3)}) expected_u[t] = 1;  // TAA GTA CGT
  EXPECT_EQ(std::vector<int>(u.tricount, u.tricount + 64), expected_u);
}

TEST(FastaReader, InvalidCharactersAreReportedOncePerByteValue) {
  const std::string path = test::write_temp_file(">a\r\nAC1234\r\nA1234*\r\nG\n");
  OwnedSet set;
  ::testing::internal::CaptureStderr();
  CreateData(path.c_str(), set);
  std::string expected;
  const auto warn = [&](char c, int line, int column) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "* Warning : file \"%s\" : invalid character '%c' (\"0x%02X\") on Unix line %d "
                  "(Windows line %d), column %d (ignored and not reported anymore on this file)\n",
                  path.c_str(), c, static_cast<unsigned>(c), line, (line + 1) / 2, column);
    expected += text;
  };
  for (int i = 0; i < 4; ++i) warn(static_cast<char>('1' + i), 3, 3 + i);
  warn('*', 5, 6);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
  EXPECT_EQ(letters_of(set), "ACAG");
}

TEST(FastaReader, InputErrorsEndTheRunWithStatusOne) {
  struct Case {
    std::string content;
    std::string message;  // {file} stands for the path
  };
  // Standard error is compared whole, so warnings must come before the final error and nothing
  // else may be printed. A header character after the first column is an error, even behind a mere
  // blank. The file holding only "12" under its header ends as empty, since ignored characters
  // leave no letters.
  const std::vector<Case> cases = {
      {">a\nAC\n >b\nGG\n",
       "* Error : file \"{file}\" : invalid header char '>' on Unix line 3 (Windows line 2), column 2\n"},
      {">a\r\nAC:x\r\n",
       "* Error : file \"{file}\" : invalid header char ':' on Unix line 3 (Windows line 2), column 3\n"},
      {"", "* Error : empty file \"{file}\"\n"},
      {">only a header\n", "* Error : empty file \"{file}\"\n"},
      {gzip(">a\n12\n"), "* Warning : file \"{file}\" : invalid character '1' (\"0x31\") on Unix line 2 "
                         "(Windows line 1), column 1 (ignored and not reported anymore on this file)\n"
                         "* Warning : file \"{file}\" : invalid character '2' (\"0x32\") on Unix line 2 "
                         "(Windows line 1), column 2 (ignored and not reported anymore on this file)\n"
                         "* Error : empty file \"{file}\"\n"},
      {gzip(">a\nACGTACGTACGTACGTACGTACGT\n").substr(0, 20), "* Error : file \"{file}\" : truncated compressed data\n"},
      {gzip(">a\nACGT\n") + "junk", "* Error : file \"{file}\" : unexpected data after the compressed stream\n"},
  };
  for (const Case& c : cases) {
    const std::string path = test::write_temp_file(c.content);
    const ChildRun run = read_in_child(path);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_EQ(run.err, replace_all(c.message, "{file}", path));
  }
  // Byte 12 lies behind the 10-byte gzip header, so the damage hits the compressed data itself.
  // Which fault zlib notices first depends on the flipped bits, hence the search for a phrase and
  // not for a full message.
  std::string corrupt = gzip(">a\nACGTACGTACGT\n");
  corrupt[12] = static_cast<char>(corrupt[12] ^ 0xff);
  const ChildRun run = read_in_child(test::write_temp_file(corrupt));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("compressed data"), std::string::npos) << run.err;

  const ChildRun missing = read_in_child("/nonexistent/x.fa");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "* Error : unable to open \"/nonexistent/x.fa\": errno = 2 \n");
}

// The letters of a file and of each chunk are bounded separately (the scanned file lifts the first
// bound and keeps the second); lowered bounds show the errors and that a count equal to its bound
// passes, on every path that closes a chunk.
TEST(FastaReader, LettersPastTheirBoundsEndTheRun) {
  struct Case {
    std::string content;
    InputLimits limits;
    std::string message;  // {file} stands for the path; empty: the read succeeds
  };
  const std::vector<Case> cases = {
      {">a\nACGTACGT\n>b\nAC\n", {10, INT_MAX}, ""},
      {">a\nACGTACGT\n>b\nACG\n", {10, INT_MAX}, "* Error : file \"{file}\" : more than 10 letters\n"},
      {">a\nACGTACGT\n>b x\nACGTACGT\n", {LLONG_MAX, 8}, ""},
      {">a\nACGTACGTA\n>b\nACGT\n", {LLONG_MAX, 8},
       "* Error : file \"{file}\" : sequence \"a\" : more than 8 letters\n"},
      {">a\nACGT\n>b x\nACGTACGTA\n", {LLONG_MAX, 8},
       "* Error : file \"{file}\" : sequence \"b_x\" : more than 8 letters\n"},
      {"ACGTACGTA\n", {LLONG_MAX, 8}, "* Error : file \"{file}\" : sequence \"{file}\" : more than 8 letters\n"},
      {"@r1\nACGT\n+\nIIII\n@r2\nACGTACGTA\n+\nIIIIIIIII\n", {LLONG_MAX, 8},
       "* Error : file \"{file}\" : sequence \"r2\" : more than 8 letters\n"},
  };
  for (const Case& c : cases) {
    const std::string path = test::write_temp_file(c.content);
    const ChildRun run = read_in_child(path, nullptr, c.limits);
    EXPECT_EQ(run.status, c.message.empty() ? 0 : 1) << c.content;
    EXPECT_EQ(run.err, replace_all(c.message, "{file}", path)) << c.content;
  }
}

TEST(FastaReader, CompressedInputReadsLikeItsText) {
  const std::string text = ">a\nACGT\n>b\nGG";
  // Two members, as bgzip writes them, then an empty member as its end marker.
  const std::string gz = gzip(text.substr(0, 7)) + gzip(text.substr(7)) + gzip("");
  OwnedSet plain, packed;
  CreateData(test::write_temp_file(text).c_str(), plain);
  // The suffix says nothing about compression, so the format has to be recognised from the
  // content.
  CreateData(test::write_temp_file(gz, ".anything").c_str(), packed);
  EXPECT_EQ(chunk_table(packed), "a:0:4 b:4:2 ");
  EXPECT_EQ(letters_of(packed), letters_of(plain));
  EXPECT_EQ(std::vector<int>(packed.tricount, packed.tricount + 64),
            std::vector<int>(plain.tricount, plain.tricount + 64));
}

TEST(FastaReader, StandardInputPipeIsReadWhole) {
  const std::string text = ">p q\nACGT\nTT\n";
  // A pipe cannot be rewound and has no size to ask for, so plain and compressed text both have to
  // be read in a single pass.
  for (const std::string& content : {text, gzip(text)}) {
    const ChildRun run = read_in_child("/dev/stdin", &content);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.table, "p_q:0:6 n=6");
  }
}

// A pipe holding more than one 64 MiB part of the reader reads like the same content in a file:
// the parts are joined in order, whole.
TEST(FastaReader, LargePipeReadsLikeTheFile) {
  std::string content = ">a\n";
  unsigned state = 7;
  for (int line = 0; line < 600000; ++line) {
    for (int i = 0; i < 120; ++i) {
      state = state * 1103515245u + 12345u;
      content += "ACGT"[(state >> 16) & 3];
    }
    content += line == 300000 ? "\n>b\n" : "\n";
  }
  OwnedSet from_file;
  CreateData(test::write_temp_file(content).c_str(), from_file);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    close(fds[0]);
    for (size_t done = 0; done < content.size();) {
      const ssize_t n = write(fds[1], content.data() + done, content.size() - done);
      if (n <= 0) _exit(1);
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  const int saved = dup(0);
  dup2(fds[0], 0);
  close(fds[0]);
  OwnedSet from_pipe;
  CreateData("-", from_pipe);
  dup2(saved, 0);
  close(saved);
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(from_pipe.datasize, 72000000);
  EXPECT_EQ(chunk_table(from_pipe), chunk_table(from_file));
  EXPECT_EQ(std::memcmp(from_pipe.data, from_file.data, static_cast<size_t>(from_file.datasize)), 0);
}

// Awkward inputs: each must end with status 0 and a consistent set, or status 1 and a message.
TEST(FastaReader, AwkwardInputsNeverCrash) {
  std::string binary;
  unsigned state = 12345;
  for (int i = 0; i < 4096; ++i) {
    state = state * 1103515245u + 12345u;
    binary += static_cast<char>(state >> 16);
  }
  const std::string ten_mb_line = ">long\n" + std::string(10 << 20, 'A');
  const std::string dir = test::write_temp_file("").substr(0, test::write_temp_file("").rfind('/'));
  struct Case {
    const char* what;
    std::string path;
    int status;
    std::string table;   // expected for status 0
    std::string stderr_has;
  };
  const std::vector<Case> cases = {
      {"directory", dir, 1, "", "* Error : unable to open \"" + dir + "\": errno = 21 \n"},
      {"/dev/null", "/dev/null", 1, "", "* Error : empty file \"/dev/null\"\n"},
      {"binary", test::write_temp_file(binary), -1, "", "* "},
      {"NUL bytes", test::write_temp_file(std::string(">a\nAC\0GT\n", 9)), 0, "a:0:4 n=4",
       "invalid character '\0' (\"0x00\") on Unix line 2 (Windows line 1), column 3"},
      {"bytes above 127", test::write_temp_file(">a\xe9t\xe9\nA\xc3\xa9T\n"), 0, "a\xe9t\xe9:0:2 n=2",
       "invalid character '\xc3' (\"0xC3\") on Unix line 2"},
      {"only a header", test::write_temp_file(">a\n"), 1, "", "* Error : empty file"},
      {"CR LF", test::write_temp_file(">a\r\nAC\r\n>b\r\nG\r\n"), 0, "a:0:2 b:2:1 n=3", ""},
      {"CR only", test::write_temp_file(">a\rAC\r>b\rG\r"), 0, "a:0:2 b:2:1 n=3", ""},
      {"no final newline", test::write_temp_file(">a\nAC\n>b\nGT"), 0, "a:0:2 b:2:2 n=4", ""},
      {"one 10 MB line", test::write_temp_file(ten_mb_line), 0, "long:0:10485760 n=10485760", ""},
  };
  for (const Case& c : cases) {
    const ChildRun run = read_in_child(c.path);
    if (c.status >= 0) {
      EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
    } else {
      EXPECT_TRUE(run.status == 0 || run.status == 1) << c.what << ": " << run.status;
    }
    if (run.status == 0) {
      EXPECT_EQ(run.table.find("BROKEN"), std::string::npos) << c.what;
    }
    if (c.status == 0) {
      EXPECT_EQ(run.table, c.table) << c.what;
    }
    if (c.stderr_has.empty()) {
      EXPECT_EQ(run.err, "") << c.what;
    } else {
      EXPECT_NE(run.err.find(c.stderr_has), std::string::npos) << c.what << ": " << run.err;
    }
  }
}

}  // namespace
}  // namespace vesk
