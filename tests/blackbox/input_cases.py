"""Ways in: quiet runs, standard input as "-", FASTQ reads, and an input with more letters than the
sequence store accepts. Reports read from standard input or from FASTQ are compared byte for byte
with the report of the same sequences as a FASTA file (and standard error too, up to the file
name and the times). The example pair gives the sequences: its names have blanks, as read names do."""
import gzip
import os
import resource
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_cases import TIME_LINE  # noqa: E402
from table_support import sanitized  # noqa: E402

BINARY = sys.argv[2] if len(sys.argv) > 2 else None
EXAMPLES = os.path.join(os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")),
                        "examples")


def example(name):
    with open(os.path.join(EXAMPLES, name), "rb") as f:
        return f.read()


A = example("g27_pieces.fa")
B = example("els37_pieces.fa")
# The scoring matrix given whole, so that no composition warning is written: a clean run.
CLEAN = ["-C", "5,-4,-3,-4,-4,5,-4,-3,-3,-4,5,-4,-4,-3,-4,5"]


def records(fasta):
    out, name = [], None
    for line in fasta.decode().splitlines():
        if line.startswith(">"):
            name = line[1:]
            out.append([name, ""])
        elif line:
            out[-1][1] += line
    return out


def fastq(fasta, width=None, newline="\n", plus_name=False):
    """The records of `fasta` as FASTQ, lines cut at `width` (multi-line records) if given."""
    def lines(text):
        if not width:
            return [text]
        return [text[i:i + width] for i in range(0, len(text), width)]
    text = ""
    for i, (name, seq) in enumerate(records(fasta)):
        quality = "".join(chr(33 + (7 * i + 3 * j) % 41) for j in range(len(seq)))
        text += "@" + name + newline + newline.join(lines(seq)) + newline
        text += "+" + (name if plus_name else "") + newline + newline.join(lines(quality)) + newline
    return text.encode()


def steady(err):
    """Standard error without times and the per-worker counters, which depend on which worker
    took which chunk."""
    return "".join(l for l in err.splitlines(True) if not TIME_LINE.match(l) and not l.startswith("  # "))


def reference(args, files, stdin=b""):
    """stdout and stderr (without times) of a run, the fixture folder removed from the names."""
    with tempfile.TemporaryDirectory(prefix="vesk-ref-") as folder:
        for name, content in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(content)
        full = [os.path.join(folder, a[6:-1]) if a.startswith("{file:") else a for a in args]
        p = subprocess.run([BINARY] + full, input=stdin, capture_output=True, cwd=folder, timeout=120)
        err = p.stderr.decode("latin-1").replace(folder + "/", "")
        return p.stdout.decode("latin-1"), steady(err)


def same_report(name, args, files, ref_args, renames, stdin=None, stdin_file=None):
    """A case whose report and standard error equal those of `ref_args` on the FASTA pair, the
    names in `renames` (FASTA name -> name in this run) replaced in the reference's stderr."""
    out, err = reference(ref_args, {"a.fa": A, "b.fa": B})
    for old, new in renames.items():
        err = err.replace(f'"{old}"', f'"{new}"')
    def same_stderr(status, got_out, got_err, folder):
        return None if steady(got_err) == err else f"stderr differs\n--- expected\n{err!r}\n--- got\n{got_err!r}"
    case = {"name": name, "args": args, "files": files, "stdout": out, "check": same_stderr}
    if stdin is not None:
        case["stdin"] = stdin
    if stdin_file is not None:
        case["stdin_file"] = stdin_file
    return case


def error_case(name, args, stderr, files, status=1, **extra):
    return dict(name=name, args=args, files=files, status=status, stderr=stderr, **extra)


PAIR = ["{file:a.fa}", "{file:b.fa}"]


