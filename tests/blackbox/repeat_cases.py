# A megabase made of one 1000-letter unit repeated: every window of the scan hits about a thousand
# places per seed, so the search would grow with the square of the repeat; it ends with a clear
# error (status 1) in seconds instead of running for hours.
import random

rng = random.Random(5)
UNIT = "".join(rng.choice("ACGT") for _ in range(1000))
E = "* Error : "

CASES = [
    dict(name="a megabase tandem repeat stops with the repetitiveness error",
         args=["-r", "0", "-d", "0", "{file:rep.fa}"], files={"rep.fa": ">rep\n" + UNIT * 1000 + "\n"},
         status=1, timeout=600,
         stderr_has=[E + r'''"the sequences are too repetitive for the current seed(s) : more than 1000 seed hits per scanned position, please trim over-represented seed codes with the \'-t\' parameter or use heavier seeds with the \'-p\' parameter" ''' + "\n"]),
]
