"""Split runs and their sizes: --list-chunks prints each file's chunks as the search counts them,
and with --search-space the single-chunk runs (-S k) of a multi-chunk first file, concatenated in
chunk order with the header once, are byte-identical to the whole run in the sort modes that keep
first-file chunks together (10-18, 30-38, 70-78), in every format."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "realdata"))
from split_runs import compare_split  # noqa: E402
from table_support import RandomDna  # noqa: E402

dna = RandomDna(18)
seq = dna.seq
COMPLEMENT = str.maketrans("ACGT", "TGCA")


def mutate(s, every):
    return dna.mutate(s, every, random_start=True)


S0, S1 = seq(2500), seq(2500)
# q1 shares a piece of s0 (forward), q3 one of s1 on the reverse strand, q4 pieces of both; q2 is
# shorter than the smallest seed span, so the whole run skips it and no shard is made for it.
FIRST = (f">q1 one\n{seq(200)}{mutate(S0[300:1300], 6)}{seq(300)}\n>q2\nACGTACGTAC\n"
         f">q3\n{mutate(S1[800:2000][::-1].translate(COMPLEMENT), 5)}\n"
         f">q4\n{mutate(S0[1500:2100], 4)}{mutate(S1[100:700], 7)}\n")
SECOND = f">s0\n{S0}\n>s1\n{S1}\n"
FILES = {"first.fa": FIRST, "second.fa": SECOND}
FORMATS = ["-d", "0", "-d", "1", "-d", "2", "-d", "3", "-d", "4", "-d", "5"]


def split_case(name, options):
    def check(status, out, err, folder):
        return compare_split(sys.argv[2],
                             os.path.join(folder, "first.fa"), os.path.join(folder, "second.fa"),
                             options)
    return dict(name=name, args=["--list-chunks", "{file:first.fa}", "{file:second.fa}"],
                files=FILES, check=check)


LISTED = ">a  b\tc\nACGTACGTACGTA\nCGT\n>short\nACGT\n"
LISTING_HEAD = ("# file\tnumber\tchunks\tletters\tpath\n"
                "# chunk\tfile\tnumber\tletters\tsearchable\tname\n"
                "# search-space\tfirst letters\tsecond letters\tproduct\n")
# Chunks are listed by the first word of their header, as the standard formats name them.
LISTING_A = "file\t1\t2\t20\tlisted.fa\nchunk\t1\t1\t16\t1\ta\nchunk\t1\t2\t4\t0\tshort\n"


def read_back(name, expected):
    def check(status, out, err, folder):
        with open(os.path.join(folder, name)) as f:
            got = f.read()
        return None if got == expected else f"{name} holds {got!r}"
    return check


CASES = [
    split_case("shards equal the whole run, -s 10, every format", ["-s", "10"] + FORMATS),
    split_case("shards equal the whole run, -s 34", ["-s", "34", "-d", "2"]),
    split_case("shards equal the whole run, standard formats",
               ["--format", "maf", "--format", "paf", "--format", "blast6", "--format", "bed"]),
    split_case("shards equal the whole run, default sort, one strand", ["-r", "1", "-d", "1"]),
    dict(name="list of one file: letters, searchable chunks, self search space",
         args=["--list-chunks", "listed.fa"], files={"listed.fa": LISTED},
         stdout=LISTING_HEAD + LISTING_A + "search-space\t20\t20\t400\n", stderr=""),
    dict(name="list of two files, a fixed search space, into the -o file",
         args=["--list-chunks", "--search-space=1e12", "-o", "list.tsv", "listed.fa", "b.fa"],
         files={"listed.fa": LISTED, "b.fa": "ACGTTGCAACGT\n"}, stdout="", stderr="",
         check=read_back("list.tsv", LISTING_HEAD + LISTING_A + "file\t2\t1\t12\tb.fa\n"
                         "chunk\t2\t1\t12\t1\tb.fa\nsearch-space\t20\t12\t1000000000000\n")),
    dict(name="list follows the seeds given", args=["-p", "####", "--list-chunks", "listed.fa"],
         files={"listed.fa": LISTED}, stderr="",
         stdout=LISTING_HEAD + LISTING_A.replace("\t0\tshort", "\t1\tshort")
         + "search-space\t20\t20\t400\n"),
]
