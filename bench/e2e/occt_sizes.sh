#!/usr/bin/env bash
# The Open CASCADE-written assembly at three sizes, each file timed through STEP2vzt and vzt2STEP
# on one thread and through Open CASCADE's read and write in the same run, so that the figures
# pair. Times are processor time (user and system): the machine may be shared, and Open CASCADE
# runs on one thread, so ours run on one too (ORV_STEP2_THREADS=1, ORV_2STEP_THREADS=1). Prints
# per size the file, our and Open CASCADE's times, the speed-ups, our peaks against the file and
# ms per MB; then each target, met or not: import >= 10x and export >= 15x at every size, both
# peaks <= 3x the file, import ms per MB within 10% across the sizes (largest against smallest).
# Our programs run several times a size and the median time counts against Open CASCADE (the largest
# peak): one run of the 750-part import on this shared machine took 0.80 to 1.25 s; Open CASCADE's
# runs, a minute each at the largest size, are single. The import's ms per MB compares the sizes by
# each size's least time: a neighbour on the machine only ever adds time, so the least is the run
# it touched least, where the median of three still moved the spread from 23% to 51% between two
# runs of the script with instruction counts per MB within 3%. The runs asked for are the largest
# size's; a smaller size runs as many times more as it is smaller, so that every size is timed
# over about as long a stretch of the machine's time: with five runs each, the 750-part import's
# least run still came out 26% above the 3,000-part one's per MB while a quiet stretch had the two
# within 1%. Every timed run finds the machine's memory warm (bench/measure.sh, warm).
# Usage: bench/e2e/occt_sizes.sh [parts="750 1500 3000"] [build dir=build]
#        [model dir=/tmp/pontrel-bench-occt] [runs of our programs at the largest size=5]
# Placements are 1.39 times the parts, as in the 3,000-part, 4,175-placement model; the models
# are made once (minutes for thousands of parts) and kept in the model folder, which the run
# only reads when they are there; the programs' outputs go to a scratch folder removed at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."
sizes=${1:-"750 1500 3000"}
build=${2:-build}
models=${3:-/tmp/pontrel-bench-occt}
runs=${4:-5}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "runs of our programs: a whole number from 1, not '$runs'" >&2; exit 2; }
mkdir -p "$models"
work=$(mktemp -d "${TMPDIR:-/tmp}/pontrel-sizes.XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake --build "$build" --target vzt2STEP STEP2vzt make_occt_assembly occt_step_bench warm_memory >/dev/null
bin=$build/bin
source bench/measure.sh

# cpu CMD...: runs the command, its output in $work/last.log; prints "cpu_seconds peak_kB".
cpu() {
  warm
  /usr/bin/time -f "%U %S %M" -o "$work/time.txt" "$@" >"$work/last.log" 2>&1 || {
    echo "failed: $* (see below)" >&2; tail -5 "$work/last.log" >&2; exit 1; }
  awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$work/time.txt"
}
# median CMD...: the command run $size_runs times; prints the median "cpu_seconds", the largest
# "peak_kB" and the least "cpu_seconds".
median() {
  local i one all=""
  for ((i = 0; i < size_runs; ++i)); do
    one=$(cpu "$@")
    all+="$one"$'\n'
  done
  printf "%s" "$all" | sort -n -k1,1 |
    awk -v n="$size_runs" '{ t[NR] = $1; if ($2 > p) p = $2 } END { printf "%s %d %s\n", t[int((n + 1) / 2)], p, t[1] }'
}
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" "$2"; }
calc() { awk "BEGIN{ printf \"%.2f\", $1 }"; }

printf "%-6s %7s | %-27s %8s %6s | %-27s %8s %6s | %s\n" parts "file MB" \
  "STEP2vzt 1 thread: cpu, peak" "OCCT rd" speed "vzt2STEP 1 thread: cpu, peak" "OCCT wr" speed \
  "import / export ms per MB (least run)"
min_imp=""; max_imp=""; worst_ms=""; best_ms=""; worst_exp=""; worst_peak=0
largest=0
for parts in $sizes; do
  [[ $parts =~ ^[1-9][0-9]*$ ]] || { echo "parts: whole numbers from 1, not '$parts'" >&2; exit 2; }
  if (( parts > largest )); then largest=$parts; fi
done
for parts in $sizes; do
  size_runs=$(( runs * ((largest + parts - 1) / parts) ))
  placements=$(( (parts * 139 + 50) / 100 ))
  model="$models/machine_${parts}_${placements}.stp"
  if [ ! -s "$model" ]; then
    "$bin/make_occt_assembly" "$parts" "$placements" "$model.part" >"$work/make.log" 2>&1
    mv "$model.part" "$model"
  fi
  mb=$(calc "$(stat -c %s "$model") / 1048576")
  read -r imp imp_kb imp_least < <(ORV_STEP2_THREADS=1 median "$bin/STEP2vzt" "-i$model" "-o$work/sizes.vzt")
  read -r exp exp_kb exp_least < <(ORV_2STEP_THREADS=1 median "$bin/vzt2STEP" "-i$work/sizes.vzt" \
    "-o$work/sizes_back.stp" -f214)
  warm
  "$bin/occt_step_bench" read "$model" >"$work/occt_read.txt"
  warm
  "$bin/occt_step_bench" write "$model" "$work/occt_written.stp" >"$work/occt_write.txt"
  occt_read=$(field cpu "$work/occt_read.txt")
  occt_write=$(field cpu "$work/occt_write.txt")
  imp_x=$(calc "$occt_read / $imp"); exp_x=$(calc "$occt_write / $exp")
  imp_peak=$(calc "$imp_kb / 1024 / $mb"); exp_peak=$(calc "$exp_kb / 1024 / $mb")
  imp_ms=$(calc "1000 * $imp_least / $mb"); exp_ms=$(calc "1000 * $exp_least / $mb")
  printf "%-6s %7s | %6.2f s %5.0f MB %4.2fx file | %6.2f s %5.1fx | %6.2f s %5.0f MB %4.2fx file | %6.2f s %5.1fx | %s / %s\n" \
    "$parts" "$mb" "$imp" "$(calc "$imp_kb / 1024")" "$imp_peak" "$occt_read" "$imp_x" \
    "$exp" "$(calc "$exp_kb / 1024")" "$exp_peak" "$occt_write" "$exp_x" "$imp_ms" "$exp_ms"
  [ -z "$min_imp" ] && { min_imp=$imp_x; worst_exp=$exp_x; best_ms=$imp_ms; worst_ms=$imp_ms; }
  min_imp=$(calc "($imp_x < $min_imp) ? $imp_x : $min_imp")
  worst_exp=$(calc "($exp_x < $worst_exp) ? $exp_x : $worst_exp")
  best_ms=$(calc "($imp_ms < $best_ms) ? $imp_ms : $best_ms")
  worst_ms=$(calc "($imp_ms > $worst_ms) ? $imp_ms : $worst_ms")
  worst_peak=$(calc "($imp_peak > $worst_peak) ? $imp_peak : $worst_peak")
  worst_peak=$(calc "($exp_peak > $worst_peak) ? $exp_peak : $worst_peak")
done
# verdict TEXT CONDITION: one line per target.
verdict() { printf "%-58s %s\n" "$1" "$(awk "BEGIN{ print ($2) ? \"met\" : \"NOT met\" }")"; }
echo "targets, one thread:"
verdict "  import >= 10x Open CASCADE at every size (least ${min_imp}x)" "$min_imp >= 10"
verdict "  export >= 15x Open CASCADE at every size (least ${worst_exp}x)" "$worst_exp >= 15"
verdict "  peaks <= 3x the file (largest ${worst_peak}x)" "$worst_peak <= 3"
spread=$(calc "($worst_ms - $best_ms) / $best_ms * 100")
verdict "  import ms per MB within 10% across the sizes (${spread}%)" "$spread <= 10"
