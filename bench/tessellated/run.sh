#!/usr/bin/env bash
# Times vzt2STEP writing a large mesh model as AP242 tessellated geometry, with peak memory.
# Open CASCADE 7.6 cannot write tessellated geometry, so the target is the rate of STEP text:
# 100 MB/s or more, and peak memory <= 4x the STEP file's size.
# Usage: bench/tessellated/run.sh [parts=1000] [build dir=build] [work dir=/tmp/pontrel-bench-tess]
set -euo pipefail
cd "$(dirname "$0")/../.."
parts=${1:-1000}
build=${2:-build}
work=${3:-/tmp/pontrel-bench-tess}
mkdir -p "$work"
cmake --build "$build" --target vzt2STEP make_mesh_model >/dev/null
bin=$build/bin

source bench/measure.sh

echo "model: $parts mesh parts (spheres of 40 rings) in one assembly"
"$bin/make_mesh_model" "$parts" "$work/mesh.vzt"
read -r exp_s exp_kb < <(measure "$bin/vzt2STEP" "-i$work/mesh.vzt" "-o$work/mesh.stp" -f242)
step_bytes=$(stat -c %s "$work/mesh.stp")
triangles=$(grep -c "^#[0-9]*=TRIANGULATED_FACE" "$work/mesh.stp" || true)
printf "STEP file: %.1f MB, %s triangulated faces\n" "$(awk -v b="$step_bytes" 'BEGIN{print b/1048576}')" "$triangles"
printf "vzt2STEP : %8.2f s  peak %8.1f MB  (%.2fx file)  %.0f MB/s of STEP text (target 100)\n" "$exp_s" \
  "$(awk -v k="$exp_kb" 'BEGIN{print k/1024}')" "$(awk -v k="$exp_kb" -v b="$step_bytes" 'BEGIN{print k*1024/b}')" \
  "$(awk -v b="$step_bytes" -v s="$exp_s" 'BEGIN{print (s>0)?b/1048576/s:0}')"
