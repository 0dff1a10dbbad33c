# Sourced by the benchmark scripts.
# warm: the machine's memory touched and given back just before a timed run, so that no run pays
# for memory the virtual machine's host took back after the run before it (bench/e2e/
# warm_memory.cpp); nothing when $bin holds no warm_memory.
warm() {
  if [ -n "${bin:-}" ] && [ -x "$bin/warm_memory" ]; then "$bin/warm_memory" "${WARM_MB:-1024}" 4; fi
}
# limit: the bound of one timed run, in seconds (PONTREL_BENCH_LIMIT, default 1800): a run past it
# is stopped and counts as failed, so that no benchmark script hangs.
limit=${PONTREL_BENCH_LIMIT:-1800}
# measure CMD...: runs the command with its output in
# $work/last.log and prints "seconds peak_kB"; a failing command ends the script with its log.
measure() {
  warm
  /usr/bin/time -f "%e %M" -o "$work/time.txt" timeout "$limit" "$@" >"$work/last.log" 2>&1 || {
    echo "failed or past $limit s: $* (see $work/last.log)" >&2; tail -5 "$work/last.log" >&2; exit 1; }
  tail -1 "$work/time.txt"
}
