#!/usr/bin/env bash
# STEP2vzt and vzt2STEP on one STEP file at several thread counts: wall, processor time and peak
# of each (the best wall and time, the highest peak of several runs), and the wall speed-up
# against one thread (target: 3x on 8 cores). Runs are interleaved (every count once, then
# again) so that a machine whose load changes spreads it over all counts. Each run's neutral
# file must match the one-thread run's byte for byte, and its STEP output too, header aside; a
# difference ends the script.
# Then the machine's own ceiling: as many one-thread runs as the highest count, side by side, each
# a process of its own with nothing shared but the machine; the work of all of them against one
# run's alone, in the time of the slowest, is the most that threads could make of that work here,
# whatever the program does (a virtual machine's processors may share the host's caches, memory
# bandwidth and page tables with one another and with other guests).
# Usage: bench/e2e/threads.sh [STEP file=/tmp/pontrel-bench-models/machine_214_1500_2085.stp]
#        [thread counts="1 2 4 8"] [runs=3] [build dir=build]
# The file is made by bench/e2e/sizes.sh (or make_occt_assembly); nothing is written
# beside it, the outputs go to a scratch folder removed at the end. Each run is bounded
# (PONTREL_BENCH_LIMIT seconds, bench/measure.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
model=${1:-/tmp/pontrel-bench-models/machine_214_1500_2085.stp}
counts=${2:-"1 2 4 8"}
runs=${3:-3}
build=${4:-build}
[ -s "$model" ] || { echo "threads.sh: no STEP file at $model (see bench/e2e/sizes.sh)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/pontrel-threads.XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake --build "$build" --target vzt2STEP STEP2vzt warm_memory >/dev/null
bin=$build/bin
source bench/measure.sh

# timed CMD...: runs the command, its output in $work/last.log; leaves "wall cpu peak_kB" in
# $work/timed.txt. Run in this shell, not in a substitution, so that a failure ends the script.
timed() {
  warm
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" timeout "$limit" "$@" >"$work/last.log" 2>&1 || {
    echo "failed or past $limit s: $* (see below)" >&2; tail -5 "$work/last.log" >&2; exit 1; }
  awk '{ printf "%.2f %.2f %d\n", $1, $2 + $3, $4 }' "$work/time.txt" >"$work/timed.txt"
}
# The STEP output without its header, which carries the time of writing.
body() { sed -n '/^DATA;/,$p' "$1"; }

for ((r = 1; r <= runs; ++r)); do
  for n in $counts; do
    ORV_STEP2_THREADS=$n timed "$bin/STEP2vzt" "-i$model" "-o$work/t$n.vzt"
    read -r iw ic ik <"$work/timed.txt"
    ORV_2STEP_THREADS=$n timed "$bin/vzt2STEP" "-i$work/t$n.vzt" "-o$work/t$n.stp" -f214
    read -r ew ec ek <"$work/timed.txt"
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

# side_by_side K CMD...: K copies of the command at once, "{}" in it replaced by the copy's
# number; prints the wall from the first start to the last end.
side_by_side() {
  local k=$1; shift
  warm
  local t0 t1 i failed=0 pids=()
  t0=$(date +%s.%N)
  for ((i = 0; i < k; ++i)); do
    timeout "$limit" "${@//\{\}/$i}" >"$work/side$i.log" 2>&1 &
    pids+=("$!")
  done
  for ((i = 0; i < k; ++i)); do
    wait "${pids[i]}" || { echo "failed: ${*//\{\}/$i}" >&2; tail -5 "$work/side$i.log" >&2; failed=1; }
  done
  t1=$(date +%s.%N)
  [ "$failed" -eq 0 ] || exit 1
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f\n", b - a }'
}
read -r -a countList <<<"$counts"
most=${countList[${#countList[@]} - 1]}
sides=$runs
[ "${countList[0]}" = 1 ] || sides=0  # measured against one thread only
# Each round runs the program alone, then side by side, then alone again: the host's speed changes
# from one minute to the next.
for ((r = 1; r <= sides; ++r)); do
  ORV_STEP2_THREADS=1 timed "$bin/STEP2vzt" "-i$model" "-o$work/side.vzt"
  read -r ia _ <"$work/timed.txt"
  iside=$(ORV_STEP2_THREADS=1 side_by_side "$most" "$bin/STEP2vzt" "-i$model" "-o$work/side{}.vzt")
  ORV_STEP2_THREADS=1 timed "$bin/STEP2vzt" "-i$model" "-o$work/side.vzt"
  read -r ib _ <"$work/timed.txt"
  ORV_2STEP_THREADS=1 timed "$bin/vzt2STEP" "-i$work/ref.vzt" "-o$work/side.stp" -f214
  read -r ea _ <"$work/timed.txt"
  eside=$(ORV_2STEP_THREADS=1 side_by_side "$most" "$bin/vzt2STEP" "-i$work/ref.vzt" "-o$work/side{}.stp" -f214)
  ORV_2STEP_THREADS=1 timed "$bin/vzt2STEP" "-i$work/ref.vzt" "-o$work/side.stp" -f214
  read -r eb _ <"$work/timed.txt"
  echo "$ia $ib $iside $ea $eb $eside" >>"$work/side.txt"
  rm -f "$work"/side*.vzt "$work"/side*.stp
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
      (iw[one] >= 3 * iw[last]) ? "met" : "not met", (ew[one] >= 3 * ew[last]) ? "met" : "not met"
  }
' "$work/all.txt"
# Each round's ratio against the faster of its two runs alone; the median of the rounds.
[ "$sides" -eq 0 ] || awk -v most="$most" '
  function least(a, b) { return a < b ? a : b }
  { ix[NR] = most * least($1, $2) / $3; ex[NR] = most * least($4, $5) / $6 }
  function median(v, n,   i, j, t) {
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }
  END { printf "%s one-thread runs side by side did, in the time of the slowest, the median of %d rounds: " \
          "import %.2fx, export %.2fx one run'"'"'s work alone: the most %s threads could make of it here\n",
          most, NR, median(ix, NR), median(ex, NR), most }
' "$work/side.txt"
