#!/usr/bin/env python3
"""Writes cmake/cli-startup-order.txt, the layout list of the console program's start-up.

A job like `quorvel-cli head -n 10 small.txt` runs a few hundred functions out of some eight
megabytes of program text, and touches a few hundred variables. The kernel maps the program a
page (and its neighbours) at a time, on first touch, so where those functions and variables lie
decides how many page faults each start costs. The linker (lld, --symbol-ordering-file) lays the
symbols named in the list side by side, in the list's order, at the start of their sections.

The list is what these jobs run, seen by valgrind: functions in the order they first ran
(callgrind numbers functions as it meets them), then the variables they read or wrote, in the
order of their first touch (lackey's trace of every access). Names that a later build no longer
has cost nothing; a function that is missing only costs its page fault. Run it again after a
change to the start-up path or the commands above:

    scripts/cli-startup-order.py build/quorvel-cli
"""

import bisect
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "cmake", "cli-startup-order.txt")

# The jobs whose start-up is laid out: the small commands that scripts start once per file.
JOBS = [
    ["head", "-n", "10", "{file}"],
    ["tail", "-n", "10", "{file}"],
    ["count", "worker-3", "{file}"],
    ["grep", "worker-3", "{file}"],
]

# The entry and the C library's start, which callgrind shows as "(below main)", and the calls of
# the program's constructors and destructors.
ENTRY = ["_start", "__libc_start_main", "__libc_start_main_impl", "__libc_start_call_main", "_init", "_fini",
         "main", "__libc_csu_init", "call_init", "exit", "__run_exit_handlers", "_IO_cleanup", "frame_dummy",
         "register_tm_clones", "deregister_tm_clones", "__do_global_dtors_aux"]

# Valgrind gives the program no vDSO, so the C library's start-up that reads the vDSO's symbol
# table (for clock_gettime and friends) never runs under it: these run at every real start.
VDSO_SETUP = [
    "_dl_non_dynamic_init", "setup_vdso", "_dl_new_object", "_dl_add_to_namespace_list",
    "_dl_setup_hash", "_dl_lookup_symbol_x", "do_lookup_x", "check_match", "_dl_name_match_p",
    "_dl_vdso_vsym", "dl_vdso_vsym", "strcmp", "strcmp_ifunc", "__strcmp_avx2", "__strcmp_evex",
    "__strcmp_sse2_unaligned", "calloc", "__libc_calloc", "_dl_debug_initialize",
]


def symbols(program):
    """(address, size, type, name) of every sized symbol, by address."""
    text = subprocess.run(["nm", "-S", "-n", program], check=True, capture_output=True, text=True).stdout
    rows = []
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 4:
            rows.append((int(parts[0], 16), int(parts[1], 16), parts[2], parts[3]))
    return rows


def functions_run(program, job, work):
    out = os.path.join(work, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={out}",
                    program, *job], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    named = {}
    with open(out, errors="replace") as f:
        for line in f:
            m = re.match(r"c?fn=\((\d+)\) (.+)", line.rstrip("\n"))
            if m:
                named.setdefault(int(m.group(1)), m.group(2))
    return [name for _, name in sorted(named.items())
            if not name.startswith("0x") and not name.startswith("(below main)")]


def variables_touched(program, job, work, data):
    log = os.path.join(work, "lackey.txt")
    subprocess.run(["valgrind", "--tool=lackey", "--trace-mem=yes", f"--log-file={log}", program, *job],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    starts = [row[0] for row in data]
    seen = []
    known = set()
    with open(log, errors="replace") as f:
        for line in f:
            if len(line) < 3 or line[1] not in "SLM":
                continue
            address = int(line[3:].split(",")[0], 16)
            i = bisect.bisect_right(starts, address) - 1
            if i < 0:
                continue
            start, size, _, name = data[i]
            if start <= address < start + max(size, 1) and name not in known:
                known.add(name)
                seen.append(name)
    return seen


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    if not shutil.which("valgrind"):
        sys.exit("cli-startup-order: valgrind is needed (Debian package valgrind)")
    rows = symbols(program)
    data = [row for row in rows if row[2] in "bBdDrRvVgGu"]
    # What every start runs comes first, then each job's own functions in turn, so that a job
    # touches as few of the neighbourhoods the kernel maps at once as it can.
    order = ENTRY + VDSO_SETUP
    # The resolvers of the C library's processor-specific functions run at every start.
    order += [name for _, _, kind, name in rows if kind == "i" or name.endswith("_ifunc")]
    touched = []
    with tempfile.TemporaryDirectory() as work:
        small = os.path.join(work, "small.txt")
        with open(small, "w") as f:
            for i in range(1000):
                f.write(f"2026-12-19T07:00:00Z worker-{i % 16} request {i} served\n")
        for job in JOBS:
            order += functions_run(program, [a.format(file=small) for a in job], work)
        for job in JOBS:
            touched += variables_touched(program, [a.format(file=small) for a in job], work, data)
    # A large table of which a start touches one entry (the mapping guard's slots, the thread
    # keys) goes after the small variables, so that it does not push them apart.
    size = {name: s for _, s, _, name in data}
    order += sorted(dict.fromkeys(touched), key=lambda name: size.get(name, 0) >= 4096)
    unique = list(dict.fromkeys(order))
    with open(OUT, "w") as f:
        f.write("\n".join(unique) + "\n")
    print(f"cli-startup-order: {len(unique)} symbols written to {os.path.normpath(OUT)}")


if __name__ == "__main__":
    main()
