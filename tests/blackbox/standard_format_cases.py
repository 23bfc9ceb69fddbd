"""Standard report formats (--format) byte for byte, against the files in reports/: on a small
pair (a forward alignment with a lowercase stretch and a two-letter deletion on a first-file chunk
whose header starts with blanks, and a reverse alignment on a second chunk) and on the example
pair of examples/. Names are cut at the first blank of the header.

After a deliberate change of output, regenerate the files and say so in the commit:
    python3 tests/blackbox/run_cases.py --update tests/blackbox/standard_format_cases.py build/release/vesk
"""
import os

from table_support import repository_file

HERE = os.path.dirname(os.path.abspath(__file__))


content = repository_file



FIRST = '>  a1 first chunk\nTGGGCGAACTTGGTCACCCCGAAGTATCTGATGAGATGATCACCGAGAGCCGGGGCGAGG\naagatgtacggatactttccgcacagggacTAGGTTAACCGCGATTTCTTATCCTGCGAT\nAGCCGGCCGTGTAAACCTTTCTTAGGCATGGCAGAAAATGCAATCATATAACGGGGTTAG\nAAGGGAGCCTGTAGCATGCT\n>b2\nGCCCGATTTCCCGTGTACCCCTGTCGCTGCGAAGTATATCCAGAGGTGCCGGTGCTAGCC\nCGTTGAGTCGAAAGTTTGGTCTCCCGCCTATCGCTTACCTTCTTTGCGTCCTATATTACT\nAGTCCCGCAAGTAAGGGTGAAGAAGGGTCA\n'
SECOND = '>s1 the second file\nAGGTTGTGCAAGCTAAATATCCTAGAAACTCGGGGATATAGAAGTATCTGATGAGATGAT\nCACCGAGAGCCGGGGCGAGGCAGATGTACGGATACTTTCCGCACAGGGACTAGGTTAACC\nGCGATTTCTTATCCTGCGATCCGGCCGTGTAAACCTTTCTTAGGCATGTAGGTATATGAC\nAGACCGTAATATTTGCTCTTGCGGGACTAGTAATATAGGACGCAAAGAAGGTAAGCGATA\nGGCGGGAGACCAAACTTTCGACTCAACGGGCTAGCACCGGCACCTCTGGATATACTTCGC\nAGCGACAGGGGTACACGGCGCGTGCACTCTTGTACACAGAGGT\n'
OTHER = '>x1 unrelated\nGGATCACAGTCTACACTGCTCACTCCAACCCCGGCCCCTGAGTCCGAGGAGAGGGTGCTTCAGAGTATGTATACCACTGGGTAGGATACGGCGGAGGGCACGTCAATACGGTTCAATGCC\n'

FILES = {"first.fa": FIRST, "second.fa": SECOND, "other.fa": OTHER,
         "g27.fa": content("examples/g27_pieces.fa"), "els37.fa": content("examples/els37_pieces.fa")}
FILES["noword.fa"] = ">\n" + FIRST.split("\n", 1)[1].replace(">b2", "> ")
FORMATS = ["blast6", "paf", "maf", "psl", "bed", "sam"]

# An empty report: MAF and SAM keep their header lines, the others have none.
EMPTY = {"blast6": "", "paf": "", "maf": "##maf version=1 scoring=vesk\n", "psl": "", "bed": "",
         "sam": "@HD\tVN:1.6\tSO:unsorted\n@SQ\tSN:a1\tLN:200\n@SQ\tSN:b2\tLN:150\n@PG\tID:vesk\tPN:vesk\n"}

