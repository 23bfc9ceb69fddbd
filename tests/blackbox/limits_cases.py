# Every option at both ends of its accepted range (and just past it where the end is a bound of
# this program) on small inputs: the run ends normally or with a clear error and status 1, and
# never with a sanitizer report, a crash or an overflow. Run under the asan build by CTest.
import gzip
import os

from table_support import RandomDna

dna = RandomDna(11)
rng = dna.rng
seq, mutate = dna.seq, dna.mutate


A = seq(3000)
FILES = {
    "a.fa": f">a\n{A}\n",
    "b.fa": f">b\n{mutate(A, 17)}\n>c\n{A[::-1]}\n>d\n{mutate(A[1000:2500], 9)}\n",
    # Four chunks with shared pieces, so that several workers and both strands find records.
    "multi.fa": "".join(f">m{i}\n{mutate(A[i * 500:i * 500 + 1500], 13 + i)}\n" for i in range(4)),
    # Tandem copies for the self comparison and its -T distance.
    "tandem.fa": ">t\n" + "".join(mutate(A[:400], 11) for _ in range(5)) + "\n",
}
LONG = seq(30000)
IDENTICAL = {"x.fa": f">x\n{LONG}\n", "y.fa": f">y\n{LONG}\n"}

LONG_CHUNK = {"long.fa": ">long\n" + seq(10000) * 1700 + "\n"}

SANITIZER_MARKS = ("runtime error", "Sanitizer", "Segmentation", "Aborted")
HEAVY_SEED = "#" * 13  # 26 bits: the 28-bit tables (3 GiB a strand) are too heavy for a test run
SEEDS_32 = ",".join(["##@#-##-#"] * 32)


def clean(status, out, err, folder):
    for mark in SANITIZER_MARKS:
        if mark in err:
            return f"stderr reports {mark!r}: {err[-2000:]!r}"
    if status == 0 and "* Error" in err:
        return "error message with status 0"
    return None


def case(name, args, status=0, files=FILES, stderr_has=(), report=True):
    def check(st, out, err, folder):
        problem = clean(st, out, err, folder)
        if problem:
            return problem
        if st == 0 and report and not out:
            return "empty report"
        return None
    return dict(name=name, args=args, files=files, status=status, stderr_has=list(stderr_has),
                check=check, timeout=300)


TWO = ["{file:a.fa}", "{file:b.fa}"]
SHORT_FILES = {"s.fa": f">s\n{A[:1500]}\n", "t.fa": f">t\n{mutate(A[:1500], 17)}\n"}
SHORT = ["{file:s.fa}", "{file:t.fa}"]


def skewed(base, n):
    return "".join(base if rng.random() < 0.9 else rng.choice("ACGT") for _ in range(n))


BIASED_FILES = {"ra.fa": f">ra\n{skewed('A', 2000)}\n", "rc.fa": f">rc\n{skewed('C', 2000)}\n"}
BIASED = ["{file:ra.fa}", "{file:rc.fa}"]


def matrix16(diagonal, other):
    return ",".join(str(diagonal if r == c else other) for r in range(4) for c in range(4))


CHEAP_START = '* Error : "the gap costs ('
COMPOSITION_WARNING = '* Warning : "substitution matrix was modified due to sequences composition bias" \n'


def cheap(gaps, advised):
    return [f"the gap costs (-G {gaps}) are too cheap for the scores", f"for example -G {advised}"]


BIG = seq(70000)
BIG_FILES = {"big1.fa": f">big1\n{BIG}\n", "big2.fa": f">big2\n{mutate(BIG, 9)}\n",
             "big1.fa.gz": gzip.compress(f">big1\n{BIG[:20000]}\n".encode(), mtime=0),
             "old.txt": "previous report\n"}


