"""Black-box cases of vesk-dotplot (run by tests/blackbox/run_cases.py with the tool's path)."""
import os
import re

FWD = "100\t0\t0\t0\t0\t0\t0\t0\t+\tq1\t1000\t0\t100\tt1\t2000\t10\t110\t1\t100,\t0,\t10,\n"
REV = "50\t0\t0\t0\t0\t0\t0\t0\t-\tq1\t1000\t900\t950\tt1\t2000\t0\t50\t1\t50,\t50,\t0,\n"
MAF = ("##maf version=1\n\na score=90 E=1e-30\ns q1 0 100 + 1000 " + "A" * 100 + "\ns t1 10 100 + 2000 "
       + "A" * 100 + "\n\na score=9 E=0.5\ns q1 900 50 + 1000 " + "C" * 50 + "\ns t1 0 50 - 2000 " + "G" * 50 + "\n")
HEADER = ("psLayout version 3\n\nmatch\tmis- \trep. \tN's\n     \tmatch\tmatch\t   \n"
          "-----------------------------------------------------\n")
TRY = "Try 'vesk-dotplot -h' for help.\n"


def svg_ok(status, out, err, folder):
    if not out.startswith("<?xml") or not out.endswith("</svg>\n"):
        return "standard output is not a whole SVG document"
    return None


def file_is(name, wanted):
    def check(status, out, err, folder):
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            got = f.read()
        if wanted not in got:
            return f"{name} lacks {wanted!r}"
        return None
    return check


LONG_NAME = "chr2_a_rather_long_chunk_name_that_does_not_fit_its_share_of_the_axis"
TWO_CHUNKS = FWD + ("100\t0\t0\t0\t0\t0\t0\t0\t+\t" + LONG_NAME +
                    "\t600\t0\t100\tt1\t2000\t10\t110\t1\t100,\t0,\t10,\n")


def names_along(status, out, err, folder):
    """Both first-file names lie along the axis; the long one is cut, not turned."""
    labels = re.findall(r'<text class="chunk"[^>]*?( transform="[^"]*")?>([^<]*)</text>', out)
    along = [text for turn, text in labels if not turn]
    if "q1" not in along:
        return f"q1 is not written along its axis: {labels}"
    cut = [t for t in along if t.endswith("...") and LONG_NAME.startswith(t[:-3])]
    if not cut or len(cut[0]) < 15:
        return f"the long name is not cut along its axis: {labels}"
    return None


CASES = [
    {"name": "a long chunk name is cut along its axis", "args": ["-"], "stdin": TWO_CHUNKS,
     "check": names_along},
    {"name": "help", "args": ["-h"], "stdout_has": ["Usage: vesk-dotplot", "--title"],
     "stderr": ""},
    {"name": "stdin with header, track line and CRLF", "args": [],
     "stdin": HEADER + 'track name="q1" description="empty"\r\n' + FWD.replace("\n", "\r\n") + REV,
     "stderr": "", "check": svg_ok,
     "stdout_has": ["standard input \u2014 2 alignments".encode().decode("latin-1"),
                    "forward (+): 1", "first file (qName)"]},
    {"name": "names from -q and -t", "args": ["-q", "a.fa", "-t", "b.fa", "{file:r.psl}"],
     "files": {"r.psl": FWD}, "check": svg_ok,
     "stdout_has": ["a.fa vs b.fa \u2014 1 alignment<".encode().decode("latin-1"),
                    "first file: a.fa", "second file: b.fa"]},
    {"name": "title from the report name", "args": ["r.psl"], "files": {"r.psl": FWD},
     "stdout_has": ["r.psl \u2014 1 alignment<".encode().decode("latin-1")]},
    {"name": "--title with markup is escaped", "args": ["--title", "a<b & c", "-"], "stdin": FWD,
     "stdout_has": ["a&lt;b &amp; c \u2014 1 alignment".encode().decode("latin-1")]},
    {"name": "empty report gives an empty plot", "args": ["{file:e.psl}"], "files": {"e.psl": ""},
     "check": svg_ok, "stdout_has": ["no alignments", "0 alignments"]},
    {"name": "-o writes the file only", "args": ["-o", "{file:p.svg}", "{file:r.psl}"],
     "files": {"r.psl": FWD}, "stdout": "", "stderr": "", "check": file_is("p.svg", "</svg>")},
    {"name": "malformed report leaves an existing -o file alone",
     "args": ["-o", "{file:p.svg}", "{file:r.psl}"],
     "files": {"r.psl": FWD + "oops\n", "p.svg": "old plot"}, "status": 1, "stdout": "",
     "stderr": "vesk-dotplot: r.psl:2: expected 21 tab-separated columns, found 1\n",
     "check": file_is("p.svg", "old plot")},
    {"name": "minus-strand starts not on the reverse complement", "args": ["-"],
     "stdin": REV.replace("\t50,\t0,\n", "\t900,\t0,\n"), "status": 1, "stdout": "",
     "stderr": "vesk-dotplot: standard input:1: column 20 (qStarts) block 1 (start 900, size 50) "
               "lies outside the aligned interval 900-950 (minus-strand starts are counted on "
               "the reverse complement)\n"},
    {"name": "missing report", "args": ["none.psl"], "status": 1, "stdout": "",
     "stderr": "vesk-dotplot: cannot open none.psl: No such file or directory\n"},
    {"name": "unwritable output", "args": ["-o", "/dev/full", "{file:r.psl}"],
     "files": {"r.psl": FWD}, "status": 1,
     "stderr": "vesk-dotplot: cannot write the plot to /dev/full\n"},
    {"name": "unknown option", "args": ["-x"], "status": 1, "stdout": "",
     "stderr": "vesk-dotplot: unknown option \"-x\"\n" + TRY},
    {"name": "option without value", "args": ["a.psl", "-o"], "status": 1,
     "stderr": "vesk-dotplot: option -o needs a value\n" + TRY},
    {"name": "two reports", "args": ["a.psl", "b.psl"], "status": 1,
     "stderr": "vesk-dotplot: more than one input report given (\"b.psl\")\n" + TRY},
    {"name": "E-value filter on a MAF report", "args": ["--max-evalue", "1e-10", "-"], "stdin": MAF,
     "check": svg_ok, "stderr": "",
     "stdout_has": ["standard input \u2014 1 alignment (1 left out by the filter)<".encode().decode("latin-1"),
                    "forward (+): 1"]},
    {"name": "length filter on a PSL report", "args": ["-l", "60", "-"], "stdin": FWD + REV, "check": svg_ok,
     "stdout_has": ["\u2014 1 alignment (1 left out by the filter)<".encode().decode("latin-1"),
                    "reverse (\u2212): 0".encode().decode("latin-1")]},
    {"name": "E-value filter on a PSL report", "args": ["-E", "1", "{file:r.psl}"], "files": {"r.psl": FWD},
     "status": 1, "stdout": "",
     "stderr": "vesk-dotplot: r.psl: PSL lines carry no E-value; draw a MAF, blast6 or PAF report "
               "(vesk --format maf) to filter by E-value\n"},
    {"name": "bad E-value", "args": ["-E", "-1"], "status": 1,
     "stderr": "vesk-dotplot: --max-evalue needs a non-negative number, not \"-1\"\n" + TRY},
    {"name": "bad length", "args": ["--min-length", "1e3"], "status": 1,
     "stderr": "vesk-dotplot: --min-length needs a non-negative integer, not \"1e3\"\n" + TRY},
    {"name": "size out of range", "args": ["-s", "50x"], "status": 1,
     "stderr": "vesk-dotplot: --size needs an integer between 100 and 20000, not \"50x\"\n" + TRY},
]

