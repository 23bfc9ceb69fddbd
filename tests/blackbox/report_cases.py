"""Whole searches pinned byte for byte: the report (standard output) and standard error (time
lines dropped) of complete runs, compared with the files in reports/. The fixtures are the
example pair of examples/ and a few files cut from it in fixtures/: a first file of four chunks,
a second file of three chunks (two of them overlapping) and one chunk that holds a direct and an
inverted copy of a piece, for a self comparison on both strands.

A difference means the search, the statistics or a writer changed what it reports. When that is
a deliberate change of output, regenerate the files and say so in the commit:
    python3 tests/blackbox/run_cases.py --update tests/blackbox/report_cases.py build/release/vesk
"""
import os
import re

from table_support import repository_file

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")


content = repository_file


FILES = {
    "g27.fa": content("examples/g27_pieces.fa"),
    "els37.fa": content("examples/els37_pieces.fa"),
    "first4.fa": content("tests/blackbox/fixtures/multi_first.fa"),
    "text3.fa": content("tests/blackbox/fixtures/multi_text.fa"),
    "self1.fa": content("tests/blackbox/fixtures/self_one.fa"),
}


def letters(fasta):
    return b"".join(l for l in fasta.splitlines() if not l.startswith(b">"))


def transitions(seq, every, start):
    swap = {65: 71, 71: 65, 67: 84, 84: 67}
    out = bytearray(seq)
    for i in range(start, len(out), every):
        out[i] = swap.get(out[i], out[i])
    return bytes(out)


# One text chunk of 64 kbp (four copies of the second example file, each with its own
# transitions): long enough for the scan to split the text into segments.
LONG = b"".join(transitions(letters(FILES["els37.fa"]), 6 + k, k) for k in range(4))
FILES["long.fa"] = b">long four mutated copies\n" + b"\n".join(
    LONG[i:i + 70] for i in range(0, len(LONG), 70)) + b"\n"
PAIR = ["{file:g27.fa}", "{file:els37.fa}"]
MULTI = ["{file:first4.fa}", "{file:text3.fa}"]


# Each worker writes the counters of the chunks it took when it ends; which worker takes which
# chunk follows the threads, the sums over the workers do not. The worker blocks are compared as
# one block of sums.
COUNTER = re.compile(r"^(  # [^=]+=)   f:\s*(\d+)   r:\s*(\d+)   total:\s*(\d+) $")


def summed_worker_blocks(err):
    lines = err.splitlines(True)
    first = next((i for i, l in enumerate(lines) if COUNTER.match(l)), None)
    if first is None:
        return err
    head = lines[:first - 1]  # up to the "  ----" that opens the first block
    sums, order = {}, []
    for line in lines[first - 1:]:
        m = COUNTER.match(line)
        if not m:
            continue
        if m.group(1) not in sums:
            order.append(m.group(1))
            sums[m.group(1)] = [0, 0, 0]
        for k in range(3):
            sums[m.group(1)][k] += int(m.group(k + 2))
    body = [f"{name}   f: {f:9d}   r: {r:9d}   total: {t:9d} \n" for name, (f, r, t) in
            ((n, sums[n]) for n in order)]
    return "".join(head) + "  ---- counters summed over the workers\n" + "".join(body)


def case(name, args):
    return {"name": name, "args": args, "files": FILES, "filter_times": True,
            "normalize": summed_worker_blocks,
            "stdout_file": f"reports/{name}.out", "stderr_file": f"reports/{name}.err"}


CASES = [case(f"pair-d{d}", ["-d", str(d)] + PAIR) for d in range(6)] + [
    case("pair-r0", ["-r", "0"] + PAIR),
    case("pair-r1", ["-r", "1", "-d", "5"] + PAIR),
    case("pair-c1", ["-c", "1", "-d", "2"] + PAIR),
    case("pair-w0", ["-w", "0"] + PAIR),
    case("self-one-chunk", ["{file:self1.fa}"]),
    case("self-four-chunks", ["-d", "2", "{file:first4.fa}"]),
    case("text-of-three-chunks", ["{file:g27.fa}", "{file:text3.fa}"]),
    case("first-S2", ["-S", "2"] + ["{file:first4.fa}", "{file:els37.fa}"]),
    case("multi-default-sort", MULTI),
    case("long-text", ["-d", "2", "{file:g27.fa}", "{file:long.fa}"]),
    case("multi-s5", ["-s", "5", "-d", "2"] + MULTI),
    case("multi-s34", ["-s", "34", "-d", "4"] + MULTI),
    case("multi-s72", ["-s", "72", "-d", "5"] + MULTI),
    # Seeds of 24 and 26 bits: their key tables would be far larger than the chunks they index.
    case("heavy-seeds", ["-p", "############,#####@-@#####-##", "-d", "2"] + PAIR),
    case("heavy-seeds-multi", ["-p", "#######-######", "-d", "5"] + MULTI),
    # Over 16384 distinct keys in one chunk, with the most frequent ones trimmed (-t).
    case("heavy-seed-trimmed", ["-p", "#####-#####-##", "-t", "1", "-d", "2", "{file:long.fa}", "{file:g27.fa}"]),
]