def refused(name, args, gaps, advised, files=("big1.fa", "big2.fa")):
    message = (f'* Error : "the gap costs (-G {gaps}) are too cheap for the scores : unrelated sequences '
               "would align with scores growing with their length, and on inputs of more than 4000000000 "
               f'letter pairs the search would not end : please use costlier gaps, for example -G {advised}" \n')

    def check(st, out, err, folder):
        # The refusal comes once lambda is known, after the composition correction's warning.
        if err not in (message, COMPOSITION_WARNING + message):
            return f"stderr: {err!r}"
        with open(os.path.join(folder, "old.txt")) as f:
            if f.read() != "previous report\n":
                return "the -o file was emptied"
        return None
    return dict(name=name, args=args + [f"{{file:{n}}}" for n in files] + ["-o", "{file:old.txt}"],
                files=BIG_FILES, status=1, check=check, timeout=300)


def accepted(name, args):
    def check(st, out, err, folder):
        if "too cheap" in err:
            return f"scoring refused or warned about: {err!r}"
        return None if out else "empty report"
    return dict(name=name, args=args + ["{file:big1.fa}", "{file:big2.fa}"], files=BIG_FILES, check=check,
                timeout=300)


K_TOO_WIDE = '* Error : "compute K is not possible, because the scores given (-C parameter) are too large" \n'
RANGE = "is followed by an integer outside the range"
RHO = "the hit criterion distance rho would exceed 1000000 positions"
PASSES = "would need more than 1000 passes"

