// Fuzz target: a whole search whose options and sequences are both drawn from the fuzz input.
// The input is read as a structure: first the options (report format, strands, sort mode, seeds,
// scores, gaps, X-drop, E-value, windows, rates, -T, -O, -S, -c, -l, -L and the long extensions),
// each drawn within or just past its accepted range, then how the second sequence relates to the
// first (unrelated, a mutated copy, or no second file), then the sequence bytes, mapped to
// nucleotide letters (mostly A, C, G, T, sometimes lowercase, N or other ambiguity letters, runs
// and chunk headers). The values stay small enough that one input runs in well under a second.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "cli/cmdline.hpp"
#include "run/config.hpp"
#include "cli/driver.hpp"
#include "fuzz_support.hpp"
#include "postproc/sort_merge.hpp"

namespace {

std::string to_fasta(const std::vector<uint8_t>& bytes) {
  static const char kLetters[] = "ACGTACGTACGTACGTacgtNRYKWSMBDHVU";
  std::string text = ">s\n";
  for (const uint8_t b : bytes) {
    if (b == 0xFF) {
      text += "\n>t\n";
    } else if (b >= 0xF0) {
      text.append(3, kLetters[b & 3]);  // runs: repeated letters make repeats and low complexity
    } else {
      text += kLetters[b % 32];
    }
  }
  text += "\n";
  return text;
}

// A copy of `bytes` with every `every`-th letter changed and, from time to time, one dropped or
// doubled, so that the two files share similarities for chaining, extension and regrouping.
std::vector<uint8_t> mutated(const std::vector<uint8_t>& bytes, int every, int indel_every) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t b = bytes[i];
    if (indel_every && i % static_cast<size_t>(indel_every) == 0) {
      if (i & 1) continue;
      out.push_back(b);
    }
    if (i % static_cast<size_t>(every) == 0 && b < 0xF0) b = static_cast<uint8_t>(b + 1);
    out.push_back(b);
  }
  return out;
}

// A seed pattern of 1 to 16 positions with at most 16 bits of weight from '#' and '@', so that
// the key tables stay small.
std::string seed_pattern(FuzzedDataProvider& in) {
  std::string p = "#";
  int weight = 2;
  const int length = in.ConsumeIntegralInRange(1, 16);
  for (int i = 1; i < length; ++i) {
    const int kind = in.ConsumeIntegralInRange(0, 2);
    if (kind == 0 && weight + 2 <= 16) {
      p += '#';
      weight += 2;
    } else if (kind == 1 && weight + 1 <= 16) {
      p += '@';
      weight += 1;
    } else {
      p += '-';
    }
  }
  return p;
}

std::string costs(FuzzedDataProvider& in) {
  if (in.ConsumeIntegralInRange(0, 4) == 0) {
    std::string m;
    for (int i = 0; i < 16; ++i) {
      if (i) m += ',';
      m += std::to_string(i % 5 == 0 ? in.ConsumeIntegralInRange(1, 20) : in.ConsumeIntegralInRange(-20, 5));
    }
    return m;
  }
  const int count = in.ConsumeIntegralInRange(1, 4);
  std::string c = std::to_string(in.ConsumeIntegralInRange(-30, 100));
  for (int i = 1; i < count; ++i) c += "," + std::to_string(in.ConsumeIntegralInRange(-100, 10));
  return c;
}

struct Args {
  std::vector<std::string> list{"vesk"};
  void add(const char* option, const std::string& value) {
    list.push_back(option);
    list.push_back(value);
  }
};

