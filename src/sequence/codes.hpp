// Nucleotide codes: A C G T R Y N U K W S M V H D B are codes 0..15, their lowercase forms 16..31.
// The tables give each code its letter, its 2-bit base value, its complement and whether seeds
// may cover it (the lowercase half of gv_code_masked is switched on by -l).
#pragma once

namespace vesk {

extern const char gv_code_letter[33];        // "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb"
extern const unsigned char gv_code_base[32];
extern const unsigned char gv_code_complement[32];
extern unsigned char gv_code_masked[32];

// Code of a letter byte, or -1 for a byte that is not one of the 32 nucleotide letters.
int letter_code(unsigned char c);

// Marks every lowercase code as excluded from seeds (-l).
void mask_lowercase_codes();

// Restores gv_code_masked to its default (tests).
void reset_code_masks();

}  // namespace vesk
