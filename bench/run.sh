#!/usr/bin/env bash
# Runs every benchmark program; each prints its figures as
#   bench NAME: RATIOx vs BASELINE (target Tx) at SIZE
# By default at sizes that keep the whole run within about a quarter of an hour;
# QUORVEL_BENCH_FULL=1 runs the sizes the targets were set at (over an hour).
set -uo pipefail
build=${1:-build}
status=0
started=$(date +%s)
# A folder the benchmarks of this run share the times of slow baselines over the same generated
# inputs in (bench/log_inputs.h), gone at the end.
QUORVEL_BENCH_SHARED=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-bench-shared.XXXXXX")
export QUORVEL_BENCH_SHARED
trap 'rm -rf "$QUORVEL_BENCH_SHARED"' EXIT
for b in "$build"/*_bench; do
  [ -x "$b" ] || continue
  begun=$(date +%s)
  "$b" || status=1
  echo "time $(basename "$b"): $(( $(date +%s) - begun )) s"
done
sizes=default
[ -n "${QUORVEL_BENCH_FULL:-}" ] && [ "${QUORVEL_BENCH_FULL}" != 0 ] && sizes=full
echo "time all benchmarks: $(( $(date +%s) - started )) s ($sizes sizes; load $(cut -d' ' -f1-3 /proc/loadavg))"
exit $status
