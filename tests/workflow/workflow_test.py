#!/usr/bin/env python3
"""The Snakemake workflow of workflow/ on three small genomes, all against all.

Usage: workflow_test.py VESK VESK_DOTPLOT SOURCE_DIR [SHARED_DATA_DIR]

1. A local run (snakemake --cores): every per-pair report is byte-identical to the direct run
   of vesk on that pair (the multi-chunk first files are searched one chunk per job); the
   summary table agrees with the direct runs in another format (BLAST-like tabular), read here
   independently; a dot plot per pair; the warnings of every job in one table.
2. A second run has nothing to do.
3. A search job killed while it writes (SIGKILL) leaves no report of its pair; a rerun
   completes it, equal to the direct run.
4. The same workflow through the local cluster profile (each job a background process of its
   own) gives the same files, byte for byte.
5. With the shared LASTZ-style data present: two lists (queries x targets), gzip inputs.
6. The default settings (a standard format, the one-to-one set of each pair): each report is the
   direct one-to-one run of its pair, and the summary table gives vesk's --summary figures.
Exits 0 on success, 1 on a failure, 77 when snakemake is not installed.
"""
import gzip
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

VESK, DOTPLOT, SOURCE = sys.argv[1], sys.argv[2], sys.argv[3]
SHARED = sys.argv[4] if len(sys.argv) > 4 else ""
SNAKEFILE = os.path.join(SOURCE, "workflow", "Snakefile")
LETTERS = set("ACGTRYNUKWSMVHDBacgtrynukwsmvhdb")
FAILURES = []


def fail(text):
    FAILURES.append(text)
    print("FAIL: " + text, flush=True)


def read_fasta(path):
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt") as f:
        return sum(sum(c in LETTERS for c in line) for line in f if not line.startswith(">"))


def third_genome(folder):
    """Three chunks made of mutated pieces of both example genomes, gzip-compressed."""
    rng = random.Random(18)

    def body(path):
        with open(path) as f:
            return "".join(l.strip() for l in f if not l.startswith(">"))

    def mutate(s):
        return "".join(rng.choice("ACGT") if rng.random() < 0.04 else c for c in s)

    g27 = body(os.path.join(SOURCE, "examples", "g27_pieces.fa"))
    els = body(os.path.join(SOURCE, "examples", "els37_pieces.fa"))
    chunks = [mutate(g27[500:3500]), mutate(els[1000:2500]), mutate(g27[4200:6800] + els[6000:8000])]
    path = os.path.join(folder, "mosaic.fa.gz")
    with gzip.open(path, "wt") as f:
        for i, c in enumerate(chunks):
            f.write(f">mosaic_{i + 1} piece {i + 1}\n" + "\n".join(c[j:j + 70] for j in range(0, len(c), 70)) + "\n")
    return path


def write_config(folder, genomes=None, queries=None, targets=None, vesk=VESK, defaults=False):
    lines = [f"vesk: {vesk}", f"dotplot_program: {DOTPLOT}", "threads: 2", "dotplot: true"]
    if not defaults:
        lines += ['format: "5"', "sort: 70", 'options: ""', "summary: true", "one_to_one: false"]
    for key, paths in (("genomes", genomes), ("queries", queries), ("targets", targets)):
        lines.append(f"{key}: [" + ", ".join(f'"{p}"' for p in (paths or [])) + "]")
    path = os.path.join(folder, "config.yaml")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def snakemake(folder, *extra, env=None):
    command = ["snakemake", "-s", SNAKEFILE, "--directory", folder, "--configfile",
               os.path.join(folder, "config.yaml")] + list(extra)
    return subprocess.run(command, capture_output=True, text=True, timeout=900,
                          env=dict(os.environ, **(env or {})))


def genome_id(path):
    name = os.path.basename(path)
    name = name[:-3] if name.endswith(".gz") else name
    return name.rsplit(".", 1)[0]


def direct(first, second, display):
    p = subprocess.run([VESK, "-d", display, "-s", "70", first, second], capture_output=True,
                       timeout=300)
    if p.returncode:
        raise RuntimeError(f"direct run of {first} {second}: status {p.returncode}")
    return p.stdout


def check_reports(folder, pairs):
    for first, second in pairs:
        path = os.path.join(folder, "results", "reports", genome_id(first), genome_id(second) + ".psl")
        if not os.path.exists(path):
            fail(f"no report {path}")
            continue
        with open(path, "rb") as f:
            if f.read() != direct(first, second, "5"):
                fail(f"{path} differs from the direct run")
        svg = os.path.join(folder, "results", "dotplots", genome_id(first), genome_id(second) + ".svg")
        if not os.path.exists(svg) or b"<svg" not in open(svg, "rb").read(4096):
            fail(f"no dot plot {svg}")


def covered(intervals):
    points, total, end = sorted(intervals), 0, -1
    for start, stop in points:
        total += max(0, stop - max(start, end))
        end = max(end, stop)
    return total


