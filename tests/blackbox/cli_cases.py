"""Command line: every error line with the usage text that follows it, the usage text with the
values of earlier options in its placeholders, -h, -v, the -C / -G warnings and the report-file
safety checks. The seed-pattern line of the usage depends on the seed parser, so it is compared
exactly only in the cases that set -p; elsewhere any pattern list is accepted on that line."""
import os
import re

DEFAULT_SEEDS = "###-#@-##@##,###--#-#--#-###"
BLANK = " " * 79 + "\n"


def usage(xdrop=25, evalue="10", entropy="2.80", max_ungapped=1000000, selected=0, tandem=16,
          seeds=DEFAULT_SEEDS, criterion=2, trim="0.001", alpha=5, indels=8, mutations=25,
          wmin=64, wmax=65536, wcoef="16"):
    return (
        "* Usage :\n"
        "  vesk [options] { file.mfas | file1.mfas file2.mfas }\n"
        "      -h       display this Help screen\n"
        "      -d <int>    0 : Display alignment positions (kept for compatibility)\n"
        "                  1 : Display alignment positions + alignments + stats (default)\n"
        "                  2 : Display blast-like tabular output\n"
        "                  3 : Display light tabular output (better for post-processing)\n"
        "                  4 : Display BED file output\n"
        "                  5 : Display PSL file output\n"
        "      -r <int>    0 : process forward (query) strand\n"
        "                  1 : process Reverse complement strand\n"
        "                  2 : process both forward and Reverse complement strands (default)\n"
        "      -o <str> Output file\n"
        "      -l       mask Lowercase regions (seed algorithm only)\n"
        "      -s <int> Sort according to\n"
        "                  0 : alignment scores\n"
        "                  1 : entropy\n"
        "                  2 : mutual information (experimental)\n"
        "                  3 : both entropy and score\n"
        "                  4 : positions on the 1st file\n"
        "                  5 : positions on the 2nd file\n"
        "                  6 : alignment % id\n"
        "                  7 : 1st file sequence % id\n"
        "                  8 : 2nd file sequence % id\n"
        "                  10-18 : (0-8) + sort by \"first fasta-chunk order\"\n"
        "                  20-28 : (0-8) + sort by \"second fasta-chunk order\"\n"
        "                  30-38 : (0-8) + sort by \"both first/second chunks order\"\n"
        "                  40-48 : equivalent to (10-18) where \"best score for fst fasta-chunk\" replaces \"...\"\n"
        "                  50-58 : equivalent to (20-28) where \"best score for snd fasta-chunk\" replaces \"...\"\n"
        "                  60-68 : equivalent to (70-78), where \"sort by best score of fst fasta-chunk\" replaces \"...\"\n"
        "                  70-78 : BLAST-like behavior : \"keep fst fasta-chunk order\", then trigger all hits for all good snd fasta-chunk\n"
        "                  80-88 : equivalent to (30-38) where \"best score for fst/snd fasta-chunk\"\" replaces \"...\"\n"
        "      -v       display the current Version\n"
        + BLANK +
        "      -M <int> select a scoring Matrix (default 3):\n"
        "               [Match,Transversion,Transition],(Gopen,Gext)\n"
        "                0 : [  1, -3, -2],( -8, -2)   1 : [  2, -3, -2],(-12, -4)\n"
        "                2 : [  3, -3, -2],(-16, -4)   3 : [  5, -4, -3],(-16, -4)\n"
        "                4 : [  5, -4, -2],(-16, -4)\n"
        "      -C <int>[,<int>[,<int>[,<int>]]]\n"
        "               reset match/mismatch/transistion/other Costs (penalties)\n"
        "               you can also give the 16 values of matrix (ACGT order)\n"
        "      -G <int>,<int> reset Gap opening/extension penalties\n"
        "      -L <real>,<real> reset Lambda and K parameters of Gumbel law\n"
        f"      -X <int>  Xdrop threshold score (default {xdrop})\n"
        f"      -E <int>  E-value threshold (default {evalue})\n"
        "      -e <real> low complexity filter :\n"
        "                minimal allowed Entropy of trinucleotide distribution\n"
        f"                ranging between 0 (no filter) and 6 (default {entropy})\n"
        + BLANK +
        f"      -O <int> memory limit of the number of ungapped alignments (default {max_ungapped})\n"
        f"      -S <int> Select sequence from the first multi-fasta file (default {selected})\n"
        "                 * use 0 to select the full first multi-fasta file\n"
        "      -T <int> forbid aligning too close regions (e.g. Tandem repeats)\n"
        f"               valid for single sequence comparison only (default {tandem} bp)\n"
        + BLANK +
        "      -p <str> seed Pattern(s)\n"
        "                 * use '#' for match\n"
        "                 * use '@' for match or transition\n"
        "                 * use '-' or '_' for joker\n"
        "                 * use ',' for seed separator (max: 32 seeds)\n"
        "                 - example with one seed :\n"
        "                    vesk file.fas -p  \"#@#--##--#-##@#\"\n"
        "                 - example with two complementary seeds :\n"
        "                    vesk file.fas -p \"##-#-#@#-##@-##,##@#--@--##-#--###\"\n"
        f"                 (default  \"{seeds}\")\n"
        f"      -c <int> seed hit Criterion : 1 or 2 seeds to consider a hit (default {criterion})\n"
        + BLANK +
        "      -t <real> Trim out over-represented seeds codes\n"
        f"                ranging between 0.0 (no trim) and +inf (default {trim})\n"
        f"      -a <int> statistical tolerance Alpha (%) (default {alpha}%)\n"
        f"      -i <int> Indel rate (%)                  (default {indels}%)\n"
        f"      -m <int> Mutation rate (%)               (default {mutations}%)\n"
        + BLANK +
        "      -W <int>,<int> Window <min,max> range for post-processing and grouping\n"
        f"                     alignments (default <{wmin},{wmax}>)\n"
        "      -w <real> Window size coefficient for post-processing and grouping\n"
        f"                alignments (default {wcoef})\n"
        "                NOTE : -w 0 disables post-processing\n"
        + EXTENSIONS)


