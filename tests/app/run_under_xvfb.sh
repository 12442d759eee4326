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
# One run of the test on a display of its own, started for it and stopped after it.
run_once() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-xvfb.XXXXXX") || return 2
    number_file="$work/display"
    Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$number_file" >"$work/xvfb.log" 2>&1 9>&- &
    xvfb_pid=$!
    # A minute in tenths of a second, and as many more as the machine has runnable threads per
    # processor: the bound only matters when Xvfb never comes up.
    most=$(awk -v cores="$(nproc 2>/dev/null || echo 1)" '{ f = $1 / cores; if (f < 1) f = 1; printf "%d", 600 * f }' /proc/loadavg 2>/dev/null)
    tries=0
    while [ ! -s "$number_file" ]; do
        tries=$((tries + 1))
        if [ "$tries" -gt "${most:-600}" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
            echo "Xvfb did not start:" >&2
            cat "$work/xvfb.log" >&2
            stop
            return 2
        fi
        sleep 0.1
    done
    display=$(head -n 1 "$number_file")
    # Mesa's software renderer starts a thread per processor in every program by default; with a
    # dozen window cases at once that is hundreds of threads woken for every frame, on a machine
    # the other tests keep busy. Each program here gets two.
    DISPLAY=":$display" LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS="${LP_NUM_THREADS:-2}" XDG_RUNTIME_DIR="$work" "$@" 9>&-
    status=$?
    stop
    return "$status"
}
stop() {
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
    xvfb_pid=
}
# Memory, not processors, bounds how many window cases a machine runs at once: a program with its
# display and its test takes QUORVEL_CASE_MEMORY_MB (the build sets it; the sanitizers' shadow
# memory makes theirs several times larger), and two suites run side by side (two clones, a CI
# runner's neighbours) at -j nproc would otherwise start more of them than fit, until the kernel
# drops the programs' own pages and every case crawls. A case takes one of the machine's slots
# (as many as fit in its memory, counted for all suites alike: the slots are lock files in one
# folder per machine) and holds it until it ends; one that finds none free waits for one.
take_memory_slot() {
    per_case_kb=$(( ${QUORVEL_CASE_MEMORY_MB:-0} * 1024 ))
    [ "$per_case_kb" -gt 0 ] || return 0
    command -v flock >/dev/null 2>&1 || return 0
    total_kb=$(awk '/^MemTotal:/ { print $2 }' /proc/meminfo 2>/dev/null)
    # What the rest of a test run needs besides the window cases: the other tests, the build's
    # own files in the page cache.
    slots=$(( (${total_kb:-0} - 6 * 1024 * 1024) / per_case_kb ))
    [ "$slots" -ge 2 ] || slots=2
    slot_dir="${QUORVEL_SLOT_DIR:-/tmp/quorvel-memory-slots}"
    if ! mkdir -p "$slot_dir" 2>/dev/null; then return 0; fi
    chmod 1777 "$slot_dir" 2>/dev/null
    waited=0
    while :; do
        i=0
        while [ "$i" -lt "$slots" ]; do
            # fd 9 stays open (and the lock held) in this script to its end; what it starts gets
            # no copy, so a process left behind by a case cannot keep its slot taken.
            if command exec 9>>"$slot_dir/$i" && flock -n 9; then
                [ "$waited" -eq 0 ] || echo "run_under_xvfb.sh: waited ${waited}s for one of $slots memory slots" >&2
                return 0
            fi
            exec 9>&-
            i=$((i + 1))
        done
        sleep 1
        waited=$((waited + 1))
    done
}
xvfb_pid=
work=
trap 'stop' EXIT INT TERM
take_memory_slot
# A window test drives the real program with input events; on a machine busy with other work an
# event can still be lost between the X server and the program now and then. A case that fails
# runs once more on a fresh display (its first failure stays in the log above), so one lost event
# does not fail the suite, while a fault that shows every time still does (QUORVEL_XVFB_RUNS=1:
# a caller that runs again itself, in a new folder, asks for one run).
# A case that passes only on its second run is named in rerun-passes.txt beside the program (the
# build folder), which `make test` lists at its end: a suite that leans on the second run shows it.
case_name() {
    name="$(basename "$1") ${2:-}"
    for arg in "$@"; do
        case "$arg" in --gtest_filter=*) name="$(basename "$1") ${arg#--gtest_filter=}" ;; esac
    done
    printf '%s\n' "$name"
}
run_once "$@"
status=$?
if [ "$status" -ne 0 ] && [ "${QUORVEL_XVFB_RUNS:-2}" != 1 ]; then
    echo "run_under_xvfb.sh: the case failed (exit $status); running it once more on a new display" >&2
    run_once "$@"
    status=$?
    if [ "$status" -eq 0 ]; then
        case_name "$@" >>"$(dirname "$1")/rerun-passes.txt"
    fi
fi
exit "$status"
