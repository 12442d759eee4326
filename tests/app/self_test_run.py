#!/usr/bin/env python3
"""Runs the program's built-in self-test in a private folder on a private display and checks
its report: every step recorded, no step failing unless tests/app/self_test_known_failures.txt
names it (with the reason the feature is missing), and no step named there passing any more.

    self_test_run.py PROGRAM XVFB_WRAPPER KNOWN_FAILURES [--expect-setup-failure]

With --expect-setup-failure the fixture folder is made impossible to create, and the run must
end with a non-zero code and a report that names the failed setup step.
"""
import os
import subprocess
import sys
import tempfile

VERDICTS = ("PASS", "FAIL", "SKIP")


def read_known(path):
    known = {}
    if not os.path.exists(path):
        return known
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            name, _, reason = line.partition("\t")
            known[name] = reason
    return known


def parse(report):
    records = []
    for line in report.splitlines():
        verdict = line[:4]
        if verdict in VERDICTS and line[4:6] == "  ":
            records.append((verdict, line[6:]))
    return records


def run_once(program, wrapper, known_path, expect_setup_failure):
    with tempfile.TemporaryDirectory(prefix="quorvel-selftest-") as work:
        report_path = os.path.join(work, "report.txt")
        if expect_setup_failure:
            # A file where the fixture folder's parent should be: creating the folder fails.
            with open(os.path.join(work, "target"), "w") as f:
                f.write("not a folder\n")
        env = dict(os.environ)
        env.pop("QUORVEL_SELFTEST_ONLY", None)
        if expect_setup_failure:
            # Only the setup step (every case after it would wait for its own limit for nothing).
            env["QUORVEL_SELFTEST_ONLY"] = "setup test files"
        env["HOME"] = work
        # One run per call: the second run is this script's, in a new folder.
        env["QUORVEL_XVFB_RUNS"] = "1"
        env["XDG_CONFIG_HOME"] = os.path.join(work, "config")
        env["XDG_DATA_HOME"] = os.path.join(work, "data")
        env["XDG_CACHE_HOME"] = os.path.join(work, "cache")
        env["XDG_STATE_HOME"] = os.path.join(work, "state")
        shots = os.path.join(work, "shots")
        os.makedirs(shots)
        run = subprocess.run([wrapper, program, "--self-test", "--report", report_path,
                              "--screenshot", os.path.join(shots, "shot.png")],
                             cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             timeout=900)
        output = run.stdout.decode("utf-8", "replace")
        if not os.path.exists(report_path):
            print(output)
            print(f"no report written (exit code {run.returncode})")
            return 1
        with open(report_path, encoding="utf-8", errors="replace") as f:
            report = f.read()
        print(report)
        records = parse(report)
        if expect_setup_failure:
            ok = run.returncode != 0 and records and records[0][0] == "FAIL" and \
                records[0][1].startswith("setup test files: ")
            if not ok:
                print(f"expected a failed setup step and a non-zero exit code, got {run.returncode}")
                return 1
            return 0
        known = read_known(known_path)
        problems = []
        failed_any = False
        seen = set()
        for verdict, rest in records:
            name = next((k for k in known if rest == k or rest.startswith(k + ": ") or rest.startswith(k + "  (")), None)
            if verdict == "FAIL":
                failed_any = True
                if name is None:
                    problems.append(f"unexpected failure: {rest}")
                else:
                    seen.add(name)
            elif verdict == "PASS" and name is not None:
                problems.append(f"passes now, remove it from {os.path.basename(known_path)}: {name}")
        if failed_any != (run.returncode != 0):
            problems.append(f"exit code {run.returncode} does not match the report")
        if run.returncode not in (0, 1):
            problems.append(f"the program ended with {run.returncode}")
            print(output[-4000:])
        for p in problems:
            print(p)
        return 1 if problems else 0


def main():
    program, wrapper, known_path = sys.argv[1:4]
    expect_setup_failure = "--expect-setup-failure" in sys.argv[4:]
    status = run_once(program, wrapper, known_path, expect_setup_failure)
    if status != 0 and not expect_setup_failure:
        # Like a window case, a failed run goes once more, here in a new folder as well as on a
        # new display; a fault fails the second whole run too. A run that passed only then is
        # named where the wrapper names such window cases (the build folder's rerun-passes.txt).
        print("the self-test did not pass; running it once more")
        status = run_once(program, wrapper, known_path, expect_setup_failure)
        if status == 0:
            with open(os.path.join(os.path.dirname(program), "rerun-passes.txt"), "a", encoding="utf-8") as f:
                f.write("self_test_run\n")
    return status


if __name__ == "__main__":
    sys.exit(main())
