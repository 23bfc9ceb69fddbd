# Run driver: chunk selection, size checks against the smallest seed span, step texts, exit status.
from table_support import RandomDna

seq = RandomDna(7).seq


BIG = seq(3000)
CHUNKS11 = "".join(f">c{i}\n{seq(200)}\n" for i in range(11))
CHUNKS5 = "".join(f">d{i}\n{seq(200)}\n" for i in range(5))
E = "* Error : "
PATTERN_HINT = r"Please change the seed(s) with the \'-p \"<seed pattern>\"\' parameter"

STEP_TEXTS = ["\n\n grouping   ....  ", "finished\n", " filtering   ...  ", "finished\n",
              " sorting   .....  ", "finished\n"]


def steps_once_in_order(status, out, err, folder):
    pos = 0
    for text in STEP_TEXTS:
        i = err.find(text, pos)
        if i < 0:
            return f"step text {text!r} missing or out of order in {err[:600]!r}"
        pos = i + len(text)
    for text in set(STEP_TEXTS):
        want = STEP_TEXTS.count(text)
        if err.count(text) != want:
            return f"step text {text!r} written {err.count(text)} times"
    return None


def no_step_texts(status, out, err, folder):
    return " grouping   ....  " in err and "step texts written without -S" or None


CASES = [
    dict(name="selected chunk does not exist", args=["-S", "3", "{file:two.fa}"],
         files={"two.fa": f">a\n{BIG}\n>b\n{BIG}\n"}, status=1,
         stderr=E + '"selected fasta chunk does not exist in the first file, please check your -S parameter" \n'),
    dict(name="single chunk too small", args=["{file:small.fa}"], files={"small.fa": ">a\nACGTACGTAC\n"},
         status=1,
         stderr=E + '"first file is too small to be indexed with the current seed(s). ' + PATTERN_HINT + '" \n'),
    dict(name="selected chunk too small", args=["-S", "1", "{file:m.fa}"],
         files={"m.fa": f">a\nACGTACGTAC\n>b\n{BIG}\n"}, status=1,
         stderr=E + '"first file selected chunk is too small to be indexed with the current seed(s). ' + PATTERN_HINT + '" \n'),
    dict(name="small chunk with -S 0 only warns", args=["-d", "0", "{file:m.fa}"],
         files={"m.fa": f">a\nACGTACGTAC\n>b\n{BIG}\n"}, status=0,
         stderr_has=['* Warning : "first file contains small chunk(s) that is/(are) too small to be indexed with the current seed(s) and will be ignored. ' + PATTERN_HINT + '" \n']),
    dict(name="second file too small", args=["{file:a.fa}", "{file:b.fa}"],
         files={"a.fa": f">a\n{BIG}\n", "b.fa": ">b\nACGTACGTAC\n"}, status=1,
         stderr=E + '"second file is too small to be processed with the current seed(s). ' + PATTERN_HINT + '" \n'),
    dict(name="second file with a small chunk warns", args=["-d", "0", "{file:a.fa}", "{file:b.fa}"],
         files={"a.fa": f">a\n{BIG}\n", "b.fa": f">b\nACGTACGTAC\n>c\n{BIG}\n"}, status=0,
         stderr_has=['* Warning : "second file contains small chunk(s) that is/(are) too small to be processed with the current seed(s) and will be ignored. ' + PATTERN_HINT + '" \n']),
    dict(name="eleven chunks warn and hint", args=["-d", "0", "{file:c11.fa}", "{file:c5.fa}"],
         files={"c11.fa": CHUNKS11, "c5.fa": CHUNKS5}, status=0,
         stderr_has=['* Warning : "the -S 0 parameter enumerates all the first file chunks, indexing one at a time : it can be slow !!" \n  reversing the order of the two files would help...\n']),
    dict(name="eleven chunks alone: no hint", args=["-d", "0", "{file:c11.fa}"],
         files={"c11.fa": CHUNKS11}, status=0,
         stderr_has=['* Warning : "the -S 0 parameter enumerates all the first file chunks, indexing one at a time : it can be slow !!" \n'],
         check=lambda s, o, e, f: "reversing the order" in e and "unexpected hint" or None),
    dict(name="step texts once each with -S 1 -r 2", args=["-S", "1", "-r", "2", "{file:a.fa}", "{file:a.fa}"],
         files={"a.fa": f">a\n{BIG}\n"}, status=0, check=steps_once_in_order),
    dict(name="step texts with one strand", args=["-S", "1", "-r", "0", "{file:a.fa}", "{file:a.fa}"],
         files={"a.fa": f">a\n{BIG}\n"}, status=0, check=steps_once_in_order),
    dict(name="no step texts without -S", args=["{file:a.fa}", "{file:a.fa}"],
         files={"a.fa": f">a\n{BIG}\n"}, status=0, check=no_step_texts),
]
