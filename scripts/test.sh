#!/usr/bin/env bash
# Installs what is missing, then builds and runs the tests twice: every test in the normal
# build, then the sanitizer suite (every test of our own code: parsers, converters, programs
# and corpus samples; not those that only compare Open CASCADE's reading of files the suite
# already runs, and, within the others, not Open CASCADE's reading and measuring of what our
# code wrote, which the normal build checks on the same files) under AddressSanitizer and
# UndefinedBehaviorSanitizer. Any failure or sanitizer report fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# The corpus tests run on the shared corpus beside the checkout, or where PONTREL_CORPUS_DIR
# says (the test lists are made when the tests are built, so it is set first). In CI they must
# never skip; elsewhere a checkout without the corpus is told so, and its corpus tests skip.
export PONTREL_CORPUS_DIR="${PONTREL_CORPUS_DIR:-$PWD/../shared/corpus}"
if [ -f "$PONTREL_CORPUS_DIR/MANIFEST.tsv" ]; then
  export PONTREL_REQUIRE_CORPUS=1
elif [ "${CI:-}" = true ]; then
  echo "test.sh: no corpus at $PONTREL_CORPUS_DIR (set PONTREL_CORPUS_DIR to the shared corpus)" >&2
  exit 1
else
  echo "test.sh: no corpus at $PONTREL_CORPUS_DIR: the corpus tests skip (set PONTREL_CORPUS_DIR)" >&2
fi

jobs=$(nproc)
scripts/build.sh normal
(cd build && ctest --output-on-failure -j "$jobs")

# The shadow of a large block given back is zeroed in place up to 4 MB (a 32 MB block), not
# mapped afresh: Open CASCADE's mesher takes and frees such blocks face by face, and each fresh
# mapping flushes every core's address cache (the tessellating exports of a large file ran 94 s
# against 55 s). What is checked is the same.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1:clear_shadow_mmap_threshold=4194304
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
TARGETS=sanitizer_suite scripts/build.sh sanitize
(cd build-asan && ctest -L sanitizer --output-on-failure -j "$jobs")
