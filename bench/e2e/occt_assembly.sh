#!/usr/bin/env bash
# The round trip of an assembly as Open CASCADE's own writer sends it: machined parts made with
# Open CASCADE's modelling and Boolean operations, placed more than once. Times STEP2vzt and
# vzt2STEP beside Open CASCADE on the same file (through XDE, colours, names and layers on, whole
# processes: read STEP -> .xbf, write .xbf -> STEP), with peak memory, and checks that every solid
# and the volume come back (to 1e-6 relative). Each run is bounded (bench/measure.sh).
# Usage: bench/e2e/occt_assembly.sh [parts=3000] [placements=4175] [build dir=build]
#        [work dir=/tmp/pontrel-bench-occt]
set -euo pipefail
cd "$(dirname "$0")/../.."
parts=${1:-3000}
placements=${2:-4175}
build=${3:-build}
work=${4:-/tmp/pontrel-bench-occt}
mkdir -p "$work"
cmake --build "$build" --target vzt2STEP STEP2vzt make_occt_assembly occt_step_bench >/dev/null
bin=$build/bin

source bench/measure.sh

# Making the model takes minutes: a model of the same size is kept and used again.
model="$work/machine_214_${parts}_${placements}.stp"
if [ ! -s "$model" ]; then
  timeout "${PONTREL_BENCH_MAKE_LIMIT:-3600}" "$bin/make_occt_assembly" "$parts" "$placements" "$model.part" >"$work/make.log" 2>&1
  mv "$model.part" "$model"
fi
step_bytes=$(stat -c %s "$model")
echo "model: $parts machined parts placed $placements times, $(awk -v b="$step_bytes" 'BEGIN{printf "%.1f", b/1048576}') MB"

read -r imp_s imp_kb < <(measure "$bin/STEP2vzt" "-i$model" "-o$work/machine.vzt")
read -r exp_s exp_kb < <(measure "$bin/vzt2STEP" "-i$work/machine.vzt" "-o$work/machine_back.stp" -f214)
read -r occt_read _ < <(measure "$bin/occt_step_bench" read "$model" "$work/occt.xbf")
read -r occt_write _ < <(measure "$bin/occt_step_bench" write "$work/occt.xbf" "$work/occt_written.stp")
printf "STEP2vzt : %8.2f s  peak %8.1f MB (%.2fx file)  Open CASCADE XDE read %.2f s -> %.1fx (target 5x)\n" \
  "$imp_s" "$(awk -v k="$imp_kb" 'BEGIN{print k/1024}')" "$(awk -v k="$imp_kb" -v b="$step_bytes" 'BEGIN{print k*1024/b}')" \
  "$occt_read" "$(awk -v a="$occt_read" -v b="$imp_s" 'BEGIN{print (b>0)?a/b:0}')"
printf "vzt2STEP : %8.2f s  peak %8.1f MB  Open CASCADE XDE write %.2f s -> %.1fx (target 10x)\n" \
  "$exp_s" "$(awk -v k="$exp_kb" 'BEGIN{print k/1024}')" "$occt_write" \
  "$(awk -v a="$occt_write" -v b="$exp_s" 'BEGIN{print (b>0)?a/b:0}')"

read -r before < <("$bin/occt_step_bench" measure "$model")
read -r after < <("$bin/occt_step_bench" measure "$work/machine_back.stp")
echo "original : $before"
echo "round trip: $after"
awk -v a="$before" -v b="$after" 'BEGIN{
  split(a, x, /[= ]/); split(b, y, /[= ]/);
  if (x[2] != y[2]) { print "solids lost: " x[2] - y[2]; exit 1 }
  d = (y[4] - x[4]) / x[4]; if (d < 0) d = -d;
  if (d > 1e-6) { printf "volume differs by %.3g relative\n", d; exit 1 }
  print "every solid kept, volume within 1e-6" }'
