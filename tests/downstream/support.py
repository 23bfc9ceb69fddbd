"""Shared helpers of the downstream-reader checks: skipping, running vesk, reading FASTA."""
import gzip
import os
import subprocess
import sys

SKIP = 77
COMPLEMENT = str.maketrans("ACGTRYNUKWSMVHDBacgtrynukwsmvhdb", "TGCAYRNAMWSKBDHVtgcayrnamwskbdhv")


def skip(reason):
    print("SKIP:", reason)
    sys.exit(SKIP)


def require_files(*paths):
    for p in paths:
        if not os.path.exists(p):
            skip(f"{p} is not there")


def with_system_python(module):
    """Imports `module`; when the running interpreter lacks it, runs this script again under
    Debian's /usr/bin/python3 (where python3-* packages install), or skips when neither has it."""
    try:
        return __import__(module)
    except ImportError:
        pass
    system = "/usr/bin/python3"
    if os.path.realpath(sys.executable) != os.path.realpath(system) and os.path.exists(system):
        probe = subprocess.run([system, "-c", f"import {module}"], capture_output=True)
        if probe.returncode == 0:
            os.execv(system, [system] + sys.argv)
    skip(f"the Python module {module} is not installed (Debian package python3-biopython)")


def run_vesk(binary, args, shell_input=None):
    """Runs vesk and returns its report; any failure ends the check."""
    p = subprocess.run([binary] + args, capture_output=True, input=shell_input)
    if p.returncode != 0:
        sys.exit(f"vesk {' '.join(args)} exited {p.returncode}: {p.stderr.decode()[-2000:]}")
    return p.stdout.decode("latin-1")


def read_fasta(path):
    """Chunks of a FASTA file (plain or gzip) in file order, as (name, letters)."""
    opener = gzip.open if path.endswith(".gz") else open
    chunks, name, seq = [], None, []
    with opener(path, "rt", errors="replace") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line.startswith(">"):
                if name is not None:
                    chunks.append((name, "".join(seq)))
                name, seq = line[1:], []
            else:
                seq.append(line.strip())
    if name is not None:
        chunks.append((name, "".join(seq)))
    return chunks


def revcomp(s):
    return s.translate(COMPLEMENT)[::-1]


def bedtools(*args, stdin=None):
    """Runs bedtools and returns its output lines; a failure or a complaint on standard error ends
    the check (getfasta's note that it builds the index of a FASTA file is no complaint)."""
    p = subprocess.run(["bedtools"] + list(args), capture_output=True, text=True, input=stdin)
    messages = [l for l in p.stderr.split("\n") if l.strip() and "not found, generating" not in l]
    if p.returncode != 0 or messages:
        sys.exit(f"bedtools {' '.join(args)} exited {p.returncode}: {p.stderr[-2000:]}")
    return [l for l in p.stdout.split("\n") if l]


def union(intervals):
    """The union of intervals (key, start, end), key a tuple such as (chrom,) or (chrom,
    strand): overlapping or touching intervals of the same key merged, in sorted order."""
    merged = []
    for key, start, end in sorted(intervals):
        if merged and merged[-1][0] == key and start <= merged[-1][2]:
            merged[-1][2] = max(merged[-1][2], end)
        else:
            merged.append([key, start, end])
    return [(key, start, end) for key, start, end in merged]


def data_lines(report):
    """The record lines of a BED or PSL report: no '#' header, no track lines."""
    return [l for l in report.split("\n") if l and not l.startswith(("#", "track "))]


def finish(faults, passed):
    for f in faults[:20]:
        print("FAULT:", f)
    if len(faults) > 20:
        print(f"... and {len(faults) - 20} more faults")
    if faults:
        sys.exit(1)
    print(passed)


def plain_copy(path, folder, name=None):
    """An uncompressed copy of a FASTA file (plain or gzip) in `folder`, for tools that read
    plain files only; returns its path."""
    import shutil
    target = os.path.join(folder, name or os.path.basename(path).removesuffix(".gz"))
    with (gzip.open if path.endswith(".gz") else open)(path, "rb") as f, open(target, "wb") as g:
        shutil.copyfileobj(f, g)
    return target
