"""What a collection run of ordinary folders costs: the table of
docs/collections.md ("What a run costs").

Run by hand: scripts/python bench/run_cost.py [--rounds 3] [--jobs N] FOLDER[:CODE] ...

Each FOLDER (or a file of paths, one a line, given as LIST.list) is
validated by scripts/validate with --default-profile CODE (2b when not
given), -q and its records in a scratch file, --rounds times; the median of
the rounds is printed: the files and megabytes of the summary, the wall
time of the command, the CPU time of the command and its workers, the
summary's files and megabytes a second, and the peak resident memory of the
command and its workers together (sampled every 10 ms from /proc) and of
the largest of them. The machine may be shared: the load average is
printed with each row.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def children_of():
    """{parent pid: [child pids]} of every process."""
    children = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat") as stream:
                    parent = int(stream.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            children.setdefault(parent, []).append(int(name))
    return children


def resident_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as stream:
            return next((int(line.split()[1]) for line in stream if line.startswith("VmRSS:")), 0)
    except OSError:
        return 0


def tree_memory(root):
    """(resident KiB of the process and its descendants, of the largest)."""
    children, total, largest, todo = children_of(), 0, 0, [root]
    while todo:
        pid = todo.pop()
        todo += children.get(pid, [])
        rss = resident_kib(pid)
        total, largest = total + rss, max(largest, rss)
    return total, largest


def one_run(source, code, jobs, scratch):
    out = os.path.join(scratch, "records.jsonl")
    for name in (out, out + ".settings.json"):
        if os.path.exists(name):
            os.unlink(name)
    inputs = ["--from", source] if source.endswith(".list") else [source]
    command = [os.path.join(ROOT, "scripts", "validate"), *inputs, "--default-profile", code, "-q", "--jsonl", out,
               "--summary", out + ".summary", *(["--jobs", str(jobs)] if jobs else [])]
    before = os.times()
    started = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = largest = 0
    while process.poll() is None:
        total, biggest = tree_memory(process.pid)
        peak, largest = max(peak, total), max(largest, biggest)
        time.sleep(0.01)
    wall = time.monotonic() - started
    after = os.times()
    with open(out + ".summary") as stream:
        summary = json.load(stream)
    cpu = after.children_user - before.children_user + after.children_system - before.children_system
    return {"files": summary["files"], "MB": summary["run_megabytes"], "wall s": wall, "CPU s": cpu,
            "files/s": summary["files_per_second"], "MB/s": summary["megabytes_per_second"],
            "MiB": peak / 1024, "largest MiB": largest / 1024}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folders", nargs="+", metavar="FOLDER[:CODE]")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--jobs", type=int, help="--jobs for the command (default: its own, one per core)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        for given in args.folders:
            source, _, code = given.rpartition(":") if ":" in given else (given, "", "2b")
            runs = [one_run(source, code, args.jobs, scratch) for _ in range(args.rounds)]
            load = open("/proc/loadavg").read().split()[0]
            row = {key: statistics.median(run[key] for run in runs) for key in runs[0]}
            print(f"{source}\t" + "\t".join(f"{key} {value:.3g}" if isinstance(value, float) else f"{key} {value}"
                                              for key, value in row.items()) + f"\tload {load}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
