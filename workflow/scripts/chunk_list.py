"""Reads the chunk list that vesk --list-chunks writes for one genome (the first file)."""


def read_chunk_list(path):
    """(letters, [(chunk number, searchable)]) of the first file of the list."""
    letters, chunks = None, []
    with open(path) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "file" and fields[1] == "1":
                letters = int(fields[3])
            elif fields[0] == "chunk" and fields[1] == "1":
                chunks.append((int(fields[2]), fields[4] == "1"))
    if letters is None:
        raise ValueError(f"{path}: no file line: not a vesk --list-chunks list")
    return letters, chunks


def genome_letters(path):
    return read_chunk_list(path)[0]
