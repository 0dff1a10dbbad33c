# Sourced by the benchmark scripts. measure CMD...: runs the command with its output in
# $work/last.log and prints "seconds peak_kB"; a failing command ends the script with its log.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >"$work/last.log" 2>&1 || {
    echo "failed: $* (see $work/last.log)" >&2; tail -5 "$work/last.log" >&2; exit 1; }
  tail -1 "$work/time.txt"
}
