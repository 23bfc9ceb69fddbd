# The same inputs and options give the same report bytes on every run, whatever the order in
# which the four workers and their strand threads finish: each case runs 20 times.
import os
import subprocess
import sys

from table_support import RandomDna

RUNS = 20
dna = RandomDna(23)
seq, mutate = dna.seq, dna.mutate


BASE = seq(4000)
# Ten first-file chunks sharing pieces of BASE (forward and reverse), so that several chunks
# find records against several second-file chunks with close scores.
MULTI = "".join(f">q{i}\n{mutate(BASE[i * 300:i * 300 + 900], 7 + i)}\n" for i in range(10))
SECOND = (f">s0\n{mutate(BASE, 11)}\n>s1\n{mutate(BASE[::-1], 13)}\n"
          f">s2\n{mutate(BASE[500:2500], 5)}\n>s3\n{seq(800)}\n")
COMPLEMENT = str.maketrans("ACGT", "TGCA")
# One chunk with a direct and an inverted repeat: records on both strands of the self comparison.
ONE = BASE[:1200] + mutate(BASE[:1200], 9) + mutate(BASE[:1200][::-1].translate(COMPLEMENT), 8)
FILES = {"multi.fa": MULTI, "second.fa": SECOND, "one.fa": f">o\n{ONE}\n"}


def repeated(status, out, err, folder, args):
    if status != 0 or not out:
        return f"first run: status {status}, {len(out)} report bytes"
    for run in range(1, RUNS):
        p = subprocess.run([sys.argv[2]] + args, capture_output=True, cwd=folder, timeout=120)
        if p.returncode != 0 or p.stdout.decode("latin-1").replace(folder + "/", "") != out:
            return f"run {run + 1} differs from run 1 (status {p.returncode})"
    return None


def case(name, args):
    def check(status, out, err, folder):
        real = [a.replace("{file:", folder + "/").replace("}", "") for a in args]
        return repeated(status, out, err, folder, real)
    return dict(name=name, args=args, files=FILES, check=check)


CASES = [
    case("one chunk against itself, both strands", ["-d", "3", "{file:one.fa}"]),
    case("one chunk against many", ["-d", "3", "{file:one.fa}", "{file:second.fa}"]),
    case("many chunks -S 0", ["-d", "3", "-S", "0", "{file:multi.fa}", "{file:second.fa}"]),
    case("many chunks -S 4", ["-d", "3", "-S", "4", "{file:multi.fa}", "{file:second.fa}"]),
    case("many chunks against themselves", ["-d", "1", "{file:multi.fa}"]),
    case("forward strand only", ["-d", "5", "-r", "0", "{file:multi.fa}", "{file:second.fa}"]),
    case("reverse strand only", ["-d", "2", "-r", "1", "{file:multi.fa}", "{file:second.fa}"]),
]
# Every chunk-order mode, each with a different comparator.
for tens in range(9):
    sort = 10 * tens + (tens * 5) % 9
    CASES.append(case(f"-s {sort}", ["-d", "3", "-s", str(sort), "{file:multi.fa}", "{file:second.fa}"]))
