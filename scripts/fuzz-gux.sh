#!/usr/bin/env bash
# Builds the neutral-file reader fuzz target with clang/libFuzzer and runs it for a bounded
# time. Usage: scripts/fuzz-gux.sh [seconds, default 60]
# Crashing inputs are left in build-fuzz-gux/crashes; keep them as regression inputs in
# platform/gux/tests/data/fuzz/ once fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-60}"
[[ "$secs" =~ ^[0-9]+$ ]] || { echo "usage: $0 [seconds]" >&2; exit 2; }
command -v clang++ >/dev/null || { echo "clang++ is needed (apt-get install -y clang)" >&2; exit 2; }
out=build-fuzz-gux
mkdir -p "$out/corpus" "$out/crashes"
srcs=(fuzz/gux/vzt_reader_fuzz.cpp platform/gux/src/store/*.cpp platform/gux/src/file/*.cpp platform/gux/src/log/messages.cpp)
# The geometry library joins in when it has sources; without it NURBS images are refused.
shopt -s nullglob globstar
srcs+=(platform/lumo/src/**/*.cpp platform/qox/src/**/*.cpp)
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -Iplatform/gux/include -Iplatform/gux/src -Iplatform/lumo/include -Iplatform/lumo/src \
  -Iplatform/qox/include -Iplatform/qox/src \
  "${srcs[@]}" -lz -o "$out/vzt_reader_fuzz"
# Seeds: the regression inputs and any neutral files of the tests.
cp -n platform/gux/tests/data/fuzz/* "$out/corpus/" 2>/dev/null || true
"$out/vzt_reader_fuzz" -max_total_time="$secs" -max_len=65536 -rss_limit_mb=1024 \
  -artifact_prefix="$out/crashes/" "$out/corpus"
