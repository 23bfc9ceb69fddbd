# Nothing is lost without a word: records left out by -O are announced, closed standard
# descriptors never receive the report's file, input without letters cannot fill the memory, no
# named partial report is left whatever signal ends the run, and standard output cannot
# overwrite an input file.
import os
import random
import signal
import subprocess
import sys

from table_support import sanitized

rng = random.Random(29)
A = "".join(rng.choice("ACGT") for _ in range(3000))
B = "".join(c if i % 19 else "A" for i, c in enumerate(A))
# Three copies of pieces of A in the second file: several records, so that -O 1 cuts some.
C = B[:900] + "".join(rng.choice("ACGT") for _ in range(500)) + B[1500:2600]
FILES = {"a.fa": f">a\n{A}\n", "b.fa": f">b\n{B}\n>c\n{C}\n"}
CUT = "cut the report"


def lacks(text):
    def check(status, out, err, folder):
        return f"stderr has {text!r}: {err[-500:]!r}" if text in err else None
    return check


def run_closed(closed, extra_args):
    # Runs with the descriptors `closed` shut, as `>&- 2>&-` does in a shell.
    def run(binary, args, folder):
        def shut():
            for fd in closed:
                os.close(fd)
        p = subprocess.run([binary] + extra_args + args, cwd=folder, preexec_fn=shut,
                           stdin=subprocess.DEVNULL if 0 not in closed else None,
                           stdout=subprocess.DEVNULL if 1 not in closed else None,
                           stderr=subprocess.DEVNULL if 2 not in closed else None, timeout=120)
        return p.returncode, b"", b""
    return run


def report_is_clean(reference_args):
    # out.tab holds the report alone: the same bytes as the report written to standard output.
    def check(status, out, err, folder):
        with open(os.path.join(folder, "out.tab"), "rb") as f:
            got = f.read()
        want = subprocess.run([os.path.abspath(sys.argv[2])] + reference_args(folder), capture_output=True,
                              cwd=folder, timeout=120).stdout
        return None if got == want else f"out.tab differs from the report: {got[:400]!r}"
    return check


def ab(folder):
    return ["-d", "2", os.path.join(folder, "a.fa"), os.path.join(folder, "b.fa")]


CASES = [
    dict(name="-O 1 cut is announced", args=["-d", "2", "-O", "1", "{file:a.fa}", "{file:b.fa}"],
         files=FILES, stderr_has=['* Warning : "-O 1 cut the report: ']),
    dict(name="-O that writes every record says nothing",
         args=["-d", "2", "-O", "1000", "{file:a.fa}", "{file:b.fa}"], files=FILES, check=lacks(CUT)),
    dict(name="-O 100 on the pig and cat pair",
         args=["-d", "2", "-O", "100", "{data:pseudopig.fa.gz}", "{data:pseudocat.fa.gz}"],
         stderr_has=['* Warning : "-O 100 cut the report: 77 records not written => '
                     '-O 177 writes them all" \n']),
    dict(name="-O 177 on the pig and cat pair writes all",
         args=["-d", "2", "-O", "177", "{data:pseudopig.fa.gz}", "{data:pseudocat.fa.gz}"],
         check=lacks(CUT)),
]
for closed in ((1, 2), (0, 2), (0, 1, 2), (2,)):
    CASES.append(dict(name=f"-o with descriptors {closed} closed", args=["{file:a.fa}", "{file:b.fa}"],
                      files=FILES, run=run_closed(closed, ["-d", "2", "-o", "out.tab"]),
                      check=report_is_clean(ab)))
CASES.append(dict(name="report to a closed standard output is an error",
                  args=["{file:a.fa}", "{file:b.fa}"], files=FILES, status=1,
                  run=lambda b, a, f: (lambda p: (p.returncode, b"", p.stderr))(subprocess.run(
                      [b] + a, cwd=f, stdout=None, stderr=subprocess.PIPE,
                      preexec_fn=lambda: os.close(1), timeout=120)),
                  stderr_has=['* Error : "cannot write the report: Bad file descriptor" \n']))

# Input without letters: the reader stops at its bound on bytes that are not letters, with an
# error naming the file and line, well inside a memory limit of 1 GiB and a few seconds.
NOT_LETTERS = "too many bytes that are not sequence letters"


def limited_run(stdin_bytes=None):
    def run(binary, args, folder):
        import resource

        def limit():
            # A sanitizer build reserves terabytes of address space: only the time bound holds.
            if not sanitized(binary):
                resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
        try:
            p = subprocess.run([binary] + args, cwd=folder, input=stdin_bytes, capture_output=True,
                               preexec_fn=limit, timeout=30)
        except subprocess.TimeoutExpired:
            return 124, b"", b"timed out after 30 s"
        return p.returncode, p.stdout, p.stderr
    return run


CASES += [
    dict(name="/dev/zero as the first file", args=["/dev/zero", "{file:a.fa}"], files=FILES, status=1,
         run=limited_run(), stderr_has=[f'* Error : file "/dev/zero" : {NOT_LETTERS}']),
    dict(name="NUL bytes on standard input", args=["-d", "2", "-", "{file:a.fa}"], files=FILES,
         status=1, run=limited_run(bytes(100 << 20)),
         stderr_has=[f'* Error : file "-" : {NOT_LETTERS} (NUL bytes, blank lines, invalid '
                     'characters) by Unix line 1\n']),
    dict(name="blank lines after a header", args=["{file:blank.fa}", "{file:a.fa}"],
         files=dict(FILES, **{"blank.fa": ">a\n" + "\n" * (80 << 20) + "ACGT\n"}), status=1,
         run=limited_run(), stderr_has=[f'* Error : file "blank.fa" : {NOT_LETTERS}', "by Unix line 8"]),
]