# The block of long-only extensions that follows the usage text.
EXTENSIONS = (
    "    extensions (long options only, also as --name=value) :\n"
    "      --threads <int> number of threads (default: usable CPUs ; -t is seed trimming)\n"
    "      --quiet  no progress dots nor summaries (warnings and errors are still shown)\n"
    "      --progress  labelled progress line : chunk, letters, time left (replaces the dots)\n"
    "      --format <str> standard report format : blast6 [FIELDS], paf, maf, psl, bed or sam (replaces -d)\n"
    "      --search-space <real> fixed search space (product of lengths) of the E-values\n"
    "      --list-chunks  list the chunks of each file with their sizes, then stop\n"
    "      --max-occurrences <int> occurrences followed per seed key (default: limited only on repeats)\n"
    "      --min-length <int> filter: keep alignments of at least this many columns\n"
    "      --min-identity <real> filter: keep alignments of at least this percent identity\n"
    "      --max-evalue <real> filter: keep alignments of at most this E-value (search unchanged)\n"
    "      --best <int> filter: best non-overlapping alignments per second-file record\n"
    "      --one-to-one  filter: every letter of either file in at most one alignment\n"
    "      --summary <file> write the genome comparison summary of the one-to-one set\n"
    "      --sam-cigar-m  SAM CIGARs with M for letter pairs in place of = and X\n"
    "      --preset <str> named set of options (changes what is found); later options override it\n"
    "      --list-presets  list the presets with their options, then stop\n"
    "      --compress  gzip the report, also on standard output (-o names ending in .gz always)\n")


SEED_LINE = re.compile(r'^                 \(default  ".*"\)$', re.M)


def expect_stderr(expected, exact_seeds=False):
    def check(status, out, err, folder):
        got, want = err, expected
        if not exact_seeds:
            got, want = SEED_LINE.sub("<seeds>", got), SEED_LINE.sub("<seeds>", want)
        if got == want:
            return None
        g, w = got.splitlines(True), want.splitlines(True)
        n = next((i for i in range(min(len(g), len(w))) if g[i] != w[i]), min(len(g), len(w)))
        return f"stderr differs at line {n + 1}: expected {w[n:n + 1]!r}, got {g[n:n + 1]!r}"
    return check


def error_case(name, args, line, status=1, files=None, **usage_values):
    return {"name": name, "args": args, "files": files or {"a.fa": ">a\nACGT\n"}, "status": status,
            "stdout": "", "check": expect_stderr("* Error : \" " + line + " \"\n" + usage(**usage_values))}


INT_RANGE = ' is followed by an integer outside the range'
INT_SYNTAX = ' is not followed by an integer or by an integer outside the range'

