#!/usr/bin/env python3
"""Checks that every folder of src/ includes only folders on its own floor or a lower one.

Floors, from the ground up: run; sequence; records and stats; seed and align; hits, postproc and
output; cli; main.cpp. Folders of one floor may include each other, but the folder graph must have
no circle. tests/<folder>/ is held to the floor of src/<folder>/. Prints every offending include
and exits 1 if there is one.
"""
import pathlib
import re
import sys

FLOORS = {
    "run": 1,
    "sequence": 2,
    "records": 3, "stats": 3,
    "seed": 4, "align": 4,
    "hits": 5, "postproc": 5, "output": 5,
    "cli": 6,
}
MAIN_FLOOR = 7
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)


def folder_edges(root, tree):
    """Yields (file, from-folder, to-folder) for every include of a project folder."""
    base = root / tree
    for path in sorted(base.rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".h", ".cc"):
            continue
        rel = path.relative_to(base)
        if len(rel.parts) == 1:
            if tree == "src":
                source = "main"
            else:
                continue
        else:
            source = rel.parts[0]
        if source != "main" and source not in FLOORS:
            continue
        for target in INCLUDE.findall(path.read_text(errors="replace")):
            if target in FLOORS:
                yield path.relative_to(root), source, target


def find_circle(graph):
    """Returns one folder circle of the graph as a list, or None."""
    state = {}

    def visit(node, trail):
        state[node] = 1
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return trail[trail.index(nxt):] + [nxt] if nxt in trail else [node, nxt]
            if nxt not in state:
                found = visit(nxt, trail + [nxt])
                if found:
                    return found
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node, [node])
            if found:
                return found
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    faults = []
    graph = {}
    for tree in ("src", "tests"):
        for path, source, target in folder_edges(root, tree):
            floor = MAIN_FLOOR if source == "main" else FLOORS[source]
            if FLOORS[target] > floor:
                faults.append(f"{path}: {source}/ (floor {floor}) includes {target}/ (floor {FLOORS[target]})")
            if tree == "src" and source != target and source != "main":
                graph.setdefault(source, set()).add(target)
    circle = find_circle(graph)
    if circle:
        faults.append("folder circle: " + " -> ".join(circle))
    for line in faults:
        print(line)
    if faults:
        print(f"{len(faults)} layering fault(s)")
        return 1
    print("layers: every include goes to the same or a lower floor, no folder circle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
