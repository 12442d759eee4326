#!/usr/bin/env bash
# Runs every benchmark program; each prints its figures as
#   bench NAME: RATIOx vs BASELINE (target Tx)
set -uo pipefail
build=${1:-build}
status=0
for b in "$build"/*_bench; do
  [ -x "$b" ] || continue
  "$b" || status=1
done
exit $status
