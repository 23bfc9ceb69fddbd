# Hostile conditions: too little memory, one pipe named as both files, a run stopped by a signal
# while its -o report is being written. Each ends cleanly: the allocation (or thread) message and
# status 1, a pipe read once and used for both files, and a report file that is whole or empty.
# Never an abort, a hang, a cut report or a temporary file left behind.
import glob
import os
import resource
import signal
import subprocess
import threading
import time

from table_support import RandomDna, sanitized

dna = RandomDna(23)
seq, mutate = dna.seq, dna.mutate


A = seq(3000)
PAIR = {"a.fa": f">a\n{A}\n", "b.fa": f">b\n{mutate(A, 11)}\n>c\n{A[::-1]}\n"}
# One query against many mutated copies: a report of some 20 MB whose writing takes a while.
MANY = {"q.fa": f">q\n{A}\n", "t.fa": "".join(f">c{i}\n{mutate(A, 7 + i % 5)}\n" for i in range(1500))}
EXAMPLES = os.path.join(os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")),
                        "examples")
CLEAN_END = ("* Allocation Error :", "* Error : \"cant create thread\"")
CRASH_MARKS = ("terminate called", "Aborted", "Sanitizer", "Segmentation")
LONG = 900  # seconds: generous, for sanitizer builds on a loaded machine (no timing is tested)


def run_limited(binary, args, folder, limit_kb, timeout=300):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (limit_kb * 1024, limit_kb * 1024))
    p = subprocess.run([binary] + args, capture_output=True, cwd=folder, preexec_fn=limit,
                       timeout=timeout)
    return p.returncode, p.stdout, p.stderr


def under_memory_limits(limits, repeats, expect_failure_at=()):
    """Runs the case `repeats` times under each address-space limit (KiB). Every run must end
    either normally with the report of an unlimited run, or with status 1, one of the clean
    messages, no report and no temporary report file; a limit listed in `expect_failure_at`
    must fail every time. Returns status 0 and a summary of what was seen."""
    def run(binary, args, folder):
        if sanitized(binary):
            return "memory limits do not apply to a sanitizer build"
        reference = None
        seen = []
        for limit_kb in limits:
            for attempt in range(repeats):
                status, out, err = run_limited(binary, args, folder, limit_kb)
                text = err.decode("latin-1")
                where = f"limit {limit_kb} KiB, run {attempt + 1}: status {status}\n".encode()
                leftovers = glob.glob(os.path.join(folder, ".*.??????"))
                if any(mark in text for mark in CRASH_MARKS) or leftovers:
                    return 3, out, where + err + f"\nleft behind: {leftovers}".encode()
                if status == 0:
                    if limit_kb in expect_failure_at:
                        return 4, out, where + b"a normal end where memory cannot suffice\n" + err
                    if reference is None:
                        reference = subprocess.run([binary] + args, capture_output=True, cwd=folder,
                                                   timeout=300)
                    if reference.returncode != 0 or out != reference.stdout:
                        return 4, out, where + b"the report differs from the unlimited run's\n" + err
                    seen.append("complete report")
                elif status == 1 and any(m in text for m in CLEAN_END) and not out:
                    seen.append(text.strip().splitlines()[-1])
                else:
                    return 5, out, where + err
        return 0, b"", "\n".join(seen).encode()
    return run


def fifo_named_twice(binary, args, folder):
    """`args` names the pipe "pipe" twice; a writer feeds it a.fa once. The run must read it once
    and give the report of a.fa given twice as regular files."""
    pipe = os.path.join(folder, "pipe")
    os.mkfifo(pipe)
    source = os.path.join(folder, "a.fa")

    def feed():
        with open(pipe, "wb") as w, open(source, "rb") as r:
            w.write(r.read())
    writer = threading.Thread(target=feed, daemon=True)
    writer.start()
    try:
        p = subprocess.run([binary] + args, capture_output=True, cwd=folder, timeout=LONG)
    except subprocess.TimeoutExpired:
        os.close(os.open(pipe, os.O_RDONLY | os.O_NONBLOCK))  # lets a waiting writer end
        return 2, b"", b"the run did not end: the pipe is waited for a second time"
    writer.join(5)
    plain = [source if a == "pipe" else a for a in args]
    q = subprocess.run([binary] + plain, capture_output=True, cwd=folder, timeout=LONG)
    if p.stdout != q.stdout:
        return 3, p.stdout, b"the report differs from the one of the regular file given twice\n" + p.stderr
    return p.returncode, p.stdout, p.stderr


def stdin_named_twice(binary, args, folder):
    with open(os.path.join(folder, "a.fa"), "rb") as f:
        text = f.read()
    p = subprocess.run([binary] + args, input=text, capture_output=True, cwd=folder, timeout=LONG)
    q = subprocess.run([binary, "-d", "0", "a.fa", "a.fa"], capture_output=True, cwd=folder, timeout=LONG)
    if p.stdout != q.stdout:
        return 3, p.stdout, b"the report differs from the one of the regular file given twice\n" + p.stderr
    return p.returncode, p.stdout, p.stderr


