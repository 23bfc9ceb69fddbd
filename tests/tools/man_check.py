#!/usr/bin/env python3
"""Checks the man page: groff formats it without a warning, and it documents every option.

Usage: man_check.py vesk.1                               (the options of vesk)
       man_check.py vesk-dotplot.1 --help-of vesk-dotplot  (the options its -h lists)
Exits 77, skipped, when groff is not installed.
"""
import re
import shutil
import subprocess
import sys

OPTIONS = [("-h", "--help"), ("-v", "--version"), ("-d", "--display"), ("-r", "--reverse"),
           ("-o", "--output"), ("-l", "--lowercase"), ("-s", "--sort"), ("-T", "--Tandems"),
           ("-O", "--nbO"), ("-S", "--nbs"), ("-M", "--Matrix"), ("-C", "--Costs"),
           ("-G", "--Gaps"), ("-X", "--Xdrop"), ("-E", "--Expectation"), ("-L", "--Lambda"),
           ("-W", "--Windows"), ("-w", "--window"), ("-p", "--pattern"),
           ("-c", "--hitcriterion"), ("-e", "--entropy"), ("-t", "--trim"), ("-a", "--alpha"),
           ("-i", "--indels"), ("-m", "--mutations")]
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "PIPELINE", "OPTIONS", "FORMATS", "EXIT STATUS",
            "EXAMPLES"]


def options_of(binary):
    """(short, long) pairs of the option lines of `binary -h`; short is None for long-only ones."""
    text = subprocess.run([binary, "-h"], capture_output=True, text=True).stdout
    pairs = re.findall(r"^\s+(?:(-\w), )?(--[\w-]+)", text, re.M)
    return [(short or None, long) for short, long in pairs]


def main():
    page = sys.argv[1]
    options, sections = OPTIONS, SECTIONS
    if len(sys.argv) == 4 and sys.argv[2] == "--help-of":
        options = options_of(sys.argv[3])
        sections = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES"]
        if not options:
            print("FAULT: no option found in the help text")
            sys.exit(1)
    if not shutil.which("groff"):
        print("SKIP: groff is not installed")
        sys.exit(77)
    p = subprocess.run(["groff", "-man", "-Tutf8", "-ww", page], capture_output=True,
                       env={"LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"})
    faults = []
    if p.returncode != 0 or p.stderr:
        faults.append("groff: " + p.stderr.decode(errors="replace"))
    text = re.sub(r".\x08", "", p.stdout.decode("utf-8", errors="replace"))
    text = text.replace("\u2010", "-").replace("\u2212", "-")
    for short, long in options:
        entry = f"{re.escape(short)}, {re.escape(long)}" if short else re.escape(long)
        if not re.search(rf"^\s+{entry}\b", text, re.M):
            faults.append(f"option {short + ', ' if short else ''}{long} has no entry")
    for section in sections:
        if not re.search(rf"^{section}$", text, re.M):
            faults.append(f"section {section} is missing")
    for fault in faults:
        print("FAULT:", fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
