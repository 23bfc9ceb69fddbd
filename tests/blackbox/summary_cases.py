# Run summaries on standard error: the parameter block, the matrix after the composition
# correction, the statistical parameters and the counters of the worker that searched the chunk.
# Processor and wall times vary from run to run and are filtered out.
import os

EX = os.path.join(os.environ.get("VESK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")), "examples")
FIRST = os.path.join(EX, "g27_pieces.fa")
SECOND = os.path.join(EX, "els37_pieces.fa")

SELECTED_CHUNK_SUMMARY = '* Warning : "substitution matrix was modified due to sequences composition bias" \n................................................................................\n\n grouping   ....  finished\n filtering   ...  finished\n sorting   .....  finished\n\n-------------------------------------------------------------------------------\n  first DNA file : "examples/g27_pieces.fa", 2 chunk(s), selected chunk: 2 (size : 3000 bp, GC: 38.13%)\n  second DNA file : "examples/els37_pieces.fa"  2 chunk(s), (overall size : 9000 bp,  GC: 37.13%)\n\n* Parameters\n  seed[0]: pattern = "###-#@-##@##", weight = 18 bits, span = 12 bases\n  seed[1]: pattern = "###--#-#--#-###", weight = 18 bits, span = 15 bases\n original substitution costs (match,mismatch,transition,other) = 5,-4,-3,-4\n\t 4,-4,-3,-5\n\t-4, 6,-4,-3\n\t-3,-4, 6,-4\n\t-5,-3,-4, 4\n  gap costs (open,extend) = -16,-4\n  x-drop cost = 25\n  mutation rate = 25%\n  indels rate = 8%\n  tolerance  = 5%\n* Statistical parameters\n  lambda = 0.196967\n  K      = 0.17907\n  rho    = 135\n  delta  = 6\n  ----\n  # keys removed     =   f:         0   r:         0   total:         0 \n  -\n  # single hit       =   f:       525   r:      4753   total:      5278 \n  # chains built     =   f:        51   r:        40   total:        91 \n  # align. detected  =   f:        12   r:        10   total:        22 \n  -\n  # grouping tests   =   f:         0   r:         0   total:         0 \n  # align. linked    =   f:         0   r:         0   total:         0 \n  # align. postpros  =   f:         0   r:         0   total:         0 \n  ----\n  ----\n'


def fix_paths(text):
    return text.replace("examples/", EX + "/")


CASES = [
    dict(name="two files, chunk 2 selected, no regrouping", args=["-w", "0", "-S", "2", "-d", "0", FIRST, SECOND],
         filter_times=True, stderr=fix_paths(SELECTED_CHUNK_SUMMARY)),
    dict(name="one file: DNA file lead and overall size", args=["-d", "0", FIRST], filter_times=True,
         stderr_has=['  DNA file : "' + FIRST + '", 2 chunk(s), (overall size : 7000 bp, GC: 38.13%)\n',
                     "  rho    = 135\n  delta  = 6\n"],
         check=lambda s, o, e, f: "second DNA file" in e and "second file line with one input" or None),
    dict(name="single-hit criterion adds two counters and relabels the chain time",
         args=["-c", "1", "-S", "1", "-d", "0", FIRST, SECOND],
         stderr_has=["  # single hit tests =   f:", "  # single hit ext.s =   f:", "  ch./h.(+) cpu-time =   f:"]),
    dict(name="given lambda and K are printed as given", args=["-L", "0.2,0.1", "-d", "0", FIRST, SECOND],
         stderr_has=["  lambda = 0.2\n  K      = 0.1\n"]),
    dict(name="default scores with a uniform composition keep the matrix",
         args=["-d", "0", "{file:u.fa}", "{file:u.fa}"],
         files={"u.fa": ">u\n" + "ACGT" * 500 + "\n"},
         stderr_has=["\t 5,-4,-3,-4\n\t-4, 5,-4,-3\n\t-3,-4, 5,-4\n\t-4,-3,-4, 5\n",
                     "  lambda = 0.177582\n  K      = 0.162138\n"]),
]