CASES = [
    error_case("no argument", [], "No file found ... give at least one file ..."),
    error_case("only options", ["-d", "2", "-l"], "No file found ... give at least one file ..."),
    error_case("unknown option", ["-z"], '"-z" is not a valid argument'),
    # A lone minus names standard input, empty here: the reader's empty-file error.
    {"name": "lone minus", "args": ["-"], "status": 1, "stdout": "",
     "stderr": '* Error : empty file "-"\n'},
    error_case("standard input twice", ["-", "-"], 'Standard input "-" can be given as one file only'),
    error_case("case matters", ["--xdrop", "3"], '"--xdrop" is not a valid argument'),
    error_case("missing value", ["{file:a.fa}", "-X"], '"-X" found without argument'),
    error_case("missing output name", ["-o"], '"-o" found without filename'),
    error_case("missing pattern", ["--pattern"], '"--pattern" found without motif'),
    error_case("missing file", ["nothere.fa"], 'Can\'t open file "nothere.fa"'),
    error_case("missing file before a bad option", ["nothere.fa", "-z"], 'Can\'t open file "nothere.fa"'),
    error_case("third file even when absent", ["{file:a.fa}", "{file:a.fa}", "nothere.fa"],
               'Too many files : "nothere.fa" is the third one ...'),
    error_case("output cannot be created", ["-o", "no/such/dir/out"],
               'Can\'t create output file "no/such/dir/out"'),
    error_case("values set before the error appear in the usage", ["-X", "40", "-w", "0.5", "-z"],
               '"-z" is not a valid argument', xdrop=40, wcoef="0.5"),
    error_case("pattern without seed symbol", ["-p", "--_-,-"],
               'pattern "--_-,-"  doesn\'t have any "#,1" / "@,T,X,x" symbol'),
    error_case("33 patterns", ["-p", ",".join(["##"] * 33)], 'pattern "-p" has too many seeds'),
    error_case("five costs", ["-C", "1,2,3,4,5"], ' -"-C" has an incorrect number of arguments'),
    error_case("seventeen costs", ["--Costs", ",".join(["1"] * 17)],
               ' -"--Costs" has too many arguments'),
    error_case("empty cost", ["-C", "1,,2"], '"-C" is not followed by a list of integers'),
    error_case("gap pair out of range", ["-G", "100001,1"], '"-G" is followed by integers  outside the range'),
    error_case("single gap value", ["-G", "3"], '"-G" is not followed by an <int>,<int>'),
    error_case("lambda out of range", ["-L", "0,0.1"], '"-L" is followed by integers outside the range'),
    error_case("lambda not a pair", ["-L", "abc"], '"-L" is not followed by an <real>,<real>'),
    error_case("negative window", ["-W", "-1,5"], '"-W" is followed by integers  outside the range'),
    error_case("window beyond int", ["-W", "1,2147483648"], '"-W" is followed by integers  outside the range'),
    error_case("no number reads as 0 for -E", ["-E", "abc"], '"-E" is followed by a double outside the range'),
    error_case("nan is no number", ["-E", "nan"], '"-E" is followed by a double outside the range'),
    error_case("real overflow", ["-e", "1e999"], '"-e" is not followed by a double'),
    error_case("real underflow", ["-t", "1e-999"], '"-t" is not followed by a double'),
    error_case("entropy above 6", ["-e", "6.01"], '"-e" is followed by a double outside the range'),
    error_case("not an integer", ["-d", "abc"], '"-d"' + INT_SYNTAX),
    error_case("integer beyond int", ["-T", "2147483648"], '"-T"' + INT_SYNTAX),
    error_case("sort units digit 9", ["-s", "19"], '"-s" is followed by integers outside the range'),
    error_case("sort 89", ["--sort", "89"], '"--sort" is followed by integers outside the range'),
    error_case("too long file name", ["a" * 20000],
               'File name too long : "' + "a" * 64 + '..." has 20000 bytes, at most 16383 are accepted'),
    error_case("output is the input, output first", ["-o", "{file:a.fa}", "{file:a.fa}"],
               'Output file "a.fa" is also an input file'),
    # Extensions: the option as typed (without "=value") stands in the error line.
    error_case("extension without its value", ["--threads"], '"--threads" found without argument'),
    error_case("extension value after =", ["--threads=0"], '"--threads"' + INT_RANGE),
    error_case("extension value not a number", ["--threads", "4x"], '"--threads"' + INT_SYNTAX),
    error_case("flag extension given a value", ["--quiet=1"], '"--quiet" does not take a value'),
    error_case("unknown format", ["--format=gff"],
               '"--format" is not followed by a format name (blast6, blast6 FIELDS, paf, maf, psl, bed or sam)'),
    error_case("unknown blast6 field", ["--format", "blast6 std qcov"],
               '"--format" is followed by an unknown blast6 field "qcov"'),
    error_case("blast6 with a blank and no field", ["--format=blast6 "],
               '"--format" is followed by no blast6 field'),
    error_case("identity above 100", ["--min-identity", "101"],
               '"--min-identity" is followed by a double outside the range'),
    error_case("best 0", ["--best=0"], '"--best" is followed by an integer outside the range'),
    error_case("negative length", ["--min-length", "-1"],
               '"--min-length" is followed by an integer outside the range'),
    error_case("E-value not a number", ["--max-evalue", "1e-5x"], '"--max-evalue" is not followed by a double'),
    error_case("summary without a file", ["--summary"], '"--summary" found without argument'),
    {"name": "summary file is an input", "args": ["--summary", "{file:a.fa}", "{file:a.fa}"],
     "files": {"a.fa": ">a\n" + "ACGTTGCAAGGCTTAACCGTAGCTAGCTTAGGCAT" * 12 + "\n"}, "status": 1, "stdout": "",
     "stderr": '* Error : "summary file "a.fa" is also an input file" \n'},
    {"name": "summary in a missing folder, refused before the search",
     "args": ["--summary", "nofolder/s.tsv", "{file:a.fa}"],
     "files": {"a.fa": ">a\n" + "ACGTTGCAAGGCTTAACCGTAGCTAGCTTAGGCAT" * 12 + "\n"}, "status": 1, "stdout": "",
     "stderr": '* Error : "cannot create the summary "nofolder/s.tsv": No such file or directory" \n'},
    error_case("search space not positive", ["--search-space", "0"],
               '"--search-space" is followed by a double outside the range'),
    error_case("long names of the one-letter options take no =", ["--Xdrop=3"], '"--Xdrop=3" is not a valid argument'),
    error_case("extension names are exact", ["--thread", "2"], '"--thread" is not a valid argument'),
] + [
    error_case(f"{opt} {val} out of range", [opt, val], f'"{opt}"' + INT_RANGE)
    for opt, val in [("-d", "6"), ("-r", "3"), ("-M", "5"), ("-X", "101"), ("-m", "100"),
                     ("-i", "101"), ("-a", "0"), ("-c", "3"), ("-O", "0"), ("-T", "-1"),
                     ("-S", "-1"), ("-s", "90")]
]


