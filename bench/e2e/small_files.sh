#!/usr/bin/env bash
# Start-up and peak memory of STEP2vzt on small and medium files: the bare program (a run
# that stops at its first check), then the import of each corpus file given, with its peak
# above the bare program's and that as a multiple of the file. Targets: start-up under 10 ms,
# peak above the bare program at most 8 times a file of 1 MB.
# Usage: bench/e2e/small_files.sh [build dir=build] [files...] (default: a choice from the
# corpus beside the checkout, from 17 kB to 2.6 MB)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
shift || true
work=/tmp/pontrel-bench-small
mkdir -p "$work"
cmake --build "$build" --target STEP2vzt >/dev/null
bin=$build/bin
corpus=${PONTREL_CORPUS_DIR:-../shared/corpus}
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  files=("$corpus/occt_written/box-ap242.stp" "$corpus/nist/nist_stc_06_asme1_ap242-e3.stp"
         "$corpus/vendor/POS_ANN-MB5-00_SMA.stp" "$corpus/nist/nist_ftc_06_asme1_ap242-e2.stp"
         "$corpus/caxif/r0901_ec.stp")
fi

source bench/measure.sh

# The bare program: the best of ten runs that end at the missing input (exit 10).
best_s=9; bare_kb=0
for _ in 1 2 3 4 5 6 7 8 9 10; do
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$bin/STEP2vzt" >/dev/null 2>&1 || true
  read -r s kb < <(tail -1 "$work/time.txt")
  best_s=$(awk -v a="$s" -v b="$best_s" 'BEGIN{print (a<b)?a:b}')
  bare_kb=$kb
done
printf "bare program: %.0f ms, peak %.1f MB\n" "$(awk -v s="$best_s" 'BEGIN{print s*1000}')" \
  "$(awk -v k="$bare_kb" 'BEGIN{print k/1024}')"
printf "%-40s %9s %8s %10s %14s\n" "file" "size" "time" "peak" "above bare"
for f in "${files[@]}"; do
  [ -f "$f" ] || { echo "not found, skipped: $f"; continue; }
  bytes=$(stat -c %s "$f")
  read -r s kb < <(measure "$bin/STEP2vzt" "-i$f" "-o$work/out.vzt")
  printf "%-40s %7.2f MB %6.2f s %7.1f MB %7.1f MB %4.1fx\n" "$(basename "$f")" \
    "$(awk -v b="$bytes" 'BEGIN{print b/1048576}')" "$s" "$(awk -v k="$kb" 'BEGIN{print k/1024}')" \
    "$(awk -v k="$kb" -v z="$bare_kb" 'BEGIN{print (k-z)/1024}')" \
    "$(awk -v k="$kb" -v z="$bare_kb" -v b="$bytes" 'BEGIN{print (k-z)*1024/b}')"
done
