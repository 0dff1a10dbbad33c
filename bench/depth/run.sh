#!/usr/bin/env bash
# Times STEP2vzt, with peak memory, on chains of products of growing depth (each product uses
# the next once). Chains deeper than the import's limit (500 levels) are refused after a walk
# of the structure that is linear in its size; shallower ones are converted.
# Usage: bench/depth/run.sh [build dir=build] [work dir=/tmp/pontrel-bench-depth] [depths...]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
work=${2:-/tmp/pontrel-bench-depth}
shift $(( $# < 2 ? $# : 2 ))
depths=("$@")
[[ ${#depths[@]} -gt 0 ]] || depths=(100 300 1000 3000 10000 30000 100000)
mkdir -p "$work"
cmake --build "$build" --target STEP2vzt make_deep_assembly >/dev/null
bin=$build/bin
printf "| depth | STEP file | exit | time | peak memory | .vzt |\n| --- | --- | --- | --- | --- | --- |\n"
for n in "${depths[@]}"; do
  "$bin/make_deep_assembly" "$n" 1 "$work/chain.stp"
  rm -f "$work/chain.vzt"
  rc=0
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$bin/STEP2vzt" "-i$work/chain.stp" "-o$work/chain.vzt" \
    >"$work/last.log" 2>&1 || rc=$?
  read -r secs kb < <(tail -1 "$work/time.txt")
  size=$(stat -c %s "$work/chain.stp")
  vzt=$([[ -f "$work/chain.vzt" ]] && stat -c %s "$work/chain.vzt" || echo 0)
  awk -v n="$n" -v s="$size" -v rc="$rc" -v t="$secs" -v kb="$kb" -v v="$vzt" \
    'BEGIN{printf "| %d | %.2f MB | %d | %.2f s | %.0f MB | %.2f MB |\n", n, s/1048576, rc, t, kb/1024, v/1048576}'
done
