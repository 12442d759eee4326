#!/bin/sh
# Runs a window test program on a virtual X display of its own with Mesa's software OpenGL:
#   run_under_xvfb.sh PROGRAM [ARGUMENTS...]
# Xvfb picks a free display number itself (-displayfd), so parallel runs never clash.
set -u
if [ $# -lt 1 ]; then
    echo "usage: $0 PROGRAM [ARGUMENTS...]" >&2
    exit 2
fi
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "Xvfb is not installed (Debian package xvfb)" >&2
    exit 2
fi
# Listing the cases (CTest's discovery) needs no display.
for arg in "$@"; do
    case "$arg" in --gtest_list_tests) exec "$@" ;; esac
done
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-xvfb.XXXXXX") || exit 2
number_file="$work/display"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$number_file" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
stop() {
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap stop EXIT INT TERM
tries=0
while [ ! -s "$number_file" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        exit 2
    fi
    sleep 0.1
done
display=$(head -n 1 "$number_file")
DISPLAY=":$display" LIBGL_ALWAYS_SOFTWARE=1 XDG_RUNTIME_DIR="$work" "$@"
status=$?
exit "$status"
