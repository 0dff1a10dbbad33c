#!/usr/bin/env bash
# Fuzzes the STEP reader for a bounded time: scripts/fuzz-stepkit.sh [seconds, default 60] [libFuzzer flags...]
# Crashing inputs are copied to platform/stepkit/tests/data/fuzz/, where a unit test replays them.
set -euo pipefail
secs="${1:-60}"
shift || true
root="$(cd "$(dirname "$0")/.." && pwd)"
work="${FUZZ_WORK_DIR:-$root/build-fuzz-stepkit}"
mkdir -p "$work/obj" "$work/corpus" "$work/artifacts"
command -v clang++ >/dev/null || { echo "clang++ is needed (apt-get install -y clang)" >&2; exit 2; }

flags=(-std=c++20 -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
       -I"$root/platform/stepkit/include" -I"$root/platform/stepkit/src" $(pkg-config --cflags minizip))
objs=()
while IFS= read -r src; do
  obj="$work/obj/$(echo "${src#$root/}" | tr '/' '_').o"
  if [[ ! -f "$obj" || "$src" -nt "$obj" ]]; then clang++ "${flags[@]}" -c "$src" -o "$obj"; fi
  objs+=("$obj")
done < <(find "$root/platform/stepkit/src" -name '*.cpp' | sort)
clang++ "${flags[@]}" -fsanitize=fuzzer "$root/fuzz/stepkit/p21_fuzz.cpp" "${objs[@]}" \
  $(pkg-config --libs minizip) -lz -lexpat -o "$work/p21_fuzz"

# Seeds: the kept regression cases and small valid files.
cp -n "$root"/platform/stepkit/tests/data/fuzz/* "$work/corpus/" 2>/dev/null || true
cp -n "$root"/platform/stepkit/tests/data/*.stp "$work/corpus/" 2>/dev/null || true

"$work/p21_fuzz" -max_total_time="$secs" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix="$work/artifacts/" "$@" "$work/corpus" || status=$?
found=0
for f in "$work"/artifacts/*; do
  [[ -f "$f" ]] || continue
  cp "$f" "$root/platform/stepkit/tests/data/fuzz/$(basename "$f")"
  found=$((found + 1))
done
echo "fuzzing done: ${found} crashing input(s) kept in platform/stepkit/tests/data/fuzz/"
exit "${status:-0}"
