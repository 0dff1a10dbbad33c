#!/usr/bin/env bash
# Times vzt2STEP and STEP2vzt on a large assembly beside Open CASCADE on the same STEP file,
# with peak memory. Targets: import >= 5x faster than Open CASCADE's read and transfer,
# export >= 10x faster than Open CASCADE writing the same shapes, peak memory <= 4x the STEP
# file's size.
# Usage: bench/e2e/run.sh [parts=20000] [build dir=build] [work dir=/tmp/pontrel-bench-e2e]
set -euo pipefail
cd "$(dirname "$0")/../.."
parts=${1:-20000}
build=${2:-build}
work=${3:-/tmp/pontrel-bench-e2e}
mkdir -p "$work"
cmake --build "$build" --target vzt2STEP STEP2vzt make_large_model warm_memory >/dev/null
has_occt=0
if cmake --build "$build" --target occt_step_bench >/dev/null 2>&1; then has_occt=1; fi
bin=$build/bin

source bench/measure.sh

echo "model: $parts box parts in one assembly"
"$bin/make_large_model" "$parts" "$work/large.vzt"
read -r exp_s exp_kb < <(measure "$bin/vzt2STEP" "-i$work/large.vzt" "-o$work/large.stp" -f214)
step_bytes=$(stat -c %s "$work/large.stp")
read -r imp_s imp_kb < <(measure "$bin/STEP2vzt" "-i$work/large.stp" "-o$work/large2.vzt")
step_mb=$(awk -v b="$step_bytes" 'BEGIN{printf "%.1f", b/1048576}')
printf "STEP file: %s MB\n" "$step_mb"
printf "vzt2STEP : %8.2f s  peak %8.1f MB  (%.2fx file)\n" "$exp_s" "$(awk -v k="$exp_kb" 'BEGIN{print k/1024}')" \
  "$(awk -v k="$exp_kb" -v b="$step_bytes" 'BEGIN{print k*1024/b}')"
printf "STEP2vzt : %8.2f s  peak %8.1f MB  (%.2fx file)\n" "$imp_s" "$(awk -v k="$imp_kb" 'BEGIN{print k/1024}')" \
  "$(awk -v k="$imp_kb" -v b="$step_bytes" 'BEGIN{print k*1024/b}')"
if [ "$has_occt" = 1 ]; then
  warm
  "$bin/occt_step_bench" read "$work/large.stp" >"$work/occt_read.txt"
  warm
  "$bin/occt_step_bench" write "$work/large.stp" "$work/occt_written.stp" >"$work/occt_write.txt"
  occt_read=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' "$work/occt_read.txt")
  occt_write=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' "$work/occt_write.txt")
  printf "OCCT read+transfer: %8.2f s  -> import speed-up %.1fx (target 5x)\n" "$occt_read" \
    "$(awk -v a="$occt_read" -v b="$imp_s" 'BEGIN{print (b>0)?a/b:0}')"
  printf "OCCT write       : %8.2f s  -> export speed-up %.1fx (target 10x)\n" "$occt_write" \
    "$(awk -v a="$occt_write" -v b="$exp_s" 'BEGIN{print (b>0)?a/b:0}')"
else
  echo "Open CASCADE harness not built: no comparison"
fi
