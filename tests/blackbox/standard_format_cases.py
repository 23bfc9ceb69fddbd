"""Standard report formats (--format) on a small pair, byte for byte: a forward alignment with a
lowercase stretch and a two-letter deletion on a first-file chunk whose header starts with blanks,
and a reverse alignment on a second chunk. Names are cut at the first blank of the header."""

FIRST = '>  a1 first chunk\nTGGGCGAACTTGGTCACCCCGAAGTATCTGATGAGATGATCACCGAGAGCCGGGGCGAGG\naagatgtacggatactttccgcacagggacTAGGTTAACCGCGATTTCTTATCCTGCGAT\nAGCCGGCCGTGTAAACCTTTCTTAGGCATGGCAGAAAATGCAATCATATAACGGGGTTAG\nAAGGGAGCCTGTAGCATGCT\n>b2\nGCCCGATTTCCCGTGTACCCCTGTCGCTGCGAAGTATATCCAGAGGTGCCGGTGCTAGCC\nCGTTGAGTCGAAAGTTTGGTCTCCCGCCTATCGCTTACCTTCTTTGCGTCCTATATTACT\nAGTCCCGCAAGTAAGGGTGAAGAAGGGTCA\n'
SECOND = '>s1 the second file\nAGGTTGTGCAAGCTAAATATCCTAGAAACTCGGGGATATAGAAGTATCTGATGAGATGAT\nCACCGAGAGCCGGGGCGAGGCAGATGTACGGATACTTTCCGCACAGGGACTAGGTTAACC\nGCGATTTCTTATCCTGCGATCCGGCCGTGTAAACCTTTCTTAGGCATGTAGGTATATGAC\nAGACCGTAATATTTGCTCTTGCGGGACTAGTAATATAGGACGCAAAGAAGGTAAGCGATA\nGGCGGGAGACCAAACTTTCGACTCAACGGGCTAGCACCGGCACCTCTGGATATACTTCGC\nAGCGACAGGGGTACACGGCGCGTGCACTCTTGTACACAGAGGT\n'
OTHER = '>x1 unrelated\nGGATCACAGTCTACACTGCTCACTCCAACCCCGGCCCCTGAGTCCGAGGAGAGGGTGCTTCAGAGTATGTATACCACTGGGTAGGATACGGCGGAGGGCACGTCAATACGGTTCAATGCC\n'

FILES = {"first.fa": FIRST, "second.fa": SECOND, "other.fa": OTHER}

EXPECTED = {
    'blast6': (
        'a1\ts1\t90.260\t154\t13\t1\t7\t160\t27\t178\t9.29e-45\t163\n'
        'b2\ts1\t100.000\t121\t0\t0\t11\t131\t318\t198\t4.61e-43\t157\n'
    ),
    'paf': (
        's1\t343\t26\t178\t+\ta1\t200\t6\t160\t139\t154\t255\tNM:i:15\tAS:i:627\tZE:f:9.29e-45\tZB:f:163.1\tcg:Z:114M2D38M\n'
        's1\t343\t197\t318\t-\tb2\t150\t10\t131\t121\t121\t255\tNM:i:0\tAS:i:605\tZE:f:4.61e-43\tZB:f:157.5\tcg:Z:121M\n'
    ),
    'maf': (
        '##maf version=1 scoring=vesk\n'
        'a score=627 E=9.3e-45\n'
        's a1  6 154 + 200 AACTTGGTCACCCCGAAGTATCTGATGAGATGATCACCGAGAGCCGGGGCGAGGaagatgtacggatactttccgcacagggacTAGGTTAACCGCGATTTCTTATCCTGCGATAGCCGGCCGTGTAAACCTTTCTTAGGCATGGCAGAAAATG\n'
        's s1 26 152 + 343 AACTCGGGGATATAGAAGTATCTGATGAGATGATCACCGAGAGCCGGGGCGAGGCAGATGTACGGATACTTTCCGCACAGGGACTAGGTTAACCGCGATTTCTTATCCTGCGAT--CCGGCCGTGTAAACCTTTCTTAGGCATGTAGGTATATG\n'
        '\n'
        'a score=605 E=4.6e-43\n'
        's b2 10 121 + 150 CCGTGTACCCCTGTCGCTGCGAAGTATATCCAGAGGTGCCGGTGCTAGCCCGTTGAGTCGAAAGTTTGGTCTCCCGCCTATCGCTTACCTTCTTTGCGTCCTATATTACTAGTCCCGCAAG\n'
        's s1 25 121 - 343 CCGTGTACCCCTGTCGCTGCGAAGTATATCCAGAGGTGCCGGTGCTAGCCCGTTGAGTCGAAAGTTTGGTCTCCCGCCTATCGCTTACCTTCTTTGCGTCCTATATTACTAGTCCCGCAAG\n'
        '\n'
    ),
    'psl': (
        '139\t13\t30\t0\t1\t2\t0\t0\t+\ta1\t200\t6\t160\ts1\t343\t26\t178\t2\t114,38,\t6,122,\t26,140,\n'
        '121\t0\t0\t0\t0\t0\t0\t0\t-\tb2\t150\t10\t131\ts1\t343\t197\t318\t1\t121,\t19,\t197,\n'
    ),
    'bed': (
        'a1\t6\t160\ts1:26-178\t163\t+\t163.1\t9.29e-45\t90.260\n'
        'b2\t10\t131\ts1:197-318\t157\t-\t157.5\t4.61e-43\t100.000\n'
    ),
}

EMPTY = {"blast6": "", "paf": "", "maf": "##maf version=1 scoring=vesk\n", "psl": "", "bed": ""}

CASES = []
for name, text in EXPECTED.items():
    CASES.append({"name": f"format {name}", "files": FILES,
                  "args": ["--format", name, "{file:first.fa}", "{file:second.fa}"], "stdout": text})
    # --format replaces -d wherever it stands; -O still limits the records written.
    first_record = text.split("\n\n")[0] + "\n\n" if name == "maf" else text.split("\n")[0] + "\n"
    CASES.append({"name": f"format={name} after -d 1, -O 1", "files": FILES,
                  "args": ["-d", "1", f"--format={name}", "-O", "1", "{file:first.fa}",
                           "{file:second.fa}"], "stdout": first_record})
    CASES.append({"name": f"format {name} without alignments", "files": FILES,
                  "args": ["--format", name, "{file:first.fa}", "{file:other.fa}"],
                  "stdout": EMPTY[name]})