# The same two alignments as FWD and REV (plus one weak one) in blast6 (first file = query,
# 1-based, the subject's ends falling on minus) and in vesk's PAF (first file = target).
BLAST6 = ("q1\tt1\t100.000\t100\t0\t0\t1\t100\t11\t110\t1e-30\t180\n"
          "q1\tt1\t100.000\t50\t0\t0\t901\t950\t50\t1\t1e-10\t90.0\n"
          "q2\tt1\t90.000\t20\t2\t0\t1\t20\t300\t319\t5\t20.0\n")
PAF = ("t1\t2000\t10\t110\t+\tq1\t1000\t0\t100\t100\t100\t60\ttp:A:P\tNM:i:0\tAS:i:500\tZE:f:1e-30\n"
       "t1\t2000\t0\t50\t-\tq1\t1000\t900\t950\t50\t50\t60\ttp:A:P\tNM:i:0\tAS:i:250\tZE:f:1e-10\n")
LIST = ("# file\tnumber\tchunks\tletters\tpath\nfile\t1\t3\t1700\tq.fa\n"
        "chunk\t1\t1\t200\t1\tq0\nchunk\t1\t2\t1000\t1\tq1\nchunk\t1\t3\t500\t1\tq2\n")


def first_axis_order(*names):
    def check(status, out, err, folder):
        labels = [t for t in re.findall(r'<text class="chunk"[^>]*>([^<]*)</text>', out) if t in names]
        return None if labels[:len(names)] == list(names) else f"first-axis names in order {labels}"
    return check


CASES += [
    {"name": "blast6 report, E-value filter", "args": ["-E", "1", "{file:r.tsv}"], "files": {"r.tsv": BLAST6},
     "status": 0, "check": svg_ok,
     "stdout_has": ["\u2014 2 alignments (1 left out by the filter)<".encode().decode("latin-1"),
                    "forward (+): 1<", "reverse (\u2212): 1<".encode().decode("latin-1")]},
    {"name": "PAF report", "args": ["{file:r.paf}"], "files": {"r.paf": PAF}, "status": 0, "check": svg_ok,
     "stdout_has": ["\u2014 2 alignments<".encode().decode("latin-1"), "forward (+): 1<"]},
    {"name": "chunk list orders the first axis, chunks without alignments included",
     "args": ["--first-chunks", "{file:q.tsv}", "{file:r.tsv}"], "files": {"r.tsv": BLAST6, "q.tsv": LIST},
     "status": 0, "check": first_axis_order("q0", "q1", "q2")},
    {"name": "chunk list without a chunk of the report",
     "args": ["--first-chunks", "{file:q.tsv}", "{file:r.tsv}"],
     "files": {"r.tsv": BLAST6.replace("q2", "q9"), "q.tsv": LIST}, "status": 1, "stdout": "",
     "stderr": "vesk-dotplot: q.tsv: the chunk list has no chunk q9\n"},
]
