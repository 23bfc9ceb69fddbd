# A report that cannot be written completely never ends with status 0: a missing folder or a
# full device gives a message and status 1, a closed pipe kills the run by SIGPIPE (or, with
# SIGPIPE ignored, gives the write error and status 1).
import os
import random
import signal
import subprocess
import sys

rng = random.Random(5)
A = "".join(rng.choice("ACGT") for _ in range(3000))
B = "".join(c if i % 19 else "A" for i, c in enumerate(A))
FILES = {"a.fa": f">a\n{A}\n", "b.fa": f">b\n{B}\n"}
WRITE_ERROR = '* Error : "cannot write the report: '


def closed_pipe(ignore_sigpipe):
    # The read end is closed before the run starts, so the first report byte already fails.
    def check(status, out, err, folder):
        r, w = os.pipe()
        os.close(r)
        pre = (lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if ignore_sigpipe else None
        try:
            p = subprocess.run([sys.argv[2], os.path.join(folder, "a.fa"), os.path.join(folder, "b.fa")],
                               stdout=w, stderr=subprocess.PIPE, preexec_fn=pre, timeout=120)
        finally:
            os.close(w)
        err = p.stderr.decode("latin-1")
        if ignore_sigpipe:
            if p.returncode != 1 or WRITE_ERROR + "Broken pipe" not in err:
                return f"status {p.returncode}, stderr {err[-300:]!r}"
        elif p.returncode != -signal.SIGPIPE:
            return f"status {p.returncode}, expected death by SIGPIPE; stderr {err[-300:]!r}"
        return None
    return check


CASES = [
    dict(name="-o into a missing folder", args=["-o", "no/such/folder/r.txt", "{file:a.fa}", "{file:b.fa}"],
         files=FILES, status=1, stdout="",
         stderr_has=['* Error : " Can\'t create output file "no/such/folder/r.txt" "\n* Usage :']),
    dict(name="-o a folder", args=["-o", ".", "{file:a.fa}", "{file:b.fa}"], files=FILES, status=1,
         stderr_has=["Can't create output file"]),
]
for mode in range(6):
    CASES.append(dict(name=f"-o /dev/full -d {mode}", args=["-d", str(mode), "-o", "/dev/full",
                                                           "{file:a.fa}", "{file:b.fa}"],
                      files=FILES, status=1, stderr_has=[WRITE_ERROR + "No space left on device"]))
CASES += [
    dict(name="closed pipe", args=["{file:a.fa}", "{file:b.fa}"], files=FILES, check=closed_pipe(False)),
    dict(name="closed pipe, SIGPIPE ignored", args=["{file:a.fa}", "{file:b.fa}"], files=FILES,
         check=closed_pipe(True)),
]
