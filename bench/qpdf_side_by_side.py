#!/usr/bin/env python3
"""Our validation against `qpdf --check` on the same files, side by side in
one run: every input must end within the larger of 5 s and three times
qpdf's time, and within 256 MB plus ten times its size. Not run by CI.

Run by hand:
    scripts/python bench/qpdf_side_by_side.py [PDF or DIR ...] [--from SWEEP.json] [--largest N]
        [-p PROFILE ...] [--rounds N] [--jobs N] [--timeout SECONDS] [--findings FILE.md] [--save FILE.json]

The files: the PDFs named or found under the directories given, and with
--from, the files of a saved bench/real_sweep.py run (or its --log) that
were refused or over 5 s or the memory bound there, plus with --largest
its N largest files. For each file, --rounds rounds (default 3) each run
`qpdf --check` and then our validation under each profile (1b, 2u, ua1 by
default), each in a fresh child measured like `/usr/bin/time -v`
(bench/measured.py): alternating, so that a change in the machine's load
falls on both sides alike. The least CPU time of each side is kept (the
bounds are judged on CPU time: on a quiet machine it is the wall time), and
the least peak. Prints per file and profile our time, qpdf's,
their ratio, our peak against 256 MB + 10 x size and the outcome, and then
the files over either bound: our CPU time over max(5 s, 3 x qpdf's), our
peak over 256 MB + 10 x size. --jobs measures several files at once (the
two sides of one file never overlap). --findings appends each file over a
bound to a Markdown file as it ends; --save writes the records as JSON.
"""
from __future__ import annotations

import argparse
import json
import os
import sys

import measured


def from_sweep(path: str, largest: int) -> list[str]:
    """Files of a saved sweep (JSON, or its JSON-lines log) that were refused,
    over 5 s or over the memory bound, and its `largest` largest files."""
    with open(path) as fh:
        if path.endswith(".jsonl"):
            results = {e["path"]: e["record"] for e in map(json.loads, filter(str.strip, fh))}
        else:
            results = json.load(fh)
    chosen = set()
    for file, record in results.items():
        size = record.get("size") or (os.path.getsize(file) if os.path.exists(file) else 0)
        for outcome in record.values():
            if not isinstance(outcome, dict) or "verdict" not in outcome:
                continue
            seconds = outcome.get("cpu", outcome.get("seconds", 0.0))
            if outcome["verdict"] in ("error", "crashed") or seconds > measured.SECONDS_BOUND or \
                    outcome.get("peak_mb", 0.0) > measured.memory_bound_mb(size):
                chosen.add(file)
    existing = [f for f in results if os.path.exists(f)]
    chosen |= set(sorted(existing, key=lambda f: -os.path.getsize(f))[:largest])
    return sorted(f for f in chosen if os.path.exists(f))


def side_by_side(path: str, profiles: list[str], rounds: int, timeout: float) -> dict:
    runs = {"qpdf": []} | {p: [] for p in profiles}
    for _ in range(rounds):
        runs["qpdf"].append(measured.qpdf_check(path, timeout))
        for p in profiles:
            runs[p].append(measured.validate(path, p, timeout))
    result = {"size": os.path.getsize(path)}
    for side, records in runs.items():
        chosen = dict(min(records, key=lambda r: r["cpu"]))
        chosen["wall"] = min(r["wall"] for r in records)
        chosen["peak_mb"] = min(r["peak_mb"] for r in records)
        chosen["cpus"] = [r["cpu"] for r in records]
        result[side] = chosen
    return result


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("inputs", nargs="*", help="PDF files or directories")
    parser.add_argument("--from", dest="sweep", help="a saved bench/real_sweep.py run (.json or its .jsonl log)")
    parser.add_argument("--largest", type=int, default=20, help="with --from: its N largest files too (default 20)")
    parser.add_argument("-p", "--profile", action="append", default=[], choices=sorted(measured.PROFILES))
    parser.add_argument("--rounds", type=int, default=3, help="alternating rounds per file (default 3)")
    parser.add_argument("--jobs", type=int, default=1, help="files measured at once (default 1)")
    parser.add_argument("--timeout", type=float, default=600.0, help="seconds per run (default 600)")
    parser.add_argument("--findings", help="append the files over a bound to this Markdown file")
    parser.add_argument("--save", help="write every record here as JSON")
    args = parser.parse_args()
    profiles = args.profile or ["1b", "2u", "ua1"]

    files = set()
    for item in args.inputs:
        files |= set(measured.find_pdfs([item])) if os.path.isdir(item) else {item}
    if args.sweep:
        files |= set(from_sweep(args.sweep, args.largest))
    files = sorted(files, key=lambda f: (-os.path.getsize(f), f))
    if not files:
        parser.error("no file to measure")

    print(measured.load_line("at the start"))
    print(f"{len(files)} files, {args.rounds} alternating rounds each, best of the rounds kept")
    print("times are CPU seconds (user + system; see bench/measured.py), the least of the rounds")
    print(f"{'MB':>6} {'prof':4} {'ours s':>7} {'qpdf s':>7} {'ratio':>6} {'bound s':>7} {'peak MB':>8} "
          f"{'bound MB':>8}  outcome / file")
    results = {}
    over = []
    refused = []

    def done(_, path, result):
        results[path] = result
        qpdf = result["qpdf"]
        lines = []
        for p in profiles:
            ours = result[p]
            time_bound = measured.time_bound(qpdf["cpu"], result["size"])
            memory_bound = measured.memory_bound_mb(result["size"])
            late, large = ours["cpu"] > time_bound, ours["peak_mb"] > memory_bound
            if ours["verdict"] in ("error", "crashed"):
                refused.append((path, p, measured.outcome_text(ours)))
            ratio = ours["cpu"] / qpdf["cpu"] if qpdf["cpu"] else float("inf")
            print(f"{result['size'] / 1e6:6.1f} {p:4} {ours['cpu']:7.2f} {qpdf['cpu']:7.2f} {ratio:6.2f} "
                  f"{time_bound:7.1f} {ours['peak_mb']:8.0f} {memory_bound:8.0f} {'!' if late or large else ' '} "
                  f"{measured.shorten(measured.outcome_text(ours), 50)}  {path}", flush=True)
            if late or large:
                what = ([f"CPU {ours['cpu']:.2f} s over max(5 s, 3 x qpdf's {qpdf['cpu']:.2f} s)"] if late else []) \
                    + ([f"peak {ours['peak_mb']:.0f} MB over {memory_bound:.0f} MB"] if large else [])
                over.append((path, p, what))
                lines.append(f"- side by side: `{path}` ({result['size'] / 1e6:.1f} MB) {p}: " + "; ".join(what)
                             + f" — wall {ours['wall']:.2f} s (qpdf {qpdf['wall']:.2f} s), qpdf rc {qpdf['rc']}, "
                             f"{measured.outcome_text(ours)[:200]}")
        measured.append_findings(args.findings, lines)

    measured.in_threads(files, lambda f: side_by_side(f, profiles, args.rounds, args.timeout), args.jobs, done)
    print(f"\n{len(over)} of {len(files) * len(profiles)} runs over a bound")
    for path, p, what in over:
        print(f"  {p} {path}: {'; '.join(what)}")
    print(f"{len(refused)} runs ended in an error instead of a report (within the bounds or not)")
    for path, p, outcome in refused:
        print(f"  {p} {path}: {measured.shorten(outcome, 120)}")
    print(measured.load_line("at the end"))
    if args.save:
        with open(args.save, "w") as fh:
            json.dump(results, fh, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
