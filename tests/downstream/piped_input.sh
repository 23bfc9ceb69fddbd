#!/usr/bin/env bash
# Compressed and piped inputs give the same report bytes as the plain files.
# Usage: piped_input.sh VESK_BINARY FIRST.fa SECOND.fa
# Each way of giving the input is run with the default report and with PSL (-d 5); every
# report must equal the one of the plain files and every run must end with status 0.
set -uo pipefail
vesk=$1 x=$2 y=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-piped.XXXXXX")
trap 'rm -rf "$work"' EXIT
gzip -n -c "$x" >"$work/x.fa.gz"
gzip -n -c "$y" >"$work/y.fa.gz"
xz=$work/x.fa.gz yz=$work/y.fa.gz
faults=0

# run NAME EXPECTED-FILE COMMAND...: runs the command, compares its standard output.
run() {
  local name=$1 expected=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err"
  local status=$?
  if [[ $status -ne 0 ]]; then
    echo "FAULT: $name exited $status: $(tail -c 500 "$work/err")"
    faults=$((faults + 1))
  elif ! cmp -s "$work/out" "$expected"; then
    echo "FAULT: $name: report differs from the plain-file run"
    diff "$expected" "$work/out" | head -5
    faults=$((faults + 1))
  fi
}

for format in 1 5; do
  d=(-d "$format")
  "$vesk" "${d[@]}" "$x" "$y" >"$work/pair" 2>/dev/null || { echo "FAULT: plain pair run failed"; exit 1; }
  "$vesk" "${d[@]}" "$x" >"$work/self" 2>/dev/null || { echo "FAULT: plain self run failed"; exit 1; }
  [[ -s $work/pair && -s $work/self ]] || { echo "FAULT: the plain runs gave empty reports"; exit 1; }

  run "-d $format x.fa.gz y.fa.gz" "$work/pair" "$vesk" "${d[@]}" "$xz" "$yz"
  run "-d $format zcat y.fa.gz | x.fa /dev/stdin" "$work/pair" \
    bash -c 'zcat "$1" | "$2" "${@:4}" "$3" /dev/stdin' _ "$yz" "$vesk" "$x" "${d[@]}"
  run "-d $format x.fa <(zcat y.fa.gz)" "$work/pair" \
    bash -c '"$1" "${@:4}" "$2" <(zcat "$3")' _ "$vesk" "$x" "$yz" "${d[@]}"
  run "-d $format zcat x.fa.gz | /dev/stdin y.fa" "$work/pair" \
    bash -c 'zcat "$1" | "$2" "${@:4}" /dev/stdin "$3"' _ "$xz" "$vesk" "$y" "${d[@]}"
  # One input compared with itself is read once and used as both sets.
  run "-d $format <(zcat x.fa.gz) alone" "$work/self" \
    bash -c '"$1" "${@:3}" <(zcat "$2")' _ "$vesk" "$xz" "${d[@]}"
done

if [[ $faults -ne 0 ]]; then
  exit 1
fi
echo "compressed and piped inputs give the plain-file reports"
