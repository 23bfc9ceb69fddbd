// Fuzz target: a whole search on two tiny sequences made from the fuzz bytes, in every report
// format. The first bytes choose the format, the strands, the hit criterion, the sort mode and
// whether there are one or two files; the rest is cut in two and mapped to nucleotide letters
// (mostly A, C, G, T, sometimes lowercase, N or other ambiguity letters, and header lines).
#include <string>
#include <vector>

#include "cli/cmdline.hpp"
#include "cli/config.hpp"
#include "cli/driver.hpp"
#include "fuzz_support.hpp"
#include "postproc/sort_merge.hpp"

namespace {

std::string to_fasta(const uint8_t* data, size_t size) {
  static const char kLetters[] = "ACGTACGTACGTACGTacgtNRYKWSMBDHVU";
  std::string text = ">s\n";
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (b == 0xFF) {
      text += "\n>t\n";
    } else if (b >= 0xF0) {
      text += kLetters[b & 3];  // runs: repeated letters make repeats and low complexity
      text += kLetters[b & 3];
      text += kLetters[b & 3];
    } else {
      text += kLetters[b % 32];
    }
  }
  text += "\n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk;
  if (size < 6 || size > 20000) return 0;
  fuzz::init_fuzz_process();
  fuzz::reset_run_configuration();
  use_default_chunk_key();
  const int display = data[0] % 6;
  const int strands = data[1] % 3;
  const int criterion = 1 + data[2] % 2;
  static const int kSorts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 20, 30, 44, 55, 66, 70, 78, 88};
  const int sort = kSorts[data[3] % (sizeof kSorts / sizeof kSorts[0])];
  const bool two_files = data[4] & 1;
  const bool regroup = data[4] & 2;
  data += 5;
  size -= 5;
  const size_t half = two_files ? size / 2 : size;
  const std::string a = fuzz::write_file("a.fa", reinterpret_cast<const uint8_t*>(to_fasta(data, half).data()),
                                         to_fasta(data, half).size());
  const std::string b_text = to_fasta(data + half, size - half);
  const std::string b = fuzz::write_file("b.fa", reinterpret_cast<const uint8_t*>(b_text.data()), b_text.size());
  std::vector<std::string> args{"vesk", "-d", std::to_string(display), "-r", std::to_string(strands),
                                "-c", std::to_string(criterion), "-s", std::to_string(sort),
                                "-o", fuzz::work_path("report.txt")};
  if (!regroup) args.insert(args.end(), {"-w", "0"});
  args.push_back(a);
  if (two_files) args.push_back(b);
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  try {
    parse_command_line(static_cast<int>(args.size()), argv.data());
    derive_run_values();
    run_driver();
  } catch (const fuzz::Terminated&) {
  }
  release_run_data();
  return 0;
}
