// Streaming letter count: the letters the readers store, whatever the pieces the bytes arrive in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequence/letter_count.hpp"

namespace vesk {
namespace {

// Splits the text into consecutive pieces, the last one possibly shorter, and feeds them to one
// counter, which must carry its line and record state from call to call. `piece` must be at least
// 1 or the loop would not advance.
long long count_in_pieces(const std::string& text, size_t piece) {
  LetterCount count;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t at = 0; at < text.size(); at += piece)
    count.add(bytes + at, std::min(piece, text.size() - at));
  return count.letters();
}

TEST(LetterCount, CountsStoredLettersInAnyPieces) {
  struct Case {
    const char* what;
    std::string text;
    long long letters;
  };
  // In the case with quality "@+I", the read ACG has 3 letters, so the quality is complete after 3
  // characters and the next '@' opens a record: 3 + 1 = 4 letters.
  const std::vector<Case> cases = {
      {"headers are not letters", ">ACGT name\nACGT\n>b\nGG\n", 6},
      {"letters before the first header", "AC\n>a\nGT", 4},
      {"header characters only open a header in the first column", ">a\nAC#GT\n :x\n", 4},
      {"invalid characters and blanks", ">a\nA1C G.T\n", 4},
      {"CR LF", ">a\r\nAC\r\n>b\r\nG\r\n", 3},
      {"FASTQ: names, '+' lines and qualities are not letters", "@ACGT\nACGT\n+ACGT\nACGT\n@b\nGG\n+\nAC\n", 6},
      {"FASTQ over several lines", "\n@r\nAC\nGT\n+\nAC\nGT\n@s\nA\n+\nC\n", 5},
      {"FASTQ quality starting with '@' or '+'", "@r\nACG\n+\n@+I\n@s\nT\n+\n+\n", 4},
      {"FASTQ: an empty read, then a record whose name could pass for its quality",
       "@e\n\n+\n@r\nACG\n+\nIII\n", 3},
      {"FASTQ with CR LF and an empty read", "@r\r\nAC\r\n+\r\nII\r\n@e\r\n\r\n+\r\n\r\n@s\r\nG\r\n+\r\nI\r\n", 3},
  };
  // The full size gives a single call; sizes 1 to 3 put boundaries inside headers, CR LF pairs and
  // quality lines.
  for (const Case& c : cases)
    for (size_t piece : {c.text.size(), size_t{1}, size_t{2}, size_t{3}})
      EXPECT_EQ(count_in_pieces(c.text, piece), c.letters) << c.what << ", pieces of " << piece;
}

}  // namespace
}  // namespace vesk
