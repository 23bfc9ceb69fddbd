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
