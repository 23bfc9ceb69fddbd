#!/usr/bin/env python3
"""Dot plots of real runs, rendered and looked at: the genome pair and one genome against itself.

Usage: dotplot_real.py VESK VESK_DOTPLOT FIRST.fa.gz SECOND.fa.gz [KEEP_DIR]

Both files hold one chunk. Runs vesk -d 5 on FIRST against SECOND and on FIRST against a second copy of itself, draws each
report with vesk-dotplot and renders it with rsvg-convert. In each picture: it is not blank, both
colours are present, the title counts the report's records, and the three longest alignments of
each orientation are drawn in their colour at three points where their coordinates put them. The
self comparison must also show its main diagonal in the forward colour from corner to corner.
With KEEP_DIR the SVG and PNG files are kept there for a person to look at.
Exits 0 when both pictures pass, 1 otherwise, 77 when rsvg-convert or an input file is missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

import support

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from render_check import decode_png, is_forward, is_reverse, near  # noqa: E402


def records(report):
    out = []
    for line in support.data_lines(report):
        c = line.split("\t")
        out.append(dict(strand=c[8], qsize=int(c[10]), q0=int(c[11]), q1=int(c[12]),
                        tsize=int(c[14]), t0=int(c[15]), t1=int(c[16])))
    return out


def draw(vesk, dotplot, renderer, first, second, names, folder, stem):
    report = support.run_vesk(vesk, ["-d", "5", first, second])
    psl, svg, png = (os.path.join(folder, stem + ext) for ext in (".psl", ".svg", ".png"))
    with open(psl, "w") as f:
        f.write(report)
    subprocess.run([dotplot, "-q", names[0], "-t", names[1], "-o", svg, psl], check=True)
    subprocess.run([renderer, "-f", "png", "-o", png, svg], check=True)
    with open(svg) as f:
        text = f.read()
    with open(png, "rb") as f:
        picture = decode_png(f.read())
    return records(report), text, picture


def check(stem, recs, text, picture, self_pair):
    width, height, rows = picture
    faults = []
    area = re.search(r'<rect id="plot-area" x="([\d.]+)" y="([\d.]+)" width="([\d.]+)" '
                     r'height="([\d.]+)"', text)
    if not area:
        return [f"{stem}: the SVG has no plot-area frame"]
    left, top, w, h = (float(v) for v in area.groups())
    qsize, tsize = recs[0]["qsize"], recs[0]["tsize"]

    def at(q, t):  # positions -> pixel; the vertical axis grows upwards
        return left + q / qsize * w, top + h - t / tsize * h

    title = re.search(r'<text id="title"[^>]*>([^<]*)</text>', text)
    if not title or not title.group(1).endswith(f" {len(recs)} alignments"):
        faults.append(f"{stem}: title {title and title.group(1)!r} does not count "
                      f"{len(recs)} alignments")
    painted = sum(1 for row in rows for p in row if p != (255, 255, 255))
    if painted < 0.01 * width * height:
        faults.append(f"{stem}: picture is almost blank ({painted} painted pixels)")
    forward = sum(1 for row in rows for p in row if is_forward(p))
    reverse = sum(1 for row in rows for p in row if is_reverse(p))
    if forward < 500 or reverse < 500:
        faults.append(f"{stem}: colours missing: {forward} forward and {reverse} reverse pixels")
    for minus, test in ((False, is_forward), (True, is_reverse)):
        longest = sorted((r for r in recs if (r["strand"] == "-") == minus),
                         key=lambda r: r["q0"] - r["q1"])[:3]
        for r in longest:
            for f in (0.25, 0.5, 0.75):
                q = r["q0"] + f * (r["q1"] - r["q0"])
                t = r["t1"] - f * (r["t1"] - r["t0"]) if minus else r["t0"] + f * (r["t1"] - r["t0"])
                if not near(rows, *at(q, t), test):
                    faults.append(f"{stem}: {r['strand']} alignment {r['q0']}-{r['q1']} / "
                                  f"{r['t0']}-{r['t1']} not drawn at {f:.2f} of its length")
    if self_pair:
        missed = [k for k in range(1, 40) if not near(rows, *at(k / 40 * qsize, k / 40 * tsize),
                                                      is_forward)]
        if missed:
            faults.append(f"{stem}: main diagonal missing at {len(missed)} of 39 samples")
    return faults


def main():
    vesk, dotplot, first, second = sys.argv[1:5]
    keep = sys.argv[5] if len(sys.argv) > 5 else None
    support.require_files(first, second)
    renderer = shutil.which("rsvg-convert")
    if not renderer:
        support.skip("rsvg-convert is not installed (Debian package librsvg2-bin)")
    with tempfile.TemporaryDirectory(prefix="vesk-dotplot-real-") as tmp:
        folder = keep or tmp
        os.makedirs(folder, exist_ok=True)
        # The same genome given twice: the one-file form leaves out the trivial diagonal.
        copy = os.path.join(tmp, "copy_" + os.path.basename(first))
        shutil.copyfile(first, copy)
        a, b = os.path.basename(first), os.path.basename(second)
        faults = []
        for stem, pair, self_pair in (("pair", (first, second), False),
                                      ("self", (first, copy), True)):
            names = (a, a) if self_pair else (a, b)
            recs, text, picture = draw(vesk, dotplot, renderer, *pair, names, folder, stem)
            if not recs:
                faults.append(f"{stem}: the run gave no PSL record")
                continue
            faults += check(stem, recs, text, picture, self_pair)
    support.finish(faults, "the dot plots of the real runs show their alignments where they belong")


if __name__ == "__main__":
    main()
