#!/usr/bin/env bash
# Fuzzes the neutral-file reader for a bounded time: scripts/fuzz-gux.sh [seconds, default 60] [libFuzzer flags...]
exec "$(dirname "$0")/run-fuzzer.sh" vzt_reader_fuzz "$(cd "$(dirname "$0")/.." && pwd)/platform/gux/tests/data/fuzz" "$@"
