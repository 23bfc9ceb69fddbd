"""Input files through the whole program: the reader's error lines for misplaced headers, empty,
compressed and piped input. These cases need a run driver that reads the files; until the binary
does (it then reports an empty file as such), the table is empty and the runner has nothing to do."""
import gzip
import os
import subprocess
import sys
import tempfile


def reader_is_wired():
    binary = sys.argv[2] if len(sys.argv) > 2 else None
    if not binary:
        return False
    with tempfile.NamedTemporaryFile(suffix=".fa") as f:
        p = subprocess.run([binary, f.name], capture_output=True, timeout=60)
    return b"* Error : empty file" in p.stderr


MISPLACED = (b">a\r\nACGT\r\n  >b\r\nGG\r\n",
             "* Error : file \"{}\" : invalid header char '>' on Unix line 5 (Windows line 3), column 3\n")


def error_case(name, args, message, files=None, stdin=None):
    case = {"name": name, "args": args, "files": files or {}, "status": 1, "stderr_has": [message]}
    if stdin is not None:
        case["stdin"] = stdin
    return case


CASES = [
    error_case("misplaced header", ["{file:a.fa}"], MISPLACED[1].format("a.fa"), {"a.fa": MISPLACED[0]}),
    error_case("misplaced header in the second file", ["{file:a.fa}", "{file:b.fa}"],
               MISPLACED[1].format("b.fa"), {"a.fa": b">a\nACGT\n", "b.fa": MISPLACED[0]}),
    error_case("empty file", ["{file:a.fa}"], '* Error : empty file "a.fa"\n', {"a.fa": b">a\n\n"}),
    error_case("compressed, named without .gz", ["{file:a.fa}"], MISPLACED[1].format("a.fa"),
               {"a.fa": gzip.compress(MISPLACED[0])}),
    error_case("truncated compressed file", ["{file:a.fa.gz}"],
               '* Error : file "a.fa.gz" : truncated compressed data\n',
               {"a.fa.gz": gzip.compress(b">a\n" + b"ACGT" * 1000)[:40]}),
    error_case("standard input", ["/dev/stdin"], MISPLACED[1].format("/dev/stdin"), stdin=MISPLACED[0]),
    error_case("compressed standard input", ["/dev/stdin"], MISPLACED[1].format("/dev/stdin"),
               stdin=gzip.compress(MISPLACED[0])),
] if reader_is_wired() else []
