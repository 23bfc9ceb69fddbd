#!/usr/bin/env python3
"""Renders the dot plot of a self comparison to PNG and checks what a reader would see.

Usage: render_check.py VESK_DOTPLOT FIXTURE.psl [KEEP.png]

The fixture compares chrA (6000 bp) and chrB (4000 bp) with themselves: two forward
alignments on the main diagonal, and a reverse alignment chrA 1000-2000 against chrB 500-1500
plus its mirror. The checks: the picture is not blank, the main diagonal is drawn from corner
to corner of the plot area in the forward colour, the reverse alignment is drawn in the other
colour where its forward coordinates put it, and a region with no alignment stays empty.
Exits 77 (skipped) when rsvg-convert is not installed.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib


def decode_png(data):
    """Returns (width, height, rows of (r, g, b) tuples) of an 8-bit RGB/RGBA PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, f"unsupported PNG {header}"
    bpp = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([blend(line[x * bpp:x * bpp + bpp]) for x in range(width)])
        prev = line
    return width, height, rows


def blend(px):
    """Composites a pixel over white, so transparent areas read as background."""
    if len(px) == 3:
        return tuple(px)
    alpha = px[3] / 255.0
    return tuple(int(round(v * alpha + 255 * (1 - alpha))) for v in px[:3])


def is_forward(p):  # blue
    return p[2] - p[0] > 40


def is_reverse(p):  # orange
    return p[0] - p[2] > 60


def near(rows, x, y, test, radius=2):
    for yy in range(int(y) - radius, int(y) + radius + 1):
        for xx in range(int(x) - radius, int(x) + radius + 1):
            if 0 <= yy < len(rows) and 0 <= xx < len(rows[0]) and test(rows[yy][xx]):
                return True
    return False


def main():
    tool, fixture = sys.argv[1], sys.argv[2]
    keep = sys.argv[3] if len(sys.argv) > 3 else None
    renderer = shutil.which("rsvg-convert")
    if not renderer:
        print("SKIP: rsvg-convert is not installed (Debian package librsvg2-bin)")
        sys.exit(77)
    with tempfile.TemporaryDirectory(prefix="vesk-dotplot-") as folder:
        svg = os.path.join(folder, "plot.svg")
        png = keep or os.path.join(folder, "plot.png")
        subprocess.run([tool, "-q", "self.fa", "-t", "self.fa", "-o", svg, fixture], check=True)
        subprocess.run([renderer, "-f", "png", "-o", png, svg], check=True)
        with open(svg) as f:
            text = f.read()
        with open(png, "rb") as f:
            width, height, rows = decode_png(f.read())

    area = re.search(r'<rect id="plot-area" x="([\d.]+)" y="([\d.]+)" width="([\d.]+)" '
                     r'height="([\d.]+)"', text)
    assert area, "the SVG has no plot-area frame"
    left, top, w, h = (float(v) for v in area.groups())
    assert left + w <= width and top + h <= height, "the plot area lies outside the picture"

    def at(q, t):  # fraction of each axis -> pixel; the vertical axis grows upwards
        return left + q * w, top + h - t * h

    faults = []
    painted = sum(1 for row in rows for p in row if p != (255, 255, 255))
    if painted < 0.01 * width * height:
        faults.append(f"picture is almost blank ({painted} painted pixels)")
    forward = sum(1 for row in rows for p in row if is_forward(p))
    reverse = sum(1 for row in rows for p in row if is_reverse(p))
    if forward < 200 or reverse < 50:
        faults.append(f"colours missing: {forward} forward and {reverse} reverse pixels")

    missed = [k for k in range(1, 40) if not near(rows, *at(k / 40, k / 40), is_forward)]
    if missed:
        faults.append(f"main diagonal missing at {len(missed)} of 39 samples, first at {missed[0]}/40")
    # chrA 1000-2000 against chrB 500-1500 (chrB starts at 6000 of 10000 on each axis), falling;
    # and its mirror, chrB 500-1500 against chrA 1000-2000.
    for q, t in ((1000, 7500), (1500, 7000), (2000, 6500), (6500, 2000), (7000, 1500), (7500, 1000)):
        if not near(rows, *at(q / 10000, t / 10000), is_reverse):
            faults.append(f"reverse alignment not drawn at first {q}, second {t}")
    for q, t in ((0.3, 0.8), (0.8, 0.3), (0.45, 0.2)):
        if near(rows, *at(q, t), lambda p: is_forward(p) or is_reverse(p), radius=4):
            faults.append(f"alignment colour in an empty region at {q}, {t}")

    for fault in faults:
        print("FAULT:", fault)
    if faults:
        sys.exit(1)
    print(f"render check passed ({width}x{height}, {forward} forward and {reverse} reverse pixels)")


if __name__ == "__main__":
    main()