# No named partial report, whatever signal ends the run: the run waits on a standard input that
# is never closed, with its -o report already open; then a signal ends it. Its folder must hold
# the inputs and the emptied -o file, and nothing else.
ENDING_SIGNALS = [signal.SIGPIPE, signal.SIGXFSZ, signal.SIGQUIT, signal.SIGALRM, signal.SIGUSR1,
                  signal.SIGUSR2, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU, signal.SIGTERM,
                  signal.SIGINT, signal.SIGHUP, signal.SIGRTMIN, signal.SIGKILL]


def no_core():
    import resource
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def report_is_open(pid, folder):
    # A hidden temporary file in the folder, or an unnamed one the process holds open there.
    if any(n.startswith(".") for n in os.listdir(folder)):
        return True
    fd_dir = f"/proc/{pid}/fd"
    try:
        for fd in os.listdir(fd_dir):
            try:
                if os.readlink(os.path.join(fd_dir, fd)).startswith(folder + "/#"):
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


def signalled_while_waiting(binary, args, folder):
    import time
    before = set(os.listdir(folder))
    for sig in ENDING_SIGNALS:
        target = os.path.join(folder, "out.tab")
        with open(target, "w") as f:
            f.write("an older report\n")
        p = subprocess.Popen([binary, "-o", target] + args, cwd=folder, stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=no_core)
        deadline = time.time() + 60
        while not report_is_open(p.pid, folder) and p.poll() is None and time.time() < deadline:
            time.sleep(0.005)
        p.send_signal(sig)
        status = p.wait(60)
        p.stdin.close()
        left = sorted(set(os.listdir(folder)) - before - {"out.tab"})
        if left or status != -sig:
            return 1, b"", f"{signal.Signals(sig).name}: status {status}, left {left}".encode()
        with open(target, "rb") as f:
            if f.read() != b"":
                return 1, b"", f"{signal.Signals(sig).name}: out.tab is not empty".encode()
    return 0, b"", b""


# A file size limit of 100 KiB under a report of more: SIGXFSZ ends the run at its first write
# past the limit, as `ulimit -f 100` does.
def file_size_limit(binary, args, folder):
    import resource

    def limit():
        no_core()
        resource.setrlimit(resource.RLIMIT_FSIZE, (100 << 10, 100 << 10))
    p = subprocess.run([binary] + args, cwd=folder, capture_output=True, preexec_fn=limit, timeout=120)
    left = sorted(n for n in os.listdir(folder) if n.startswith("."))
    if left or p.returncode != -signal.SIGXFSZ:
        return 1, b"", f"status {p.returncode}, left {left}".encode()
    return 0, b"", b""


LARGE = {"q.fa": f">q\n{A}\n", "t.fa": "".join(f">c{i}\n{B}\n" for i in range(40))}
CASES += [
    dict(name="every ending signal leaves no named partial report", args=["-d", "2", "{file:a.fa}", "-"],
         files=FILES, run=signalled_while_waiting, stderr=""),
    dict(name="ulimit -f 100 under a larger -o report", args=["-d", "1", "-o", "big.txt", "{file:q.fa}", "{file:t.fa}"],
         files=LARGE, run=file_size_limit, stderr=""),
]

# Standard output onto an input file is refused before anything is written; the input stays.
def stdout_appends_to_input(binary, args, folder):
    path = os.path.join(folder, "a.fa")
    with open(path, "rb") as f:
        before = f.read()
    with open(path, "ab") as out:
        p = subprocess.run([binary] + args, cwd=folder, stdout=out, stderr=subprocess.PIPE, timeout=120)
    with open(path, "rb") as f:
        if f.read() != before:
            return 9, b"", b"a.fa changed\n" + p.stderr
    return p.returncode, b"", p.stderr


CASES.append(dict(name="standard output appended to an input file", args=["-d", "2", "{file:a.fa}", "{file:b.fa}"],
                  files=FILES, run=stdout_appends_to_input, status=1,
                  stderr_has=['* Error : " Output file "a.fa" is also an input file "\n* Usage :']))


# A gzip report: `gzip -t` accepts it and it inflates to the plain report, with -o x.gz and with
# --compress on standard output; a plain -o name stays plain.
def gzip_report(extra, gz_name):
    def check(status, out, err, folder):
        import gzip
        plain = subprocess.run([os.path.abspath(sys.argv[2]), "-d", "2", "a.fa", "b.fa"], cwd=folder,
                               capture_output=True, timeout=120).stdout
        if gz_name:
            path = os.path.join(folder, gz_name)
            if subprocess.run(["gzip", "-t", path]).returncode != 0:
                return "gzip -t refuses the report"
            with open(path, "rb") as f:
                data = f.read()
        else:
            data = out.encode("latin-1")
        if gzip.decompress(data) != plain:
            return "the inflated report differs from the plain one"
        return None
    return dict(name=f"gzip report {extra}", args=extra + ["-d", "2", "{file:a.fa}", "{file:b.fa}"],
                files=FILES, check=check)


CASES += [gzip_report(["-o", "r.tab.gz"], "r.tab.gz"), gzip_report(["--compress", "-o", "r.tab"], "r.tab"),
          gzip_report(["--compress"], None)]
