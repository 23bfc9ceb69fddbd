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
FORMATS = ["blast6", "paf", "maf", "psl", "bed"]

# An empty report: MAF keeps its header line, the others have none.
EMPTY = {"blast6": "", "paf": "", "maf": "##maf version=1 scoring=vesk\n", "psl": "", "bed": ""}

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
