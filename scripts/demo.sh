#!/usr/bin/env bash
# Installs what is missing, builds the two programs and the libraries they load (no tests, no
# benchmarks, unoptimised) in build-demo/, and translates the shipped sample both ways:
# samples/box.stp -> out/box.vzt (STEP2vzt), samples/box.vzt -> out/box.stp (vzt2STEP, AP242),
# and the imported model back to STEP (out/box-roundtrip.stp). Says how long each step took.
set -euo pipefail
cd "$(dirname "$0")/.."

step_started=0
begin() {
  step_started=$(date +%s)
  echo "== $*"
}
took() { echo "   ($(($(date +%s) - step_started)) s)"; }

begin "Debian packages"
scripts/setup.sh
took

dir=build-demo
begin "Build vzt2STEP, STEP2vzt and their libraries in $dir/ (no tests, no benchmarks)"
TARGETS="vzt2STEP STEP2vzt" scripts/build.sh demo
took

mkdir -p out
bin=$dir/bin
begin "STEP2vzt: samples/box.stp -> out/box.vzt"
"$bin/STEP2vzt" -isamples/box.stp -oout/box.vzt
took
begin "vzt2STEP: samples/box.vzt -> out/box.stp"
"$bin/vzt2STEP" -isamples/box.vzt -oout/box.stp -f242
took
begin "vzt2STEP: out/box.vzt -> out/box-roundtrip.stp"
"$bin/vzt2STEP" -iout/box.vzt -oout/box-roundtrip.stp -f242
took
ls -l out/box.vzt out/box.stp out/box-roundtrip.stp
