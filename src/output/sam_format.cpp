/*
 * Turns one alignment record into a SAM line and writes the header that precedes the lines. For
 * each record, sam_line has sam_alignment walk the columns once, building CIGAR, aligned letters
 * and edit count together so that the three agree. The header forms reference names with
 * standard_name, while sam_line takes its names from the caller; both must be formed alike for a
 * line to find its @SQ entry.
 */
#include "output/sam_format.hpp"

#include <cctype>
#include <cstdio>
#include <vector>

#include "output/record_columns.hpp"
#include "output/standard_formats.hpp"
#include "run/config.hpp"
#include "sequence/codes.hpp"
#include "sequence/seqset.hpp"

namespace vesk {

namespace {

// The 4-bit base sets of the SAM/BAM encoding (A 1, C 2, G 4, T 8, N 15), which samtools
// compares letters with: two letters match when they name the same set and it is not N.
int base_set(char letter) {
  // Case is ignored and U counts as T. R against R matches (both 5), while N or an unlisted letter
  // gives 15, which sam_alignment counts as a mismatch even against itself.
  switch (std::toupper(static_cast<unsigned char>(letter))) {
    case 'A': return 1;
    case 'C': return 2;
    case 'M': return 3;
    case 'G': return 4;
    case 'R': return 5;
    case 'S': return 6;
    case 'V': return 7;
    case 'T':
    case 'U': return 8;
    case 'W': return 9;
    case 'Y': return 10;
    case 'H': return 11;
    case 'K': return 12;
    case 'D': return 13;
    case 'B': return 14;
    default: return 15;
  }
}

char upper(unsigned char code) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(gv_code_letter[code])));
}

struct SamAlignment {
  std::string cigar;
  std::string seq;
  long edits = 0;
};

class CigarBuilder {
 public:
  // A run is written only when the operation changes or at a flush, so =, =, X ends up as 2=1X.
  void add(char op) {
    if (op != op_) flush();
    op_ = op;
    ++run_;
  }
  void clip(long n) {
    flush();
    if (n > 0) text_ += std::to_string(n) + 'H';
  }
  std::string& finish() {
    flush();
    return text_;
  }

 private:
  void flush() {
    if (run_ > 0) text_ += std::to_string(run_) + op_;
    run_ = 0;
  }
  std::string text_;
  char op_ = 0;
  long run_ = 0;
};

// Columns along the reference's forward strand, the read in the orientation it is aligned in.
SamAlignment sam_alignment(const MA* ma, long text_size) {
  const std::vector<Column> columns = record_columns(ma);
  const unsigned char* query = query_stretch(ma);
  const unsigned char* text = text_stretch(ma);
  SamAlignment a;
  CigarBuilder cigar;
  // The CIGAR starts at the low end of the reference, so a reverse record has its clips swapped.
  // For a read of 100 letters aligned over 10 to 70, a forward record gets 10H before and 30H
  // after, a reverse one 30H before and 10H after.
  cigar.clip(ma->reverse ? text_size - ma->text_right : ma->text_left);
  auto add = [&](const Column& c) {
    // A reverse record is read backwards; both letters are then complemented.
    const auto letter_of = [&](unsigned char code) {
      return upper(ma->reverse ? gv_code_complement[code] : code);
    };
    if (c.query_pos < 0) {
      a.seq += letter_of(text[c.text_pos]);
      cigar.add('I');
      ++a.edits;
      return;
    }
    // Nothing is added to seq here, which keeps its length equal to the sum of the I, M, = and X
    // runs.
    if (c.text_pos < 0) {
      cigar.add('D');
      ++a.edits;
      return;
    }
    const char r = letter_of(query[c.query_pos]), q = letter_of(text[c.text_pos]);
    a.seq += q;
    const bool same = base_set(r) == base_set(q) && base_set(q) != 15;
    if (!same) ++a.edits;
    cigar.add(gp_sam_cigar_m ? 'M' : same ? '=' : 'X');
  };
  if (ma->reverse)
    for (auto it = columns.rbegin(); it != columns.rend(); ++it) add(*it);
  else
    for (const Column& c : columns) add(c);
  cigar.clip(ma->reverse ? ma->text_left : text_size - ma->text_right);
  a.cigar = cigar.finish();
  return a;
}

// The representative record carries neither role bit; the role named primary is the one marked
// supplementary. A reverse secondary record gets 16 + 256 = 272.
int sam_flag(const MA* ma, MappingRole role) {
  int flag = ma->reverse ? 16 : 0;
  if (role == MappingRole::secondary) flag |= 256;
  if (role == MappingRole::primary) flag |= 2048;
  return flag;
}

}  // namespace

void write_sam_header() {
  standard_out("@HD\tVN:1.6\tSO:unsorted\n");
  const SeqSet& first = gv_seqset[0];
  for (int k = 0; k < first.nbchunks; ++k)
    standard_out("@SQ\tSN:%s\tLN:%ld\n", standard_name(first, k).c_str(),
                 static_cast<long>(first.chunksize[static_cast<size_t>(k)]));
  standard_out("@PG\tID:vesk\tPN:vesk\n");
}

std::string sam_line(const MA* ma, const RecordValues& v, const MappingInfo& info,
                     const std::string& first_name, const std::string& second_name) {
  const long text_size = gv_seqset[1].chunksize[static_cast<size_t>(ma->text_chunk)];
  const SamAlignment a = sam_alignment(ma, text_size);
  const Coords c = coords_of(ma, v.L, 4);
  char tags[128];
  std::snprintf(tags, sizeof tags, "NM:i:%ld\tAS:i:%d\tZE:f:%.3g\tZB:f:%.1f", a.edits, ma->score,
                v.evalue, v.bits);
  // SAM positions are 1-based, so a q1 of 0 is written as 1.
  return second_name + '\t' + std::to_string(sam_flag(ma, info.role)) + '\t' + first_name + '\t' +
         std::to_string(c.q1 + 1) + '\t' + std::to_string(info.mapq) + '\t' + a.cigar +
         "\t*\t0\t0\t" + a.seq + "\t*\t" + tags + '\n';
}

}  // namespace vesk
