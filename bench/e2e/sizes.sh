#!/usr/bin/env bash
# The benchmark table: STEP2vzt and vzt2STEP beside Open CASCADE on assemblies as another system
# sends them, at several sizes, so that growth shows. The model (make_occt_assembly) is machined
# parts placed 1.39 times as often as there are parts, written by Open CASCADE's XDE writer, every
# part named and in a colour of its own (AP214); with --pmi the same parts in AP242 with semantic
# PMI on every fifth part (a datum, two toleranced dimensions, a flatness and a parallelism).
#
# Every figure is a whole process, ours and Open CASCADE's alike, from one file to another:
#   import   STEP2vzt: STEP -> .vzt          Open CASCADE: STEP -> XDE document -> .xbf
#   export   vzt2STEP: .vzt -> STEP          Open CASCADE: .xbf -> XDE document -> STEP
# Open CASCADE runs through XDE with colours, names, layers and GD&T on (occt_step_bench), what
# a user of it runs; its .xbf is its own binary document, as the .vzt is ours. With --pmi ours
# read and write PMI (CONVERT_PMI=1) and export AP242.
# Ours run on one thread (ORV_*_THREADS=1, as Open CASCADE's reader and writer run on one) and on
# every core (the default), each --runs times, interleaved; Open CASCADE once (a minute or more
# at the largest sizes). Reported: processor time (user and system) for one thread, as the
# machine may be shared; wall time and processor time on every core; peak resident memory against
# the STEP model's size; ms per MB of that same STEP model in every column, so that columns and
# sizes compare. Medians of the runs, the largest peak. Every timed run finds the machine's memory
# warm (bench/measure.sh, warm). Then the targets, met or not.
#
# Usage: bench/e2e/sizes.sh [--pmi] [--runs N=3] [--build DIR=build]
#          [--models DIR=/tmp/pontrel-bench-models] [parts ...=750 1500 3000]
# Models are made once (minutes for thousands of parts) and kept in the models folder, which a
# run otherwise only reads; outputs go to a scratch folder removed at the end. Each program run
# is bounded (PONTREL_BENCH_LIMIT seconds, default 1800): a run that fails or is stopped shows as
# failed in the tables, its messages on the standard error, and the script ends with 1 after them;
# making a model is bounded too (PONTREL_BENCH_MAKE_LIMIT, default 3600) and its failure ends the
# script. The three default sizes took 12 minutes on 8 cores shared with other work (load average
# about 40) once the models existed.
set -euo pipefail
cd "$(dirname "$0")/../.."
pmi=0 runs=3 build=build models=/tmp/pontrel-bench-models sizes=()
while [ $# -gt 0 ]; do
  case $1 in
    --pmi) pmi=1 ;;
    --runs) runs=${2:?--runs needs a number}; shift ;;
    --build) build=${2:?--build needs a folder}; shift ;;
    --models) models=${2:?--models needs a folder}; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) [[ $1 =~ ^[1-9][0-9]*$ ]] || { echo "sizes.sh: parts are whole numbers from 1, not '$1'" >&2; exit 2; }
       sizes+=("$1") ;;
  esac
  shift
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "sizes.sh: --runs takes a whole number from 1, not '$runs'" >&2; exit 2; }
[ ${#sizes[@]} -gt 0 ] || sizes=(750 1500 3000)
mkdir -p "$models"
work=$(mktemp -d "${TMPDIR:-/tmp}/pontrel-sizes.XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake --build "$build" --target vzt2STEP STEP2vzt make_occt_assembly occt_step_bench warm_memory >/dev/null
bin=$build/bin
source bench/measure.sh  # warm, limit

if [ "$pmi" = 1 ]; then
  kind=pmi protocol=-f242 settings=(ORV_STEP2_CONVERT_PMI=1 ORV_2STEP_CONVERT_PMI=1)
  label="AP242, every part its own colour, semantic PMI on every fifth part"
else
  kind=214 protocol=-f214 settings=()
  label="AP214, every part its own colour"
fi

# timed NAME CMD...: runs the command (bounded), its output in $work/last.log, and appends
# "NAME wall cpu peak_kB" to $work/runs.txt; a run that fails, or runs past the limit, is
# "NAME fail", its log's tail goes to the standard error and the script ends with 1 after the tables.
failures=0
timed() {
  local name=$1; shift
  warm
  local rc=0
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" timeout "$limit" env "${settings[@]}" "$@" \
    >"$work/last.log" 2>&1 || rc=$?
  if [ "$rc" -eq 0 ]; then
    awk -v n="$name" '{ printf "%s %.3f %.3f %d\n", n, $1, $2 + $3, $4 }' "$work/time.txt" >>"$work/runs.txt"
  else
    if [ "$rc" -eq 124 ]; then echo "stopped after $limit s: $*" >&2; else echo "failed (exit $rc): $*" >&2; fi
    tail -5 "$work/last.log" >&2
    echo "$name fail" >>"$work/runs.txt"
    failures=$((failures + 1))
  fi
}
# summary NAME: "wall cpu peak_kB" of the runs so named: the median times, the largest peak;
# "fail fail fail" when one of them failed.
summary() {
  awk -v n="$1" '$1 == n { if ($2 == "fail") bad = 1; w[++k] = $2; c[k] = $3; if ($4 > p) p = $4 }
    function median(v, m,   i, j, t) {
      for (i = 2; i <= m; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return m % 2 ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2 }
    END { if (bad) print "fail fail fail"; else printf "%.3f %.3f %d\n", median(w, k), median(c, k), p }' "$work/runs.txt"
}
size() { if [ -s "$1" ]; then stat -c %s "$1"; else echo fail; fi; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for parts in "${sizes[@]}"; do
  placements=$(( (parts * 139 + 50) / 100 ))
  model="$models/machine_${kind}_${parts}_${placements}.stp"
  if [ ! -s "$model" ]; then
    echo "making $model (once)" >&2
    timeout "${PONTREL_BENCH_MAKE_LIMIT:-3600}" "$bin/make_occt_assembly" "$parts" "$placements" "$model.part" "$kind" \
      >"$work/make.log" 2>&1 || { echo "making the model failed or ran too long:" >&2; tail -5 "$work/make.log" >&2; exit 1; }
    mv "$model.part" "$model"
  fi
  rm -f "$work/runs.txt"
  timed occt_read "$bin/occt_step_bench" read "$model" "$work/occt.xbf"
  timed occt_write "$bin/occt_step_bench" write "$work/occt.xbf" "$work/occt.stp"
  for ((r = 0; r < runs; ++r)); do
    ORV_STEP2_THREADS=1 timed imp1 "$bin/STEP2vzt" "-i$model" "-o$work/ours.vzt"
    ORV_STEP2_THREADS=0 timed impn "$bin/STEP2vzt" "-i$model" "-o$work/ours.vzt"
    ORV_2STEP_THREADS=1 timed exp1 "$bin/vzt2STEP" "-i$work/ours.vzt" "-o$work/ours.stp" "$protocol"
    ORV_2STEP_THREADS=0 timed expn "$bin/vzt2STEP" "-i$work/ours.vzt" "-o$work/ours.stp" "$protocol"
  done
  echo "$parts $placements $(size "$model") $(size "$work/ours.stp") $(size "$work/occt.stp")" \
    "$(summary imp1) $(summary impn) $(summary occt_read) $(summary exp1) $(summary expn) $(summary occt_write)" >>"$work/table.txt"
  rm -f "$work/occt.xbf" "$work/occt.stp" "$work/ours.vzt" "$work/ours.stp"
done

# The tables, in Markdown, from $work/table.txt: per size "parts placements model_bytes
# ours_written_bytes occt_written_bytes" then wall, cpu, peak of imp1 impn occt_read exp1 expn
# occt_write.
echo "Model: machined parts placed 1.39 times as often, written by Open CASCADE's XDE writer; $label."
echo "ms per MB are of the STEP model in every column; x file is the peak against its size."
echo "$(nproc) cores, load average $load_before at the start and $(cut -d' ' -f1-3 /proc/loadavg) at the end;" \
  "ours $runs runs (medians, largest peak), Open CASCADE one run; $(date -u +%Y-%m-%d)."
awk '
  function ok(x) { return x != "fail" }
  function mb(b) { return b / 1048576 }
  function cell(s, m) { return ok(s) ? sprintf("%.2f s, %.1f", s, 1000 * s / m) : "failed" }
  function peak(k, m) { return ok(k) ? sprintf("%.0f MB, %.2fx", k / 1024, k / 1024 / m) : "failed" }
  function cores(w, c, m) { return ok(w) ? sprintf("%.2f s, %.1f (CPU %.2f s)", w, 1000 * w / m, c) : "failed" }
  function ratio(a, b) { return ok(a) && ok(b) ? sprintf("%.1fx", a / b) : "-" }
  function file(b) { return ok(b) ? sprintf("%.1f MB", mb(b)) : "none" }
  function row(o) {  # o: the wall field of the one-thread run; every core and Open CASCADE follow
    return sprintf("| %s | %.1f MB | %s | %s | %s | %s | %s | %s | %s |", $1, m, cell($(o + 1), m), peak($(o + 2), m),
      cores($(o + 3), $(o + 4), m), peak($(o + 5), m), cell($(o + 7), m), peak($(o + 8), m), ratio($(o + 7), $(o + 1))) }
  function most(v, x) { return ok(x) && x > v ? x : v }
  { m = mb($3); n = NR; parts[n] = $1
    imp[n] = row(6); ex[n] = row(15)
    written[n] = sprintf("| %s | %.1f MB | %s | %s |", $1, m, file($4), file($5))
    if (ok($7) && ok($13)) { impMs[n] = 1000 * $7 / m; occtImpMs[n] = 1000 * $13 / m; impX[n] = $13 / $7 } else impFail = 1
    if (ok($16) && ok($22)) { expMs[n] = 1000 * $16 / m; occtExpMs[n] = 1000 * $22 / m; expX[n] = $22 / $16 } else expFail = 1
    if (!ok($8) || !ok($11) || !ok($17) || !ok($20)) peakFail = 1
    peakX[n] = most(most(most(most(0, $8), $11), $17), $20) / 1024 / m
    if (ok($7) && ok($10) && ok($16) && ok($19)) {
      thrCpu[n] = most($10 / $7, $19 / $16); thrPeak[n] = most($11 / $8, $20 / $17) } else peakFail = 1 }
  END {
    head = "| parts | STEP model | ours, 1 thread: CPU, ms/MB | peak, x file | ours, every core: wall, ms/MB (CPU) | peak, x file | Open CASCADE XDE: CPU, ms/MB | peak, x file | Open CASCADE / ours, 1 thread |"
    rule = "| --- | --- | --- | --- | --- | --- | --- | --- | --- |"
    print ""; print "Import (STEP -> .vzt; Open CASCADE: STEP -> XDE -> .xbf)"; print ""; print head; print rule
    for (i = 1; i <= n; ++i) print imp[i]
    print ""; print "Export (.vzt -> STEP; Open CASCADE: .xbf -> XDE -> STEP)"; print ""; print head; print rule
    for (i = 1; i <= n; ++i) print ex[i]
    print ""; print "| parts | STEP model | written by vzt2STEP | written by Open CASCADE |"; print "| --- | --- | --- | --- |"
    for (i = 1; i <= n; ++i) print written[i]
    print ""
    if (!impFail && !expFail)
      printf "Growth, ms per MB at %s parts against %s (one thread): import %.2fx, export %.2fx; Open CASCADE %.2fx and %.2fx\n",
        parts[n], parts[1], impMs[n] / impMs[1], expMs[n] / expMs[1], occtImpMs[n] / occtImpMs[1], occtExpMs[n] / occtExpMs[1]
    least = 1e9; leastE = 1e9; worstPeak = 0; worstCpu = 0; worstThrPeak = 0
    for (i = 1; i <= n; ++i) {
      if (i in impX && impX[i] < least) least = impX[i]
      if (i in expX && expX[i] < leastE) leastE = expX[i]
      worstPeak = most(worstPeak, peakX[i]); worstCpu = most(worstCpu, thrCpu[i]); worstThrPeak = most(worstThrPeak, thrPeak[i]) }
    print "Targets, one thread against Open CASCADE'"'"'s XDE:"
    verdict("import at least 10x at every size", "least", least, least >= 10, impFail)
    verdict("export at least 10x at every size", "least", leastE, leastE >= 10, expFail)
    verdict("export ms per MB at the largest size within 1.2x the smallest", "", expFail ? 0 : expMs[n] / expMs[1],
            !expFail && expMs[n] <= 1.2 * expMs[1], expFail)
    verdict("peaks at most 3x the STEP model", "largest", worstPeak, worstPeak <= 3, peakFail)
    verdict("every core: CPU at most 1.3x one thread'"'"'s", "largest", worstCpu, worstCpu <= 1.3, peakFail)
    verdict("every core: peak at most 1.3x one thread'"'"'s", "largest", worstThrPeak, worstThrPeak <= 1.3, peakFail)
  }
  # verdict TEXT WHICH VALUE MET FAILED: one line per target, its figure left out when a run failed.
  function verdict(text, which, value, met, failed) {
    if (!failed) text = text sprintf(" (%s%s%.2fx)", which, which == "" ? "" : " ", value)
    printf "  %-72s %s\n", text, failed ? "NOT met: a run failed" : met ? "met" : "NOT met" }
' "$work/table.txt"
if [ "$failures" -gt 0 ]; then echo "$failures run(s) failed (their messages above)" >&2; exit 1; fi
