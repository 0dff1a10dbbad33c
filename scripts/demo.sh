#!/usr/bin/env bash
# Installs what is missing, builds, and translates the shipped sample both ways:
# samples/box.stp -> out/box.vzt (STEP2vzt), samples/box.vzt -> out/box.stp (vzt2STEP, AP242),
# and the imported model back to STEP (out/box-roundtrip.stp).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD_DIR=build scripts/build.sh
mkdir -p out
bin=build/bin
echo "== STEP2vzt: samples/box.stp -> out/box.vzt"
"$bin/STEP2vzt" -isamples/box.stp -oout/box.vzt
echo "== vzt2STEP: samples/box.vzt -> out/box.stp"
"$bin/vzt2STEP" -isamples/box.vzt -oout/box.stp -f242
echo "== vzt2STEP: out/box.vzt -> out/box-roundtrip.stp"
"$bin/vzt2STEP" -iout/box.vzt -oout/box-roundtrip.stp -f242
ls -l out/box.vzt out/box.stp out/box-roundtrip.stp