def check_summary(folder, pairs):
    """Each line against the BLAST-like tabular report of the direct run of its pair."""
    with open(os.path.join(folder, "results", "summary.tsv")) as f:
        rows = [line.rstrip("\n").split("\t") for line in f]
    if rows[0][:3] != ["query", "target", "alignments"] or len(rows) != len(pairs) + 1:
        fail(f"summary table has {len(rows)} lines, header {rows[0]}")
        return
    for row, (first, second) in zip(rows[1:], pairs):
        q_iv, t_iv, count, weight, weighted = {}, {}, 0, 0, 0.0
        for line in direct(first, second, "2").decode().splitlines():
            if line.startswith("#"):
                continue
            c = line.split("\t")
            count += 1
            q_iv.setdefault(c[0], []).append((int(c[6]) - 1, int(c[7])))
            s1, s2 = sorted((int(c[8]), int(c[9])))
            t_iv.setdefault(c[1], []).append((s1 - 1, s2))
            weight += int(c[3])
            weighted += float(c[2]) * int(c[3])
        q_aln = sum(covered(v) for v in q_iv.values())
        t_aln = sum(covered(v) for v in t_iv.values())
        q_len, t_len = read_fasta(first), read_fasta(second)
        expected = [genome_id(first), genome_id(second), str(count), str(q_len), str(q_aln),
                    f"{100.0 * q_aln / q_len:.2f}", str(t_len), str(t_aln), f"{100.0 * t_aln / t_len:.2f}"]
        if row[:9] != expected or count == 0 or abs(float(row[9]) - weighted / weight) > 0.01:
            fail(f"summary line {row} disagrees with the report: {expected}, identity "
                 f"{weighted / weight if weight else 'NA'}")


def check_warnings(folder, jobs):
    """warnings.tsv names every job of every pair; these genomes are AT-rich enough that every job
    corrects the matrix for composition, and none reaches the -O limit."""
    with open(os.path.join(folder, "results", "warnings.tsv")) as f:
        rows = [line.rstrip("\n").split("\t") for line in f]
    if rows[:1] != [["query", "target", "part", "warning", "detail"]]:
        fail(f"warnings.tsv header {rows[:1]}")
        return
    expected = [[genome_id(first), genome_id(second), part,
                 "substitution matrix was modified due to sequences composition bias", ""]
                for (first, second), parts in jobs for part in parts]
    if rows[1:] != expected:
        fail(f"warnings.tsv holds {rows[1:]}, expected {expected}")
def check_one_to_one(folder, pairs):
    """Default settings: PSL reports of the one-to-one sets, vesk's summary figures."""
    with open(os.path.join(folder, "results", "summary.tsv")) as f:
        rows = [line.rstrip("\n").split("\t") for line in f][1:]
    for row, (first, second) in zip(rows, pairs):
        summary = os.path.join(folder, "direct.tsv")
        p = subprocess.run([VESK, "--format", "psl", "-s", "70", "--one-to-one", "--summary", summary,
                            first, second], capture_output=True, timeout=300)
        path = os.path.join(folder, "results", "reports", genome_id(first), genome_id(second) + ".psl")
        if p.returncode or not os.path.exists(path) or open(path, "rb").read() != p.stdout:
            fail(f"{path} is not the direct one-to-one report")
            continue
        with open(summary) as f:
            figures = {r[0]: r[1:] for r in (l.rstrip("\n").split("\t") for l in f if l[0] != "#")}
        expected = [genome_id(first), genome_id(second), figures["alignments"][0],
                    figures["bases"][0], figures["aligned_bases"][0], figures["aligned_percent"][0],
                    figures["bases"][1], figures["aligned_bases"][1], figures["aligned_percent"][1],
                    figures["average_identity"][0], figures["breakpoints"][0], figures["breakpoints"][1]]
        if row != expected:
            fail(f"summary line {row} is not vesk's summary {expected}")
    if len(rows) != len(pairs):
        fail(f"{len(rows)} summary lines for {len(pairs)} pairs")


def result_files(folder):
    root = os.path.join(folder, "results")
    found = {}
    for base, _, names in os.walk(root):
        for name in names:
            rel = os.path.relpath(os.path.join(base, name), root)
            if not rel.startswith("logs"):
                with open(os.path.join(base, name), "rb") as f:
                    found[rel] = f.read()
    return found


def hold_wrapper(folder):
    """A vesk that, while the file `hold` exists, starts a search job's report and stops there
    (to be killed); otherwise it is vesk itself."""
    path = os.path.join(folder, "vesk-wrapper")
    with open(path, "w") as f:
        f.write(f"""#!/bin/sh
case " $* " in
  *" --search-space "*)
    if [ -f "{folder}/hold" ]; then
      while [ "$1" != "-o" ]; do shift; done
      printf 'half a report' > "$2"
      echo $$ > "{folder}/held.part" && mv "{folder}/held.part" "{folder}/held"
      exec sleep 300
    fi ;;
esac
exec "{VESK}" "$@"
""")
    os.chmod(path, 0o755)
    return path