def quiet_cases():
    clean_out, _ = reference(CLEAN + PAIR, {"a.fa": A, "b.fa": B})
    out, err = reference(PAIR, {"a.fa": A, "b.fa": B})
    warnings = "".join(l for l in err.splitlines(True) if l.startswith("* Warning"))
    one_out, one_err = reference(["-S", "1"] + PAIR, {"a.fa": A, "b.fa": B})
    return [
        {"name": "quiet clean run", "args": ["--quiet"] + CLEAN + PAIR, "files": {"a.fa": A, "b.fa": B},
         "stdout": clean_out, "stderr": ""},
        {"name": "quiet keeps the warnings", "args": ["--quiet"] + PAIR, "files": {"a.fa": A, "b.fa": B},
         "stdout": out, "stderr": warnings},
        {"name": "quiet drops the step texts of one chunk", "args": ["--quiet", "-S", "1"] + PAIR,
         "files": {"a.fa": A, "b.fa": B}, "stdout": one_out,
         "stderr": "".join(l for l in one_err.splitlines(True) if l.startswith("* Warning"))},
        error_case("quiet keeps the errors", ["--quiet", "{file:e.fa}"], '* Error : empty file "e.fa"\n',
                   {"e.fa": b">e\n\n"}, stdout=""),
    ]


def stdin_cases():
    cases = []
    for packed in (False, True):
        kind = "compressed " if packed else ""
        wrap = gzip.compress if packed else (lambda b: b)
        cases.append(same_report(f"{kind}standard input as the first file", ["-", "{file:b.fa}"],
                                 {"b.fa": B}, PAIR, {"a.fa": "-"}, stdin=wrap(A)))
        cases.append(same_report(f"{kind}standard input as the second file", ["{file:a.fa}", "-"],
                                 {"a.fa": A}, PAIR, {"b.fa": "-"}, stdin=wrap(B)))
    cases.append(same_report("standard input alone", ["-"], {}, ["{file:a.fa}"], {"a.fa": "-"}, stdin=A))
    cases.append(same_report("standard input from a regular file", ["{file:a.fa}", "-"],
                             {"a.fa": A, "in.fa": B}, PAIR, {"b.fa": "-"}, stdin_file="in.fa"))

    def input_intact(status, out, err, folder):
        with open(os.path.join(folder, "a.fa"), "rb") as f:
            return None if f.read() == A else "the input on standard input was emptied"
    cases.append(error_case("report file that is the file on standard input", ["-", "-o", "{file:a.fa}"],
                            None, {"a.fa": A}, stdin_file="a.fa", stdout="", check=input_intact,
                            stderr_has=['* Error : " Output file "a.fa" is also an input file "\n']))
    del cases[-1]["stderr"]
    return cases


def fastq_cases():
    variants = {
        "four-line FASTQ": ("b.fq", fastq(B)),
        "multi-line FASTQ with CR LF and named '+' lines": ("b.fq", fastq(B, 60, "\r\n", True)),
        "compressed FASTQ": ("b.fq.gz", gzip.compress(fastq(B))),
    }
    cases = [same_report(f"{what} as the second file", ["{file:a.fa}", "{file:" + name + "}"],
                         {"a.fa": A, name: content}, PAIR, {"b.fa": name})
             for what, (name, content) in variants.items()]
    cases.append(same_report("FASTQ as the first file, blast-like table", ["-d", "2", "{file:a.fq}", "{file:b.fa}"],
                             {"a.fq": fastq(A), "b.fa": B}, ["-d", "2"] + PAIR, {"a.fa": "a.fq"}))
    for fmt in ("paf", "maf"):
        cases.append(same_report(f"FASTQ in --format {fmt}: read names cut at the first blank",
                                 ["--format", fmt, "{file:a.fa}", "{file:b.fq}"], {"a.fa": A, "b.fq": fastq(B)},
                                 ["--format", fmt] + PAIR, {"b.fa": "b.fq"}))
    cases.append(same_report("FASTQ on standard input", ["{file:a.fa}", "-"], {"a.fa": A}, PAIR,
                             {"b.fa": "-"}, stdin=gzip.compress(fastq(B))))
    return cases


def fault(line, what):
    return f'* Error : file "r.fq" : FASTQ line {line} : {what}\n'


