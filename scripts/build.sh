#!/usr/bin/env bash
# Configures and builds one of the trees of the scripts:
#   scripts/build.sh [normal]   -> build/      optimised, the tree of the tests
#   scripts/build.sh sanitize   -> build-asan/ AddressSanitizer and UndefinedBehaviorSanitizer
#   scripts/build.sh demo       -> build-demo/ the programs and their libraries only, unoptimised
# TARGETS="a b" builds only those targets; BUILD_DIR names another folder; further arguments go
# to CMake after the mode's own.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=normal
case ${1:-} in normal|sanitize|demo) mode=$1; shift ;; esac
if [ "$mode" = demo ]; then
  dir=${BUILD_DIR:-build-demo}
  # A first run wants the programs soon: no tests, benchmarks or their frameworks, and -O0,
  # which compiles faster than -O1 (a quarter less on the largest units) and writes the same
  # files (no fast-math, no contraction in ISO C++, no target-specific instructions).
  flags=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O0 -DCMAKE_C_FLAGS_RELEASE=-O0 -DPONTREL_SANITIZE=OFF
         -DPONTREL_TESTS=OFF -DPONTREL_BENCH=OFF)
elif [ "$mode" = sanitize ]; then
  dir=${BUILD_DIR:-build-asan}
  # -O1 with line tables only: the sanitized tests run about twice as fast as at -O0, and the
  # reports still name file and line.
  flags=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1"
         -DPONTREL_SANITIZE=ON -DPONTREL_BENCH=OFF)
else
  dir=${BUILD_DIR:-build}
  # -O1 without debug information: compiles a third faster than -O2 -g and still runs quickly.
  flags=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O1 -DCMAKE_C_FLAGS_RELEASE=-O1 -DPONTREL_SANITIZE=OFF)
fi
# A compiler cache makes a second build of the same sources with the same flags (the next
# test run or CI run on this machine) a matter of links. Paths are hashed relative to the
# checkout, so that a fresh clone elsewhere hits the same entries.
if command -v ccache >/dev/null; then
  flags+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
cmake -S . -B "$dir" -G Ninja "${flags[@]}" "$@" >/dev/null
# shellcheck disable=SC2086 # TARGETS is a list of words
cmake --build "$dir" -j "$(nproc)" ${TARGETS:+--target $TARGETS}