def unnamed_files(pid, folder):
    """The unnamed files (O_TMPFILE) in `folder` that process `pid` holds open, as /proc paths."""
    fd_dir = f"/proc/{pid}/fd"
    found = []
    try:
        for fd in os.listdir(fd_dir):
            path = os.path.join(fd_dir, fd)
            try:
                if os.readlink(path).startswith(folder + "/#"):
                    found.append(path)
            except OSError:
                pass
    except OSError:
        pass
    return found


def interrupted_while_writing(sig, tries):
    """Stops the run with `sig` as soon as its report has started to be written (or at the end of
    the search when writing is missed), several times. The -o file must hold either nothing or
    the whole report of an uninterrupted run, with no temporary file left in its folder; at least
    one of the tries must catch the report being written."""
    def run(binary, args, folder):
        out_dir = os.path.join(folder, "out")
        os.mkdir(out_dir)
        target = os.path.join(out_dir, "report.txt")
        full = subprocess.run([binary, "-o", target] + args, capture_output=True, cwd=folder, timeout=LONG)
        if full.returncode != 0:
            return 2, b"", b"uninterrupted run failed: " + full.stderr
        with open(target, "rb") as f:
            whole = f.read()
        caught = 0
        for attempt in range(tries):
            os.unlink(target)
            p = subprocess.Popen([binary, "-o", target] + args, cwd=folder, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
            deadline = time.time() + LONG
            while p.poll() is None and time.time() < deadline:
                temps = glob.glob(os.path.join(out_dir, ".report.txt.*")) + unnamed_files(p.pid, out_dir)
                if temps:
                    try:
                        if os.path.getsize(temps[0]) > 0:
                            p.send_signal(sig)
                            caught += 1
                            break
                    except FileNotFoundError:
                        pass
                time.sleep(0.0005)
            status = p.wait(LONG)
            with open(target, "rb") as f:
                got = f.read()
            left = [n for n in os.listdir(out_dir) if n != "report.txt"]
            if left:
                return 3, b"", f"try {attempt + 1}: left behind {left}".encode()
            if got not in (b"", whole):
                return 4, b"", f"try {attempt + 1}: status {status}, a cut report of {len(got)} of {len(whole)} bytes".encode()
            if status not in (0, -sig):
                return 5, b"", f"try {attempt + 1}: status {status}".encode()
        if caught == 0:
            return 6, b"", b"no try caught the report being written"
        return 0, b"", f"{caught} of {tries} tries stopped while writing".encode()
    return run


def case(name, args, run, files=PAIR, status=0, stderr_has=()):
    return dict(name=name, args=args, files=files, run=run, status=status, stderr_has=list(stderr_has))


CASES = [
    # A large one-chunk file: the reader's buffers and the letter array cannot be had.
    case("large FASTA under 30 and 45 MiB of address space",
         ["{file:big.fa}"], under_memory_limits([30000, 45000], 3, expect_failure_at=(30000, 45000)),
         files={"big.fa": ">a\n" + "ACGT" * 10000000 + "\n"}, stderr_has=["* Allocation Error :"]),
    # The example pair from too little memory for anything up to enough for the whole run, with
    # -o so that a refused run also leaves no temporary report file. Its tables are small: below
    # the address space its threads need, they are what fails, with the thread message.
    case("example pair under a sweep of limits",
         ["-o", "report.txt", os.path.join(EXAMPLES, "g27_pieces.fa"), os.path.join(EXAMPLES, "els37_pieces.fa")],
         under_memory_limits([20000, 100000, 300000, 600000, 900000, 1200000, 8000000], 2),
         files={}, stderr_has=["please use mono-threaded vesk", "complete report"]),
    # The genome pair where allocations inside the search threads fail from run to run.
    case("H. pylori pair around the limit the search needs",
         # A fixed thread budget, so that the memory the search needs does not follow the CPUs
         # of the machine: below about 200 MB it cannot have its tables, below about 300 MB its
         # threads, above it finishes.
         ["--threads", "4", "-d", "0", "{data:hpylori_G27.fa.gz}", "{data:hpylori_ELS37.fa.gz}"],
         under_memory_limits([150000, 250000, 350000, 400000, 1000000, 1600000], 2), files={},
         stderr_has=["* Allocation Error :"]),
    case("one named pipe as both files", ["-d", "0", "pipe", "pipe"], fifo_named_twice),
    case("a standard input pipe as both files", ["-d", "0", "/dev/stdin", "/dev/stdin"], stdin_named_twice),
    case("SIGTERM while the -o report is written", ["{file:q.fa}", "{file:t.fa}"],
         interrupted_while_writing(signal.SIGTERM, tries=4), files=MANY),
    case("SIGINT while the -o report is written", ["{file:q.fa}", "{file:t.fa}"],
         interrupted_while_writing(signal.SIGINT, tries=2), files=MANY),
]