GOOD = b"@r0 first read\nACGTACGTAC\n+\nIIIIIIIIII\n"
MALFORMED = [
    ("missing '+' line", GOOD + b"@r1\nACGT\n@r2\nACGT\n+\nIIII\n",
     fault(7, "a new record starts before the '+' line of the previous one")),
    ("quality longer than the sequence", GOOD + b"@r1\nACGT\n+\nIIIII\n",
     fault(8, "quality length 5 differs from sequence length 4")),
    ("quality shorter, the next record taken as quality", GOOD + b"@r1\nACGT\n+\nIII\n@r2\nACGT\n+\nIIII\n",
     fault(9, "quality length 6 differs from sequence length 4")),
    ("truncated in the quality", GOOD + b"@r1\nACGT\n+\nII", fault(5, "the record ends before its quality is complete")),
    ("truncated before the '+' line", GOOD + b"@r1\nACGT\n", fault(5, "the record ends before its '+' line")),
    ("truncated after the name", GOOD + b"@r1", fault(5, "the record ends before its '+' line")),
    ("text between records", GOOD + b"ACGT\n", fault(5, "a record must start with '@'")),
    ("'+' line naming another read", GOOD + b"@r1\nACGT\n+r2\nIIII\n",
     fault(7, "the '+' line does not repeat the name of the '@' line")),
    ("CR LF lines are counted once", GOOD.replace(b"\n", b"\r\n") + b"@r1\r\nACGT\r\n+\r\nIIIII\r\n",
     fault(8, "quality length 5 differs from sequence length 4")),
    ("only empty reads", b"@a\n\n+\n\n@b\n\n+\n\n", '* Error : empty file "r.fq"\n'),
]


def malformed_cases():
    cases = [error_case(f"FASTQ {what}", ["{file:r.fq}"], stderr, {"r.fq": content}, stdout="")
             for what, content, stderr in MALFORMED]
    # Invalid sequence characters are reported once per byte value with their line and column, as
    # in FASTA files, and ignored; the read's remaining letters are kept (here too few to search).
    warning = ("* Warning : file \"r.fq\" : invalid character '.' (\"0x2E\") on Unix line {} (Windows line {}), "
               "column 3 (ignored and not reported anymore on this file)\n")
    too_small = "first file is too small to be indexed"
    cases.append(dict(name="FASTQ invalid sequence character, reported once", args=["{file:r.fq}"],
                      files={"r.fq": b"@a\nAC.T\n+\nIIII\n@b\nAC.TG\n+\nIIIII\n"},
                      stderr_has=[warning.format(2, 1)],
                      check=lambda st, out, err, folder: None if err.count("invalid character") == 1 else err))
    cases.append(dict(name="FASTQ invalid sequence character, CR LF", args=["{file:r.fq}"], status=1,
                      files={"r.fq": b"@a\r\nAC.T\r\n+\r\nIIII\r\n"}, stderr_has=[warning.format(3, 2), too_small]))
    return cases


def letter_limit_cases():
    """2^31 letters from 2 MB of gzip members, read under a 1 GB address-space limit: the limit
    error, not an allocation failure or a kill. Sanitizer builds need more address space."""
    if sanitized(BINARY):
        return []
    block = gzip.compress(b"ACGT" * (1 << 22), compresslevel=9)
    bomb = gzip.compress(b">bomb\n") + block * 128

    def run_limited(status, out, err, folder):
        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
        p = subprocess.run([BINARY, os.path.join(folder, "bomb.fa.gz")], capture_output=True,
                           preexec_fn=limit, timeout=120)
        want = b'* Error : file "%s" : more than 2147483647 letters\n' % os.path.join(folder, "bomb.fa.gz").encode()
        if p.returncode != 1 or p.stderr != want:
            return f"under 1 GB: status {p.returncode}, stderr {p.stderr[-500:]!r}"
        return None
    return [error_case("gzip bomb under a 1 GB limit", ["{file:bomb.fa.gz}"],
                       '* Error : file "bomb.fa.gz" : more than 2147483647 letters\n', {"bomb.fa.gz": bomb},
                       check=run_limited)]


CASES = (quiet_cases() + stdin_cases() + fastq_cases() + malformed_cases() + letter_limit_cases()
         if BINARY else [])
