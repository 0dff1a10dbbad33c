#!/usr/bin/env bash
# STEP2vzt and vzt2STEP on one STEP file at several thread counts: wall, processor time and peak
# of each (the best wall and time, the highest peak of several runs), and the wall speed-up
# against one thread (target: 3x on 8 cores). Runs are interleaved (every count once, then
# again) so that a machine whose load changes spreads it over all counts. Each run's neutral
# file must match the one-thread run's byte for byte, and its STEP output too, header aside; a
# difference ends the script.
# Usage: bench/e2e/threads.sh [STEP file=/tmp/pontrel-bench-occt/machine_1500_2085.stp]
#        [thread counts="1 2 4 8"] [runs=3] [build dir=build]
# The file is made by bench/e2e/occt_sizes.sh (or make_occt_assembly); nothing is written
# beside it, the outputs go to a scratch folder removed at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."
model=${1:-/tmp/pontrel-bench-occt/machine_1500_2085.stp}
counts=${2:-"1 2 4 8"}
runs=${3:-3}
build=${4:-build}
[ -s "$model" ] || { echo "threads.sh: no STEP file at $model (see bench/e2e/occt_sizes.sh)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/pontrel-threads.XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake --build "$build" --target vzt2STEP STEP2vzt warm_memory >/dev/null
bin=$build/bin
source bench/measure.sh

# timed CMD...: runs the command, its output in $work/last.log; prints "wall cpu peak_kB".
timed() {
  warm
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" "$@" >"$work/last.log" 2>&1 || {
    echo "failed: $* (see below)" >&2; tail -5 "$work/last.log" >&2; exit 1; }
  awk '{ printf "%.2f %.2f %d\n", $1, $2 + $3, $4 }' "$work/time.txt"
}
# The STEP output without its header, which carries the time of writing.
body() { sed -n '/^DATA;/,$p' "$1"; }

for ((r = 1; r <= runs; ++r)); do
  for n in $counts; do
    read -r iw ic ik < <(ORV_STEP2_THREADS=$n timed "$bin/STEP2vzt" "-i$model" "-o$work/t$n.vzt")
    read -r ew ec ek < <(ORV_2STEP_THREADS=$n timed "$bin/vzt2STEP" "-i$work/t$n.vzt" "-o$work/t$n.stp" -f214)
    if [ -f "$work/ref.vzt" ]; then
      cmp -s "$work/ref.vzt" "$work/t$n.vzt" || { echo "neutral file on $n threads differs" >&2; exit 1; }
      cmp -s <(body "$work/ref.stp") <(body "$work/t$n.stp") || { echo "STEP file on $n threads differs" >&2; exit 1; }
    else
      mv "$work/t$n.vzt" "$work/ref.vzt"
      mv "$work/t$n.stp" "$work/ref.stp"
    fi
    echo "$n $iw $ic $ik $ew $ec $ek" >>"$work/all.txt"
  done
done

printf "%s, %d runs each: the best wall and cpu, the highest peak\n" "$(basename "$model")" "$runs"
printf "%-8s | %-34s | %-34s\n" threads "import: wall, cpu, peak, speed-up" "export: wall, cpu, peak, speed-up"
awk -v counts="$counts" '
  { n = $1
    if (!(n in iw) || $2 < iw[n]) iw[n] = $2; if (!(n in ic) || $3 < ic[n]) ic[n] = $3; if ($4 > ik[n]) ik[n] = $4
    if (!(n in ew) || $5 < ew[n]) ew[n] = $5; if (!(n in ec) || $6 < ec[n]) ec[n] = $6; if ($7 > ek[n]) ek[n] = $7 }
  END {
    split(counts, c, " "); one = c[1]
    for (k = 1; k in c; ++k) { n = c[k]
      printf "%-8s | %6.2f s %6.2f s %6.0f MB %5.2fx | %6.2f s %6.2f s %6.0f MB %5.2fx\n", n,
        iw[n], ic[n], ik[n] / 1024, iw[one] / iw[n], ew[n], ec[n], ek[n] / 1024, ew[one] / ew[n] }
    last = c[k - 1]
    printf "target 3x on %s threads against %s: import %s, export %s\n", last, one,
      (iw[one] >= 3 * iw[last]) ? "met" : "not met", (ew[one] >= 3 * ew[last]) ? "met" : "not met" }
' "$work/all.txt"