CASES = []
for name in FORMATS:
    CASES += [
        {"name": f"format {name}, small pair", "files": FILES,
         "args": ["--format", name, "{file:first.fa}", "{file:second.fa}"],
         "stdout_file": f"reports/standard-small-{name}.out"},
        {"name": f"format {name}, example pair", "files": FILES,
         "args": ["--format", name, "{file:g27.fa}", "{file:els37.fa}"],
         "stdout_file": f"reports/standard-pair-{name}.out"},
        # --format replaces -d wherever it stands; -O still limits the records written.
        {"name": f"format={name} after -d 1, -O 1", "files": FILES,
         "args": ["-d", "1", f"--format={name}", "-O", "1", "{file:g27.fa}", "{file:els37.fa}"],
         "stdout_file": f"reports/standard-pair-O1-{name}.out"},
        {"name": f"format {name} without alignments", "files": FILES,
         "args": ["--format", name, "{file:first.fa}", "{file:other.fa}"], "stdout": EMPTY[name]},
    ]

# Headers without a word still give a name: "chunk" and the chunk's number in its file.
CASES.append({"name": "format bed, headers without a word", "files": FILES,
              "args": ["--format", "bed", "{file:noword.fa}", "{file:second.fa}"],
              "stdout": "chunk1\t6\t160\ts1:26-178\t163\t+\t163.1\t9.29e-45\t90.260\n"
                        "chunk2\t10\t131\ts1:197-318\t157\t-\t157.5\t4.61e-43\t100.000\n"})

# blast6 with blastn's field names, in the order given; std is the twelve columns of plain blast6.
BLAST_FIELDS = "std qlen slen qcovs qcovhsp nident gaps score sstrand"
CASES += [
    {"name": "blast6 fields, example pair", "files": FILES,
     "args": ["--format", "blast6 " + BLAST_FIELDS, "{file:g27.fa}", "{file:els37.fa}"],
     "stdout_file": "reports/standard-pair-blast6-fields.out"},
    {"name": "blast6 fields in another order, small pair", "files": FILES,
     "args": ["--format=blast6 sstrand evalue qseqid length", "{file:first.fa}", "{file:second.fa}"],
     "stdout": "plus\t9.29e-45\ta1\t154\nminus\t4.61e-43\tb2\t121\n"},
    {"name": "blast6 std is plain blast6", "files": FILES,
     "args": ["--format", "blast6 std", "{file:g27.fa}", "{file:els37.fa}"],
     "stdout_file": "reports/standard-pair-blast6.out"},
    {"name": "SAM with M CIGARs", "files": FILES,
     "args": ["--format", "sam", "--sam-cigar-m", "{file:first.fa}", "{file:second.fa}"],
     "stdout_file": "reports/standard-small-sam-m.out"},
]

# Mapping roles: a read whose first half is reference A exactly and reference B with 20 of 300
# letters changed, and whose second half is reference C. On the read, A (score 1500) is primary;
# B (1320) and a short reverse hit inside A are secondary to it (tp:A:S, quality 0, SAM flag
# 256); A's quality is round(60 (1 - 1320 / 1500)) = 7; C covers other read letters: primary
# with no rival (60), SAM flags it supplementary (2048) beside the representative A.
def _roles_files():
    import random
    rng = random.Random(11)
    s = "".join(rng.choice("ACGT") for _ in range(900))
    b = list(s[:300])
    for i in range(10, 300, 15):
        b[i] = {"A": "C", "C": "G", "G": "T", "T": "A"}[b[i]]
    return {"refs.fa": ">A\n" + s[:300] + "\n>B\n" + "".join(b) + "\n>C\n" + s[300:900] + "\n",
            "read.fa": ">read\n" + s[:300] + s[400:700] + "\n"}


ROLES = _roles_files()
CASES += [
    {"name": "PAF mapping roles and qualities", "files": ROLES,
     "args": ["--quiet", "--format", "paf", "{file:refs.fa}", "{file:read.fa}"],
     "stdout_file": "reports/standard-roles-paf.out"},
    {"name": "SAM flags of the same placements", "files": ROLES,
     "args": ["--quiet", "--format", "sam", "{file:refs.fa}", "{file:read.fa}"],
     "stdout_file": "reports/standard-roles-sam.out"},
]