CASES = [
    case("-m 0", ["-m", "0"] + TWO),
    case("-m 99 refused through rho", ["-m", "99"] + TWO, status=1, stderr_has=[RHO]),
    # The largest rho and delta the bound lets through: 827239 and 2343.
    case("-m 73 -a 1 -i 100", ["-m", "73", "-a", "1", "-i", "100"] + TWO),
    case("-m 74 -a 1 refused", ["-m", "74", "-a", "1"] + TWO, status=1, stderr_has=[RHO]),
    case("-m 99 -a 99 -i 100 refused", ["-m", "99", "-a", "99", "-i", "100"] + TWO, status=1,
         stderr_has=[RHO]),
    case("-a 1 -i 0", ["-a", "1", "-i", "0"] + TWO),
    case("-a 99 -i 100", ["-a", "99", "-i", "100"] + TWO),
    case("-w 0", ["-w", "0"] + TWO),
    case("-w 1e16", ["-w", "1e16"] + TWO),
    case("-w 1e16 -W 0,2147483647", ["-w", "1e16", "-W", "0,2147483647"] + TWO),
    # Window growth of one position per pass would mean a million passes or more.
    case("-w 1.0000001 -W 0,1000000 refused", ["-w", "1.0000001", "-W", "0,1000000"] + TWO, status=1,
         stderr_has=[PASSES]),
    case("-w 1.0000001 -W 0,2147483647 refused", ["-w", "1.0000001", "-W", "0,2147483647"] + TWO,
         status=1, stderr_has=[PASSES]),
    case("-w 1.0000001 -W 1,1000: 1000 passes", ["-w", "1.0000001", "-W", "1,1000"] + TWO),
    case("-w 1.0000001 -W 1,1001: 1001 passes refused", ["-w", "1.0000001", "-W", "1,1001"] + TWO,
         status=1, stderr_has=[PASSES]),
    case("-w 1.001 refused", ["-w", "1.001"] + TWO, status=1, stderr_has=[PASSES]),
    case("-w 1.01 (about 700 passes)", ["-w", "1.01"] + TWO),
    case("-w 1.0000001 with an empty window range", ["-w", "1.0000001", "-W", "10,5"] + TWO),
    case("-W 0,0", ["-W", "0,0"] + TWO),
    case("-W 2147483647,2147483647", ["-W", "2147483647,2147483647"] + TWO),
    case("-W 2147483647,0", ["-W", "2147483647,0"] + TWO),
    # With -L the score width never reaches the K computation; short chunks keep the largest
    # alignment score inside int.
    case("-C largest costs", ["-C", "1000000,-1000000,-1000000,-1000000", "-L", "0.2,0.1"] + SHORT,
         files=SHORT_FILES),
    case("-C smallest costs", ["-C", "-1000000,1000000", "-L", "0.2,0.1"] + SHORT, files=SHORT_FILES,
         stderr_has=["match costs are converted", "mismatch costs"]),
    case("-C 16 values at the bounds", ["-C", matrix16(1000000, -1000000), "-L", "0.2,0.1"] + SHORT,
         files=SHORT_FILES),
    case("-C 1000001 refused", ["-C", "1000001"] + TWO, status=1, stderr_has=[RANGE]),
    case("-C INT_MIN refused", ["-C", "-2147483648"] + TWO, status=1, stderr_has=[RANGE]),
    case("-C INT_MAX in a 16-value matrix refused",
         ["-C", ",".join(["2147483647"] * 16)] + TWO, status=1, stderr_has=[RANGE]),
    # The K computation takes score widths up to 209714 and refuses 209715 with its own error.
    case("-C 16 values 209714 apart", ["-C", matrix16(104857, -104857)] + TWO,
         stderr_has=["  K      = "]),
    case("-C 16 values 209715 apart refused", ["-C", matrix16(104858, -104857)] + TWO, status=1,
         stderr_has=[K_TOO_WIDE]),
    # On an AT-rich against a GC-rich file the composition correction raises the G/G and C/C
    # match score to about 1.4 times -C: 1000000 x 2000 fits an int, the corrected score times
    # 2000 does not.
    case("-C 1000000 refused once the matrix is corrected", ["-C", "1000000", "-L", "0.2,0.1"] + BIASED,
         files=BIASED_FILES, status=1, stderr_has=["alignment scores could exceed the integer range"]),
    case("-C 20000 on the biased pair", ["-C", "20000", "-L", "0.2,0.1"] + BIASED, files=BIASED_FILES,
         stderr_has=["substitution matrix was modified"], report=False),
    # 70000 x 30000 still fits an int; 100000 x 30000 does not.
    case("-C 70000 on 30 kbp identical", ["-C", "70000", "-L", "0.2,0.1", "{file:x.fa}", "{file:y.fa}"],
         files=IDENTICAL),
    case("-C 100000 on 30 kbp identical refused",
         ["-C", "100000", "-L", "0.2,0.1", "{file:x.fa}", "{file:y.fa}"], files=IDENTICAL, status=1,
         stderr_has=["alignment scores could exceed the integer range"]),
    case("-O 1", ["-O", "1"] + TWO, stderr_has=["-O limit reached"]),
    case("-O 2147483647", ["-O", "2147483647"] + TWO),
    case("-G -100000,-100000", ["-G", "-100000,-100000"] + TWO),
    case("-G 100000,100000", ["-G", "100000,100000"] + TWO, stderr_has=["gaps costs are converted"]),
    case("-G 0,0", ["-G", "0,0"] + TWO),
    # Free gap extensions: the regrouping range is bounded by the join distance.
    case("-G -16,0", ["-G", "-16,0"] + TWO),
    case("-G -16,0 self", ["-G", "-16,0", "{file:tandem.fa}"]),
    # Scores raised without raising the gaps: unrelated sequences align with scores growing with
    # their length. Small inputs run with a warning; inputs of more than 4e9 letter pairs (or of
    # unknown size) are refused before anything is read and before -o empties its file.
    case("-C 20", ["-C", "20"] + TWO, stderr_has=cheap("-16,-4", "-49,-13")),
    case("-C 100", ["-C", "100"] + TWO, stderr_has=cheap("-16,-4", "-233,-59")),
    refused("-C 20 on 70 kbp refused", ["-C", "20"], "-16,-4", "-49,-13"),
    refused("-C 100 on 70 kbp refused", ["-C", "100"], "-16,-4", "-233,-59"),
    refused("-G 0,0 on 70 kbp refused", ["-G", "0,0"], "0,0", "-10,-10"),
    refused("-G -16,0 on 70 kbp refused", ["-G", "-16,0"], "-16,0", "-20,-2"),
    refused("-C 20 on 70 kbp gzip refused", ["-C", "20"], "-16,-4", "-49,-13", files=("big1.fa.gz", "big2.fa")),
    dict(case("-C 20 on a pipe refused", ["-C", "20", "-", "{file:a.fa}"], status=1, stderr_has=[CHEAP_START]),
         stdin=FILES["b.fa"]),
    accepted("-C 20 with the advised gaps", ["-C", "20", "-G", "-49,-13"]),
    accepted("-C 100 with the advised gaps", ["-C", "100", "-G", "-233,-59"]),
    *[accepted(f"-M {m}", ["-M", str(m)]) for m in range(5)],
    accepted("defaults", []),
    accepted("-m 32 -G -18,-4", ["-m", "32", "-G", "-18,-4"]),
    case("-X 0", ["-X", "0"] + TWO),
    case("-X 100", ["-X", "100"] + TWO),
    case("-E 1e-100", ["-E", "1e-100"] + TWO, report=False),
    case("-E 1e10", ["-E", "1e10"] + TWO),
    case("-e 0", ["-e", "0"] + TWO),
    case("-e 6", ["-e", "6"] + TWO, report=False),
    case("-t 0", ["-t", "0"] + TWO),
    case("-t 1e100", ["-t", "1e100"] + TWO),
    case("-T 0", ["-T", "0", "{file:tandem.fa}"]),
    case("-T 2147483647", ["-T", "2147483647", "{file:tandem.fa}"], report=False),
    case("-S 0 on many chunks", ["-S", "0", "{file:multi.fa}", "{file:b.fa}"]),
    case("-S last chunk", ["-S", "4", "{file:multi.fa}", "{file:b.fa}"]),
    case("-S 2147483647 refused", ["-S", "2147483647", "{file:multi.fa}", "{file:b.fa}"], status=1,
         stderr_has=["selected fasta chunk does not exist"]),
    case("-L smallest", ["-L", "1e-9,1e-9"] + TWO),
    case("-L largest", ["-L", "1e9,1e9"] + TWO),
    case("-L smallest lambda largest K", ["-L", "1e-9,1e9"] + TWO, report=False),
    case("-L largest lambda smallest K", ["-L", "1e9,1e-9"] + TWO),
    case("-c 1", ["-c", "1"] + TWO),
    case("-p heavy seed one strand", ["-p", HEAVY_SEED, "-r", "0"] + TWO),
    # Heavy seeds index small chunks through maps sized to the chunk; over a long chunk even those
    # would pass the memory bound, which refuses the run before it reads the second file.
    case("-p 32 heavy seeds on four chunks", ["-p", ",".join([HEAVY_SEED] * 32), "{file:multi.fa}"]),
    case("-p 32 seeds of 28 bits over 17 Mbp refused", ["-p", ",".join(["#" * 14] * 32), "{file:long.fa}"],
         files=LONG_CHUNK, status=1, stderr_has=["the seed index would need"]),
    case("-p 32 seeds", ["-p", SEEDS_32] + TWO),
    case("-p long sparse seed", ["-p", "#" + "-" * 1000 + "#"] + TWO),
    case("-p seed longer than the chunk refused", ["-p", "#" + "-" * 5000 + "#"] + TWO, status=1,
         stderr_has=["first file is too small to be indexed"]),
    case("-p lightest seed", ["-p", "#", "-r", "0", "{file:tandem.fa}"]),
    case("-M 0 -d 0 -r 0 -s 0", ["-M", "0", "-d", "0", "-r", "0", "-s", "0"] + TWO),
    case("-M 4 -d 5 -r 1 -s 88 -l", ["-M", "4", "-d", "5", "-r", "1", "-s", "88", "-l"] + TWO),
]
