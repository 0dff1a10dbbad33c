#!/usr/bin/env bash
# Fuzzes the STEP reader (every container and form) for a bounded time:
#   scripts/fuzz-stepkit.sh [seconds, default 60] [libFuzzer flags...]
root="$(cd "$(dirname "$0")/.." && pwd)"
FUZZ_SEEDS="${FUZZ_SEEDS:-$root/platform/stepkit/tests/data}" \
  exec "$root/scripts/run-fuzzer.sh" p21_fuzz "$root/platform/stepkit/tests/data/fuzz" "$@"
