/*
 * Holds the lookup tables indexed by nucleotide code, and the inverse table that letter_code()
 * reads, derived from gv_code_letter. The order of the letters there defines the codes, so a
 * change to it must be carried into each of the other tables. gv_code_masked is the one table that
 * can change at run time; kDefaultMasked keeps the values it is restored from.
 */
#include "sequence/codes.hpp"

#include <cstring>

namespace vesk {

const char gv_code_letter[33] = "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb";

// U shares 3 with T. R is 0 and Y is 1 so that their low bit, the part an '@' position keeps,
// agrees with A/G and C/T. The remaining ambiguity letters hold 0 and are masked by default.
const unsigned char gv_code_base[32] = {0, 1, 2, 3, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 1, 2, 3, 0, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0};

// Complement letters T G C A Y R N A M W S K B D H V, as codes; lowercase stays lowercase.
const unsigned char gv_code_complement[32] = {3,  2,  1,  0,  5,  4,  6,  0,  11, 9,  10,
                                              8,  15, 14, 13, 12, 19, 18, 17, 16, 21, 20,
                                              22, 16, 27, 25, 26, 24, 31, 30, 29, 28};

static const unsigned char kDefaultMasked[32] = {0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                                 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1};

unsigned char gv_code_masked[32] = {0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                    0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1};

namespace {
struct LetterTable {
  signed char code[256];
  LetterTable() {
    std::memset(code, -1, sizeof code);
    for (int i = 0; i < 32; ++i) code[static_cast<unsigned char>(gv_code_letter[i])] = static_cast<signed char>(i);
  }
};
const LetterTable kLetters;
}  // namespace

int letter_code(unsigned char c) { return kLetters.code[c]; }

void mask_lowercase_codes() {
  for (int i = 16; i < 32; ++i) gv_code_masked[i] = 1;
}

void reset_code_masks() { std::memcpy(gv_code_masked, kDefaultMasked, sizeof kDefaultMasked); }

}  // namespace vesk