void draw_options(FuzzedDataProvider& in, Args& a) {
  static const int kSorts[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 20, 30, 44, 55, 66, 70, 78, 88};
  static const char* kFormats[] = {"blast6", "paf", "maf", "psl", "bed"};
  static const char* kEvalues[] = {"1e-30", "1e-5", "0.01", "1", "10", "1000", "1e10"};
  static const char* kCoefs[] = {"0", "1", "1.5", "2", "4", "16", "1e16"};
  a.add("-d", std::to_string(in.ConsumeIntegralInRange(0, 5)));
  a.add("-r", std::to_string(in.ConsumeIntegralInRange(0, 2)));
  a.add("-c", std::to_string(in.ConsumeIntegralInRange(1, 2)));
  a.add("-s", std::to_string(kSorts[in.ConsumeIntegralInRange<size_t>(0, std::size(kSorts) - 1)]));
  // Each of the following is given only when its flag bit is set, so that defaults stay common.
  const uint32_t given = in.ConsumeIntegral<uint32_t>();
  auto on = [given](int bit) { return (given >> bit) & 1; };
  if (on(0)) a.list.push_back("-l");
  if (on(1)) {
    std::string seeds = seed_pattern(in);
    const int more = in.ConsumeIntegralInRange(0, 2);
    for (int i = 0; i < more; ++i) seeds += "," + seed_pattern(in);
    a.add("-p", seeds);
  }
  if (on(2)) a.add("-M", std::to_string(in.ConsumeIntegralInRange(0, 4)));
  if (on(3)) a.add("-C", costs(in));
  if (on(4))  // a zero extension is allowed: gaps of any length cost only their opening
    a.add("-G", std::to_string(in.ConsumeIntegralInRange(-60, 5)) + "," +
                    std::to_string(in.ConsumeIntegralInRange(-20, 2)));
  if (on(5)) a.add("-X", std::to_string(in.ConsumeIntegralInRange(0, 100)));
  if (on(6)) a.add("-E", kEvalues[in.ConsumeIntegralInRange<size_t>(0, std::size(kEvalues) - 1)]);
  if (on(7))
    a.add("-W", std::to_string(in.ConsumeIntegralInRange(0, 3000)) + "," +
                    std::to_string(in.ConsumeIntegralInRange(0, 200000)));
  if (on(8)) {
    const bool listed = in.ConsumeBool();
    a.add("-w", listed ? kCoefs[in.ConsumeIntegralInRange<size_t>(0, std::size(kCoefs) - 1)]
                       : std::to_string(1.0 + in.ConsumeIntegralInRange(1, 4000) / 1000.0));
  }
  if (on(9)) a.add("-e", std::to_string(in.ConsumeIntegralInRange(0, 60) / 10.0));
  if (on(10)) a.add("-t", std::to_string(in.ConsumeIntegralInRange(0, 1000) / 1000.0));
  if (on(11)) a.add("-m", std::to_string(in.ConsumeIntegralInRange(0, 60)));
  if (on(12)) a.add("-i", std::to_string(in.ConsumeIntegralInRange(0, 40)));
  if (on(13)) a.add("-a", std::to_string(in.ConsumeIntegralInRange(1, 99)));
  if (on(14)) a.add("-T", std::to_string(in.ConsumeIntegralInRange(0, 200)));
  if (on(15)) a.add("-O", std::to_string(in.ConsumeIntegralInRange(1, 2000)));
  if (on(16)) a.add("-S", std::to_string(in.ConsumeIntegralInRange(0, 3)));
  if (on(17))
    a.add("-L", std::to_string(in.ConsumeIntegralInRange(1, 3000) / 1000.0) + "," +
                    std::to_string(in.ConsumeIntegralInRange(1, 3000) / 1000.0));
  if (on(18)) a.add("--format", kFormats[in.ConsumeIntegralInRange<size_t>(0, std::size(kFormats) - 1)]);
  if (on(19)) a.add("--threads", std::to_string(in.ConsumeIntegralInRange(1, 4)));
  if (on(20)) a.list.push_back("--quiet");
  if (on(21)) a.add("--search-space", std::to_string(in.ConsumeIntegralInRange(1, 1000000)));
  if (on(22)) a.add("--max-occurrences", std::to_string(in.ConsumeIntegralInRange(1, 50)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk;
  if (size > 24000) return 0;
  fuzz::init_fuzz_process();
  fuzz::reset_run_configuration();
  use_default_chunk_key();
  FuzzedDataProvider in(data, size);
  Args a;
  draw_options(in, a);
  const int relation = in.ConsumeIntegralInRange(0, 2);  // 0 unrelated, 1 mutated copy, 2 one file
  const int every = in.ConsumeIntegralInRange(2, 40);
  const int indel_every = in.ConsumeIntegralInRange(0, 200);
  const size_t split = in.ConsumeIntegralInRange<size_t>(0, in.remaining_bytes());
  std::vector<uint8_t> first = in.ConsumeBytes<uint8_t>(relation == 0 ? split : in.remaining_bytes());
  std::vector<uint8_t> second = relation == 0 ? in.ConsumeRemainingBytes<uint8_t>()
                                              : mutated(first, every, indel_every);
  const std::string a_text = to_fasta(first);
  const std::string b_text = to_fasta(second);
  const std::string a_path =
      fuzz::write_file("a.fa", reinterpret_cast<const uint8_t*>(a_text.data()), a_text.size());
  const std::string b_path =
      fuzz::write_file("b.fa", reinterpret_cast<const uint8_t*>(b_text.data()), b_text.size());
  a.add("-o", fuzz::work_path("report.txt"));
  a.list.push_back(a_path);
  if (relation != 2) a.list.push_back(b_path);
  std::vector<char*> argv;
  for (auto& s : a.list) argv.push_back(s.data());
  argv.push_back(nullptr);
  try {
    parse_command_line(static_cast<int>(a.list.size()), argv.data());
    derive_run_values();
    fuzz::release_key_tables_for_new_seeds();
    run_driver();
  } catch (const fuzz::Terminated&) {
  }
  release_run_data();
  return 0;
}
