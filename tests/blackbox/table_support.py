"""Helpers shared by the black-box case tables: seeded random DNA for the fixtures, the bytes of
a file of the repository, and whether the binary under test is a sanitizer build."""
import os
import random

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


class RandomDna:
    """Random DNA from a generator with a seed of its own, so that a table's fixtures are the
    same letters on every run whatever the other tables draw."""

    def __init__(self, seed):
        self.rng = random.Random(seed)

    def seq(self, n):
        return "".join(self.rng.choice("ACGT") for _ in range(n))

    def mutate(self, s, every, random_start=False):
        """s with a random base at every `every`-th position, from position 0 or, with
        random_start, from a random position below `every`."""
        t = list(s)
        start = self.rng.randrange(every) if random_start else 0
        for i in range(start, len(t), every):
            t[i] = self.rng.choice("ACGT")
        return "".join(t)


def repository_file(path):
    """The bytes of a file given by its path from the top of the repository."""
    with open(os.path.join(ROOT, path), "rb") as f:
        return f.read()


def sanitized(binary):
    """True when the binary was built with AddressSanitizer or ThreadSanitizer."""
    with open(binary, "rb") as f:
        body = f.read()
    return b"__asan_init" in body or b"__tsan_init" in body
