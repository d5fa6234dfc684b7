#!/usr/bin/env python3
"""Time and peak memory of every hostile fixture under every profile.

The fixtures (tests/hostile_fixtures.py, at full size) are written into a
temporary directory; each is validated under each profile in a fresh child
process (bench/measured.py), which prints the outcome. For each run this
prints the wall time, the child's peak resident size (its VmHWM; wait4's
figure when it was killed) and the outcome: "valid",
"failed N" (N rules failed), the documented error, or how the child ended
(timeout, signal). A line over 5 s, or over 256 MB plus ten times the
input's size, is flagged with "!": every fixture must come in under both. Run by hand; the tests check only outcomes.

usage: scripts/python bench/hostile_fixtures.py [-f NAME-SUBSTRING ...] [-p PROFILE ...]
       [--timeout SECONDS] [--memory-limit MB] [--jobs N] [--keep DIR]
"""
from __future__ import annotations

import argparse
import os
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
import hostile_fixtures  # noqa: E402

import measured  # noqa: E402  (bench/)

# The child process and its measures, shared with the other benches.
PROFILES = measured.PROFILES
SECONDS_FLAG = measured.SECONDS_BOUND
run_child = measured.run_child
shorten = measured.shorten


def measure_all(paths, profiles, jobs_count, timeout, memory_limit, label, width):
    """Validates each file under each profile in a fresh child, `jobs_count`
    at a time, printing the runs in order as they end; returns how many
    were flagged and how many ran."""
    print(f"{label:{width}} {'size':>10}  {'prof':4} {'seconds':>8} {'peak MB':>8}  outcome")
    jobs = [(p, prof) for p in paths for prof in profiles]
    results: dict[int, tuple] = {}
    printed = 0
    lock = threading.Lock()
    flagged = 0

    def emit_ready():
        nonlocal printed, flagged
        while printed in results:
            path, prof = jobs[printed]
            seconds, peak, outcome = results.pop(printed)
            over = seconds > SECONDS_FLAG or peak > measured.memory_bound_mb(os.path.getsize(path))
            flagged += over
            name = os.path.basename(path)[:-4]
            print(f"{name:{width}} {os.path.getsize(path):>10,}  {prof:4} {seconds:8.2f} {peak:8.1f} "
                  f"{'!' if over else ' '} {shorten(outcome)}", flush=True)
            printed += 1

    def worker(indices):
        for i in indices:
            path, prof = jobs[i]
            result = run_child(path, PROFILES[prof], timeout, memory_limit)
            with lock:
                results[i] = result
                emit_ready()

    share = [list(range(k, len(jobs), max(1, jobs_count))) for k in range(max(1, jobs_count))]
    threads = [threading.Thread(target=worker, args=(s,)) for s in share]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return flagged, len(jobs)


def run_inputs(inputs, description, *, default_profiles, default_timeout, prefix, width) -> int:
    """The command of the benches that measure generated inputs: `inputs` are
    (name, make) pairs, `make()` giving the file's bytes; the options pick
    inputs and profiles, and --keep writes them to a folder (reused)."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("-f", "--fixture", action="append", default=[], help="inputs whose name contains this")
    parser.add_argument("-p", "--profile", action="append", default=[], choices=sorted(PROFILES))
    parser.add_argument("--timeout", type=float, default=default_timeout,
                        help=f"seconds per run (default {default_timeout:g})")
    parser.add_argument("--memory-limit", type=int, default=8192,
                        help="address-space limit of each child in MB, 0 for none (default 8192)")
    parser.add_argument("--jobs", type=int, default=1, help="runs at once (timings are noisier above 1)")
    parser.add_argument("--keep", help="write the inputs here and keep them (reused when present)")
    parser.add_argument("--module-dir", help="directory holding the _lumret to measure")
    args = parser.parse_args()
    profiles = args.profile or default_profiles
    if args.module_dir:
        os.environ["PYTHONPATH"] = os.path.abspath(args.module_dir) + os.pathsep + os.environ.get("PYTHONPATH", "")

    with tempfile.TemporaryDirectory(prefix=prefix) as scratch:
        directory = args.keep or scratch
        os.makedirs(directory, exist_ok=True)
        paths = []
        for name, make in inputs:
            if args.fixture and not any(s in name for s in args.fixture):
                continue
            path = os.path.join(directory, name + ".pdf")
            if not (args.keep and os.path.exists(path)):
                with open(path, "wb") as fh:
                    fh.write(make())
            paths.append(path)
        flagged, total = measure_all(paths, profiles, args.jobs, args.timeout, args.memory_limit, "input", width)
        print(f"{flagged} of {total} runs over {SECONDS_FLAG:g} s or 256 MB + 10 x size")
    return 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-f", "--fixture", action="append", default=[], help="fixtures whose name contains this")
    parser.add_argument("-p", "--profile", action="append", default=[], choices=sorted(PROFILES))
    parser.add_argument("--timeout", type=float, default=120.0, help="seconds per run (default 120)")
    parser.add_argument("--memory-limit", type=int, default=8192,
                        help="address-space limit of each child in MB, 0 for none (default 8192)")
    parser.add_argument("--jobs", type=int, default=1, help="runs at once (timings are noisier above 1)")
    parser.add_argument("--keep", help="write the fixtures here and keep them (reused when present)")
    args = parser.parse_args()
    profiles = args.profile or list(PROFILES)

    with tempfile.TemporaryDirectory(prefix="hostile-") as scratch:
        directory = args.keep or scratch
        names = [n for n, _, _ in hostile_fixtures.FIXTURES if not args.fixture or any(s in n for s in args.fixture)]
        paths = []
        for name in names:
            path = os.path.join(directory, name + ".pdf")
            if not (args.keep and os.path.exists(path)):
                # In a child, so that this process stays small for the ones it forks.
                subprocess.run([sys.executable, hostile_fixtures.__file__, directory, name], check=True,
                               stdout=subprocess.DEVNULL)
            paths.append(path)
        flagged, total = measure_all(paths, profiles, args.jobs, args.timeout, args.memory_limit, "fixture", 38)
        print(f"{flagged} of {total} runs over {SECONDS_FLAG:g} s or 256 MB + 10 x size")
    return 0


if __name__ == "__main__":
    sys.exit(main())
