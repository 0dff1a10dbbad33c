#!/usr/bin/env bash
# Cost of validation properties on export: each NIST file of the shared corpus is imported with
# its PMI, then exported with PMI and without, then with every validation property
# (ConvertValidationProperty=15). Prints instructions (callgrind, when valgrind is installed:
# steady on a loaded machine) or else CPU seconds, and the ratio with/without. Target: at most
# 2x on every file.
# With --all, every file the corpus's MANIFEST.tsv lists is imported as it is and exported on one
# thread without and with every validation property; prints processor time (user and system,
# the best of three rounds of five runs each, the rounds interleaved). Target: at most 3x on
# every file.
# Usage: bench/vp/run.sh [--all] [build dir=build] [work dir=/tmp/pontrel-bench-vp] [corpus=$PONTREL_CORPUS_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
all=0
[ "${1:-}" = "--all" ] && { all=1; shift; }
build=${1:-build}
work=${2:-/tmp/pontrel-bench-vp}
corpus=${3:-${PONTREL_CORPUS_DIR:-../shared/corpus}}
bin=$build/bin
mkdir -p "$work"
cmake --build "$build" --target vzt2STEP STEP2vzt >/dev/null

if [ $all = 1 ]; then
  [ -f "$corpus/MANIFEST.tsv" ] || { echo "no MANIFEST.tsv under $corpus" >&2; exit 1; }
  printf '[VZT2STEP]\n' >"$work/plain.ini"
  printf '[VZT2STEP]\nConvertValidationProperty=15\n' >"$work/vp.ini"
  export ORV_2STEP_THREADS=1 ORV_STEP2_THREADS=1
  # cpu CONFIG NAME: processor seconds of one export of $work/NAME.vzt, five runs timed together
  # (time's hundredths would be a third of a small file's export).
  cpu() {
    /usr/bin/time -f "%U %S" -o "$work/time.txt" bash -c 'for i in 1 2 3 4 5; do "$@" || exit 1; done' _ \
      "$bin/vzt2STEP" "-c$work/$1" "-i$work/$2.vzt" "-o$work/$2.$1.stp" >"$work/last.log" 2>&1 ||
      { echo "failed: export of $2 ($1), see $work/last.log" >&2; exit 1; }
    awk '{printf "%.4f\n", ($1 + $2) / 5}' "$work/time.txt"
  }
  printf "%-48s %9s %9s %7s   (CPU seconds)\n" file without with ratio
  while IFS=$'\t' read -r rel _; do
    name=$(basename "$rel"); name=${name%.*}
    "$bin/STEP2vzt" "-i$corpus/$rel" "-o$work/$name.vzt" >"$work/last.log" 2>&1 ||
      { echo "failed: import of $rel, see $work/last.log" >&2; exit 1; }
    plain=9; with=9
    for _ in 1 2 3; do
      plain=$(awk -v a="$(cpu plain.ini "$name")" -v b="$plain" 'BEGIN{print (a<b)?a:b}')
      with=$(awk -v a="$(cpu vp.ini "$name")" -v b="$with" 'BEGIN{print (a<b)?a:b}')
    done
    printf "%-48s %9.3f %9.3f %6.2fx\n" "$rel" "$plain" "$with" "$(awk -v a="$with" -v b="$plain" 'BEGIN{print (b>0)?a/b:0}')"
  done < <(tail -n +2 "$corpus/MANIFEST.tsv")
  exit 0
fi

shopt -s nullglob
files=("$corpus"/nist/*.stp)
[ ${#files[@]} -gt 0 ] || { echo "no NIST files under $corpus/nist" >&2; exit 1; }
printf '[STEP2VZT]\nXConvertPMI=1\n' >"$work/import.ini"
printf '[VZT2STEP]\nXConvertPMI=1\n' >"$work/plain.ini"
printf '[VZT2STEP]\nXConvertPMI=1\nConvertValidationProperty=15\n' >"$work/vp.ini"

# cost CONFIG NAME: instructions (or CPU seconds) of one export of $work/NAME.vzt.
cost() {
  local ini=$1 name=$2
  if command -v valgrind >/dev/null; then
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$bin/vzt2STEP" "-c$work/$ini" \
      "-i$work/$name.vzt" "-o$work/$name.$ini.stp" >"$work/last.log" 2>&1 ||
      { echo "failed: export of $name ($ini), see $work/last.log" >&2; exit 1; }
    awk '/^(summary|totals):/ {print $2; exit}' "$work/cg.out"
  else
    /usr/bin/time -f "%U" -o "$work/time.txt" "$bin/vzt2STEP" "-c$work/$ini" "-i$work/$name.vzt" \
      "-o$work/$name.$ini.stp" >"$work/last.log" 2>&1 ||
      { echo "failed: export of $name ($ini), see $work/last.log" >&2; exit 1; }
    tail -1 "$work/time.txt"
  fi
}

command -v valgrind >/dev/null && unit="instructions" || unit="CPU seconds"
printf "%-32s %16s %16s %7s   (%s)\n" file without with ratio "$unit"
for f in "${files[@]}"; do
  name=$(basename "$f" .stp)
  "$bin/STEP2vzt" "-c$work/import.ini" "-i$f" "-o$work/$name.vzt" >"$work/last.log" 2>&1 ||
    { echo "failed: import of $f, see $work/last.log" >&2; exit 1; }
  plain=$(cost plain.ini "$name")
  with=$(cost vp.ini "$name")
  printf "%-32s %16s %16s %6.2fx\n" "$name" "$plain" "$with" "$(awk -v a="$with" -v b="$plain" 'BEGIN{print (b>0)?a/b:0}')"
done
