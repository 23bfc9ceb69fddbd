# A scoring whose expected score is not negative has no lambda: its error comes alone, with
# status 1, and never behind the check of cheap gaps (a warning on small inputs, a refusal on
# large ones).
import random

rng = random.Random(33)
A = "".join(rng.choice("ACGT") for _ in range(2000))
B = "".join(c if i % 13 else "T" for i, c in enumerate(A))
FILES = {"a.fa": f">a\n{A}\n", "b.fa": f">b\n{B}\n"}
LAMBDA = ('* Error : "Lambda value cannot be computed : a common reason is a strong AT/GC sequence '
          "bias, so please fix it with the \\'-L\\' option, or change the scoring system with the "
          "\\'-C\\' parameter\" \n")
COMPOSITION = '* Warning : "substitution matrix was modified due to sequences composition bias" \n'
SCORINGS = ["5,0", "5,-1", ",".join(["1"] * 16)]


def lambda_error_alone(status, out, err, folder):
    if err not in (LAMBDA, COMPOSITION + LAMBDA):
        return f"stderr: {err!r}"
    return None


CASES = []
for c in SCORINGS:
    CASES += [
        dict(name=f"-C {c} on one small file", args=["-C", c, "{file:a.fa}"], files=FILES, status=1,
             check=lambda_error_alone),
        dict(name=f"-C {c} on a small pair", args=["-C", c, "{file:a.fa}", "{file:b.fa}"], files=FILES,
             status=1, check=lambda_error_alone),
        dict(name=f"-C {c} on the H. pylori pair",
             args=["-C", c, "{data:hpylori_G27.fa.gz}", "{data:hpylori_ELS37.fa.gz}"], status=1,
             check=lambda_error_alone),
    ]