def input_intact(status, out, err, folder):
    with open(os.path.join(folder, "a.fa"), "rb") as f:
        content = f.read()
    return None if content == b">a\nACGT\n" else f"input was changed: {content!r}"


CASES += [
    {"name": "output is the input, input first", "args": ["a.fa", "-o", "a.fa"],
     "files": {"a.fa": ">a\nACGT\n"}, "status": 1, "stderr_has": ['Output file "a.fa" is also an input file'],
     "check": input_intact},
    {"name": "output is the input through another name", "args": ["./a.fa", "-o", "a.fa"],
     "files": {"a.fa": ">a\nACGT\n"}, "status": 1, "stderr_has": ['Output file "a.fa" is also an input file'],
     "check": input_intact},
    {"name": "help", "args": ["-h"], "status": 0, "stdout": "", "check": expect_stderr(usage())},
    {"name": "help shows the seeds given before it", "args": ["-p", DEFAULT_SEEDS, "--help"], "status": 0,
     "check": expect_stderr(usage(), exact_seeds=True)},
    {"name": "help after options shows their values",
     "args": ["-X", "40", "-E", "0.5", "-e", "1.5", "-O", "7", "-S", "3", "-T", "9", "-c", "1", "-t", "2",
              "-a", "7", "-i", "9", "-m", "30", "-W", "10,20", "-w", "2.5", "-h", "-X", "50"],
     "status": 0, "check": expect_stderr(usage(xdrop=40, evalue="0.5", entropy="1.50", max_ungapped=7,
                                                 selected=3, tandem=9, criterion=1, trim="2", alpha=7,
                                                 indels=9, mutations=30, wmin=10, wmax=20, wcoef="2.5"))},
    {"name": "help before options shows the defaults", "args": ["-h", "-X", "40"], "status": 0,
     "check": expect_stderr(usage())},
    {"name": "version", "args": ["--version", "-z"], "status": 0, "stdout": "", "stderr": "version 1.15\n"},
    {"name": "negative match warns", "args": ["-C", "-2", "-v"],
     "check": lambda s, o, e, f: None if e.startswith(
         '* Warning : "match costs are converted into positive value" \n') else f"stderr: {e!r}"},
    {"name": "positive gap warns", "args": ["-G", "5,-2", "-v"],
     "check": lambda s, o, e, f: None if e.startswith(
         '* Warning : "gaps costs are converted into negative values" \n') else f"stderr: {e!r}"},
]
