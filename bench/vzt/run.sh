#!/usr/bin/env bash
# Reading the neutral file against reading the STEP file of the same model, on a generated
# assembly of box parts and, when present, on the large corpus file. Target: neutral read
# CPU time <= 0.2 x the STEP read's.
# Usage: bench/vzt/run.sh [parts=20000] [build dir=build] [runs=5] [work dir=/tmp/pontrel-bench-vzt]
set -euo pipefail
cd "$(dirname "$0")/../.."
parts=${1:-20000}
build=${2:-build}
runs=${3:-5}
work=${4:-/tmp/pontrel-bench-vzt}
mkdir -p "$work"
cmake --build "$build" --target bench_vzt_read make_large_model vzt2STEP STEP2vzt >/dev/null
bin=$build/bin

echo "== generated: $parts box parts in one assembly"
"$bin/make_large_model" "$parts" "$work/grid.vzt"
"$bin/vzt2STEP" "-i$work/grid.vzt" "-o$work/grid.stp" -f214 >"$work/export.log" 2>&1
"$bin/bench_vzt_read" "$work/grid.vzt" "$work/grid.stp" "$runs"

for stp in /work/shared/corpus/large/*.STP; do
  [ -f "$stp" ] || continue
  echo "== corpus: $(basename "$stp")"
  "$bin/STEP2vzt" "-i$stp" "-o$work/corpus.vzt" >"$work/import.log" 2>&1
  "$bin/bench_vzt_read" "$work/corpus.vzt" "$stp" "$runs"
done
