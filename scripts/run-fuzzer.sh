#!/usr/bin/env bash
# Builds one fuzz target with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# (in build-fuzz/) and runs it for a bounded time. Called by scripts/fuzz-<layer>.sh:
#   scripts/run-fuzzer.sh TARGET REGRESSION_DIR [seconds, default 60] [libFuzzer flags...]
# FUZZ_SEEDS: more folders of starting inputs. Inputs that crash are copied to REGRESSION_DIR, whose files the normal tests replay.
set -euo pipefail
target="$1" keep="$2"
shift 2
secs="${1:-60}"
shift || true
[[ "$secs" =~ ^[0-9]+$ ]] || { echo "usage: $0 TARGET DIR [seconds] [libFuzzer flags...]" >&2; exit 2; }
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
command -v clang++ >/dev/null || { echo "clang++ is needed (apt-get install -y clang)" >&2; exit 2; }
if [[ ! -f "$work/CMakeCache.txt" ]]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
    -DPONTREL_FUZZ=ON -DPONTREL_SANITIZE=ON -DPONTREL_TESTS=OFF -DPONTREL_BENCH=OFF >/dev/null
fi
cmake --build "$work" --target "$target" -j "${FUZZ_JOBS:-3}"

corpus="$work/corpus-$target" artifacts="$work/artifacts-$target"
mkdir -p "$corpus" "$artifacts" "$keep"
cp -n "$keep"/* "$corpus/" 2>/dev/null || true  # seeds: the kept inputs
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
"$work/bin/$target" -max_total_time="$secs" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix="$artifacts/" "$@" "$corpus" ${FUZZ_SEEDS:-} || status=$?
found=0
for f in "$artifacts"/*; do
  [[ -f "$f" ]] || continue
  cp "$f" "$keep/$(basename "$f")"
  found=$((found + 1))
done
echo "fuzzing $target done (status $status): $found finding(s) kept in ${keep#$root/}"
exit "$status"
