#!/usr/bin/env bash
# Times vzt2STEP and STEP2vzt on an assembly of box parts made by our own writer (make_large_model:
# every part a solid in a colour of its own, one face in one of a few shared colours) beside Open
# CASCADE on the same STEP file, with peak memory. Every figure is a whole process from one file to
# another, on every core (the default): export .vzt -> STEP, import STEP -> .vzt; Open CASCADE
# through XDE with colours, names and layers on (occt_step_bench): read STEP -> .xbf, write
# .xbf -> STEP. Targets: import >= 5x faster than Open CASCADE's read, export >= 10x faster than
# its write, peak memory <= 4x the STEP file's size.
# Usage: bench/e2e/run.sh [parts=5000] [build dir=build] [work dir=/tmp/pontrel-bench-e2e]
# Each run is bounded (PONTREL_BENCH_LIMIT seconds, bench/measure.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
parts=${1:-5000}
build=${2:-build}
work=${3:-/tmp/pontrel-bench-e2e}
[[ $parts =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: parts are a whole number from 1, not '$parts'" >&2; exit 2; }
mkdir -p "$work"
cmake --build "$build" --target vzt2STEP STEP2vzt make_large_model warm_memory >/dev/null
has_occt=0
if cmake --build "$build" --target occt_step_bench >/dev/null 2>&1; then has_occt=1; fi
bin=$build/bin

source bench/measure.sh

# mb KB, xfile KB BYTES: peaks in MB and against the file.
mb() { awk -v k="$1" 'BEGIN{ printf "%.1f", k / 1024 }'; }
xfile() { awk -v k="$1" -v b="$2" 'BEGIN{ printf "%.2f", k * 1024 / b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ printf "%.1f", (b > 0) ? a / b : 0 }'; }

echo "model: $parts box parts in one assembly, each its own colour"
timeout "$limit" "$bin/make_large_model" "$parts" "$work/large.vzt"
read -r exp_s exp_kb < <(measure "$bin/vzt2STEP" "-i$work/large.vzt" "-o$work/large.stp" -f214)
step_bytes=$(stat -c %s "$work/large.stp")
read -r imp_s imp_kb < <(measure "$bin/STEP2vzt" "-i$work/large.stp" "-o$work/large2.vzt")
printf "STEP file: %s MB\n" "$(awk -v b="$step_bytes" 'BEGIN{ printf "%.1f", b / 1048576 }')"
printf "vzt2STEP : %8.2f s  peak %8.1f MB  (%sx file)\n" "$exp_s" "$(mb "$exp_kb")" "$(xfile "$exp_kb" "$step_bytes")"
printf "STEP2vzt : %8.2f s  peak %8.1f MB  (%sx file)\n" "$imp_s" "$(mb "$imp_kb")" "$(xfile "$imp_kb" "$step_bytes")"
if [ "$has_occt" = 1 ]; then
  read -r occt_read occt_read_kb < <(measure "$bin/occt_step_bench" read "$work/large.stp" "$work/occt.xbf")
  read -r occt_write occt_write_kb < <(measure "$bin/occt_step_bench" write "$work/occt.xbf" "$work/occt_written.stp")
  printf "Open CASCADE XDE read : %8.2f s  peak %8.1f MB  -> import speed-up %sx (target 5x)\n" "$occt_read" \
    "$(mb "$occt_read_kb")" "$(ratio "$occt_read" "$imp_s")"
  printf "Open CASCADE XDE write: %8.2f s  peak %8.1f MB  -> export speed-up %sx (target 10x)\n" "$occt_write" \
    "$(mb "$occt_write_kb")" "$(ratio "$occt_write" "$exp_s")"
else
  echo "Open CASCADE harness not built: no comparison"
fi
