# Repeat-rich input. Followed in full, a tandem repeat makes seed hits in the square of its length;
# the index then follows only the first few occurrences of its over-represented keys, the run
# finishes with alignments and warns once with what it skipped. An explicit --max-occurrences
# limit gives the same bytes at every run and thread count, and soft-masking with tantan and -l
# keeps the repeats out of the seeds altogether.
import os
import random
import re
import shutil
import subprocess
import sys

rng = random.Random(5)
UNIT = "".join(rng.choice("ACGT") for _ in range(1000))
UNIT23 = "".join(rng.choice("ACGT") for _ in range(23))
TANDEM23 = (UNIT23 * (200000 // 23 + 1))[:200000]
# A kilobase element in 40 copies, 3 % divergent, between unique stretches: below the work bound,
# so only an explicit limit cuts its keys.
ELEMENT = "".join(rng.choice("ACGT") for _ in range(1000))


def mutated(s, rate):
    return "".join(rng.choice("ACGT") if rng.random() < rate else c for c in s)


FAMILY = "".join("".join(rng.choice("ACGT") for _ in range(2000)) + mutated(ELEMENT, 0.03) for _ in range(40))
BINARY = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
W = "* Warning : "
LIMIT_WARNING = re.compile(
    r'\* Warning : "repetitive sequences : (\d+) over-represented seed keys were followed to their first '
    r'(\d+)(?: to (\d+))? occurrences only \((\d+) occurrences skipped\) ; a larger limit such as '
    r'--max-occurrences (\d+) finds more repeat copies and takes longer" \n')


def fasta(name, seq):
    return ">" + name + "\n" + "\n".join(seq[i:i + 60] for i in range(0, len(seq), 60)) + "\n"


def limited(status, out, err, folder, advice_args=None):
    """The run ends well with alignments and one limit warning; its advice, run, ends well too."""
    found = LIMIT_WARNING.findall(err)
    if status != 0 or not out.strip():
        return f"status {status}, {len(out.splitlines())} report lines"
    if len(found) != 1:
        return f"{len(found)} limit warnings in {err[-2000:]!r}"
    keys, _, _, skipped, advice = found[0]
    if int(keys) == 0 or int(skipped) == 0:
        return f"warning counts nothing: {found[0]}"
    if advice_args:
        p = subprocess.run([BINARY, "--max-occurrences", advice] + [a.format(folder=folder) for a in advice_args],
                           capture_output=True, timeout=300)
        if p.returncode != 0 or not p.stdout.strip():
            return f"the advised --max-occurrences {advice} ends with status {p.returncode}"
    return None


def same_bytes_everywhere(args):
    """Runs the same explicit limit with several thread counts: every report is the same."""
    def check(status, out, err, folder):
        if status != 0:
            return f"status {status}"
        runs = [subprocess.run([BINARY, "--threads", t] + [a.format(folder=folder) for a in args],
                               capture_output=True, timeout=120) for t in ("1", "2", "4", "4")]
        for t, p in zip(("1", "2", "4", "4 again"), runs):
            if p.stdout.decode("latin-1") != out:
                return f"--threads {t} gives another report"
        default = subprocess.run([BINARY] + [a.format(folder=folder) for a in args if a != "--max-occurrences"
                                             and a != "2"], capture_output=True, timeout=120)
        if default.stdout.decode("latin-1") == out:
            return "the explicit limit changes nothing"
        if LIMIT_WARNING.search(default.stderr.decode("latin-1")):
            return "the run below the bound warns of a limit"
        return None
    return check


def tantan_masked(status, out, err, folder):
    if status != 0 or not out.strip():
        return f"status {status}, {len(out.splitlines())} report lines"
    if LIMIT_WARNING.search(err):
        return "the masked repeats still reach the limit"
    return None


def tantan_case():
    """The tandem-repeat file soft-masked by tantan (periods up to 200), searched with -l."""
    case = dict(name="tantan soft-masking with -l keeps the tandem-repeat file out of the seeds",
                args=["-l", "-d", "0", "{file:masked.fa}"], files={}, timeout=600, check=tantan_masked)
    tantan = shutil.which("tantan")
    from run_cases import shared_data_dir  # noqa: E402 (the runner's own data lookup)
    src = os.path.join(shared_data_dir(), "trf_test_seqs.fa.gz")
    if not tantan or not os.path.exists(src):
        case["args"] = ["{data:" + ("trf_test_seqs.fa.gz" if tantan else "tantan (not installed)") + "}"]
        return case
    import gzip
    with gzip.open(src, "rb") as f:
        p = subprocess.run([tantan, "-w", "200", "-"], input=f.read(), capture_output=True, check=True)
    case["files"] = {"masked.fa": p.stdout}
    return case


CASES = [
    dict(name="a megabase tandem repeat finishes with alignments and one warning of the limit",
         args=["-r", "0", "-d", "0", "{file:rep.fa}"], files={"rep.fa": ">rep\n" + UNIT * 1000 + "\n"},
         timeout=600,
         stderr_has=[W + '"repetitive sequences : 1967 over-represented seed keys were followed to their first 8 '
                     'occurrences only (1956239 occurrences skipped) ; a larger limit such as --max-occurrences 16 '
                     'finds more repeat copies and takes longer" \n'],
         check=lambda s, o, e, f: limited(s, o, e, f, ["-r", "0", "-d", "0", "{folder}/rep.fa"])),
    dict(name="a 200 kbp exact tandem repeat of period 23 against itself, both strands",
         args=["-d", "0", "{file:t23.fa}"], files={"t23.fa": fasta("t23", TANDEM23)}, timeout=600,
         check=limited),
    dict(name="the tandem-repeat file finishes with alignments under the limit",
         args=["-d", "0", "{data:trf_test_seqs.fa.gz}"], timeout=900, check=limited),
    dict(name="an explicit --max-occurrences changes the result below the bound, the same at every thread count",
         args=["--max-occurrences", "2", "-d", "0", "{file:family.fa}"],
         files={"family.fa": fasta("family", FAMILY)},
         stderr_has=[W + '"repetitive sequences : '],
         check=same_bytes_everywhere(["--max-occurrences", "2", "-d", "0", "{folder}/family.fa"])),
    tantan_case(),
]
