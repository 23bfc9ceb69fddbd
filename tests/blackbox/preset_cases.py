"""--preset NAME and --list-presets: the list shows each preset with its options as typed; a
preset's report is byte-identical to the run with those options written out, in its place, so
that options before it are overridden by it and options after it override it; an unknown or
missing name is a command-line error."""
import os
import runpy
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FILES = runpy.run_path(os.path.join(HERE, "report_cases.py"))["FILES"]
USAGE = runpy.run_path(os.path.join(HERE, "cli_cases.py"))["usage"]

# name -> the options the preset stands for, as separate words.
PRESETS = {
    "fast": ["-p", "###--#-##-#-###-#", "-m", "28"],
    "balanced": ["-p", "###--#-##-#-@##-#", "-m", "32"],
    "sensitive": ["-p", "##-##---#-###--##", "-m", "32"],
    "distant": ["-m", "32", "-G", "-18,-4"],
}

LIST = (
    'fast\t-p "###--#-##-#-###-#" -m 28\t'
    "one 22-bit seed: large genomes, beats dc-megablast's sensitivity\n"
    'balanced\t-p "###--#-##-#-@##-#" -m 32\t'
    "one 21-bit seed: blastn's sensitivity in about 0.6 of its CPU time\n"
    'sensitive\t-p "##-##---#-###--##" -m 32\t'
    "one 20-bit seed: nearly the defaults' sensitivity at a third of their time\n"
    "distant\t-m 32 -G -18,-4\t"
    "the default seeds tuned for 30-35 % divergence, GC-poor pairs included; slower\n")

PAIRS = [["{file:g27.fa}", "{file:els37.fa}"], ["-d", "2", "{file:first4.fa}", "{file:text3.fa}"]]


def same_report_as(written_out):
    """The report must equal that of the run with `written_out` in place of the preset."""
    def check(status, out, err, folder):
        real = [a.replace("{file:", folder + "/").replace("}", "") for a in written_out]
        p = subprocess.run([os.path.abspath(sys.argv[2])] + real, capture_output=True,
                           cwd=folder, timeout=120)
        want = p.stdout.decode("latin-1").replace(folder + "/", "")
        if status != 0 or p.returncode != 0 or not out:
            return f"status {status} (written out: {p.returncode}), {len(out)} report bytes"
        return None if out == want else "report differs from the run with the options written out"
    return check


def case(name, args, written_out):
    return dict(name=name, args=args, files=FILES, check=same_report_as(written_out))


def error(name, args, tail):
    return dict(name=name, args=["{file:g27.fa}"] + args, files=FILES, status=1, stdout="",
                stderr=f'* Error : " "--preset"{tail} "\n' + USAGE())


CASES = [dict(name="list", args=["--list-presets"], stdout=LIST, stderr="")]
for preset, words in PRESETS.items():
    for pair in PAIRS:
        CASES.append(case(f"{preset}, {' '.join(pair[:-2]) or '-d 1'}", ["--preset", preset] + pair,
                          words + pair))
CASES += [
    case("--preset=NAME", ["--preset=distant"] + PAIRS[1], PRESETS["distant"] + PAIRS[1]),
    case("later options override the preset", ["--preset", "distant", "-m", "28"] + PAIRS[1],
         ["-G", "-18,-4", "-m", "28"] + PAIRS[1]),
    case("the preset overrides earlier options", ["-m", "20", "--preset", "distant"] + PAIRS[1],
         PRESETS["distant"] + PAIRS[1]),
    error("unknown name", ["--preset", "quick"],
          " is not followed by a preset name (fast, balanced, sensitive, distant)"),
    error("missing name", ["--preset"], " found without argument"),
]