def kill_midway(folder, victim):
    """Holds the first search job, kills it, checks that its pair has no report, reruns."""
    report = os.path.join(folder, "results", "reports", genome_id(victim[0]), genome_id(victim[1]) + ".psl")
    os.remove(report)
    open(os.path.join(folder, "hold"), "w").close()
    run = subprocess.Popen(["snakemake", "-s", SNAKEFILE, "--directory", folder, "--configfile",
                            os.path.join(folder, "config.yaml"), "--cores", "1"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    held = os.path.join(folder, "held")
    for _ in range(1200):
        if os.path.exists(held) or run.poll() is not None:
            break
        time.sleep(0.05)
    if not os.path.exists(held):
        run.kill()
        fail("no search job started: " + run.communicate()[0][-2000:])
        return
    os.kill(int(open(held).read()), signal.SIGKILL)
    output = run.communicate(timeout=300)[0]
    os.remove(os.path.join(folder, "hold"))
    if run.returncode == 0:
        fail("snakemake succeeded although a job was killed")
    if os.path.exists(report):
        fail(f"{report} exists after its job was killed")
    rerun = snakemake(folder, "--cores", "2")
    if rerun.returncode != 0:
        fail("rerun after the kill failed: " + rerun.stderr[-3000:])
    if "Nothing to be done" in rerun.stderr:
        fail("the rerun after the kill found nothing to do: " + output[-2000:])


def main():
    if not shutil.which("snakemake"):
        print("SKIP: snakemake is not installed")
        sys.exit(77)
    with tempfile.TemporaryDirectory(prefix="vesk-workflow-") as top:
        local, cluster = os.path.join(top, "local"), os.path.join(top, "cluster")
        os.makedirs(local)
        os.makedirs(cluster)
        genomes = [third_genome(top), os.path.join(SOURCE, "examples", "g27_pieces.fa"),
                   os.path.join(SOURCE, "examples", "els37_pieces.fa")]
        pairs = [(genomes[i], genomes[j]) for i in range(3) for j in range(i + 1, 3)]
        wrapper = hold_wrapper(local)
        write_config(local, genomes=genomes, vesk=wrapper)

        run = snakemake(local, "--cores", "4")
        if run.returncode != 0:
            fail("local run failed: " + run.stderr[-3000:])
            sys.exit(1)
        check_reports(local, pairs)
        check_summary(local, pairs)
        # The three-chunk mosaic is searched one chunk per job, the two-chunk genomes too.
        check_warnings(local, list(zip(pairs, [["1", "2", "3"], ["1", "2", "3"], ["1", "2"]])))
        logs = os.path.join(local, "results", "logs", "search", "mosaic", "g27_pieces")
        if sorted(os.listdir(logs)) != ["1.log", "2.log", "3.log"]:
            fail(f"the three-chunk first file was not searched one chunk per job: {os.listdir(logs)}")

        again = snakemake(local, "--cores", "4")
        if again.returncode != 0 or "Nothing to be done" not in again.stderr:
            fail("second run was not a no-op: " + again.stderr[-2000:])

        kill_midway(local, pairs[0])
        check_reports(local, pairs)

        write_config(cluster, genomes=genomes, vesk=wrapper)
        profile = os.path.join(SOURCE, "workflow", "profiles", "local")
        # CI=true makes snakemake poll the job status every second instead of every ten.
        via = snakemake(cluster, "--profile", profile, env={"CI": "true"})
        if via.returncode != 0:
            fail("cluster run failed: " + via.stderr[-3000:])
        elif result_files(cluster) != result_files(local):
            fail("the cluster run's results differ from the local run's: "
                 f"{sorted(result_files(cluster))} vs {sorted(result_files(local))}")
        elif not os.listdir(os.path.join(cluster, ".snakemake", "local-jobs")):
            fail("the cluster run submitted no job")

        lastz = [os.path.join(SHARED, n) for n in ("pseudopig.fa.gz", "pseudocat.fa.gz", "pseudopig2.fa.gz")]
        if SHARED and all(os.path.exists(p) for p in lastz):
            lists = os.path.join(top, "lists")
            os.makedirs(lists)
            write_config(lists, queries=lastz[:1], targets=lastz[1:])
            two = snakemake(lists, "--cores", "4")
            if two.returncode != 0:
                fail("queries x targets run failed: " + two.stderr[-3000:])
            else:
                check_reports(lists, [(lastz[0], lastz[1]), (lastz[0], lastz[2])])
                check_summary(lists, [(lastz[0], lastz[1]), (lastz[0], lastz[2])])
        else:
            print("note: shared LASTZ-style data absent, queries x targets part skipped")

        plain = os.path.join(top, "defaults")
        os.makedirs(plain)
        write_config(plain, genomes=genomes, defaults=True)
        run = snakemake(plain, "--cores", "4")
        if run.returncode != 0:
            fail("run with the default settings failed: " + run.stderr[-3000:])
        else:
            check_one_to_one(plain, pairs)
    if FAILURES:
        sys.exit(1)
    print("workflow runs agree with the direct runs")


if __name__ == "__main__":
    main()
