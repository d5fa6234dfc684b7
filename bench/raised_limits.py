#!/usr/bin/env python3
"""What a raised `max_object_count` costs on the structure fixtures: each
run at the defaults and with the object count (and so the work budget and
the memory account) raised 4 and 16 times. A raised limit makes a report
possible; it must not make the same work dearer than the defaults do, so
the raised runs should spend about what their extra work costs at the
defaults' rate, and hold about the defaults' peak.

The fixtures are the structure fixtures of tests/hostile_fixtures.py at
full size, and ladders of shared kids (below). Each is written into a
temporary directory and validated in a fresh child per run
(bench/measured.py); for each scale this prints the medians of --passes
runs of CPU seconds, wall seconds and peak resident size, with the outcome.
Run by hand; the tests check only outcomes.

usage: scripts/python bench/raised_limits.py [-f NAME-SUBSTRING ...] [-p PROFILE]
       [--scales 1,4,16] [--passes N] [--timeout SECONDS] [--module-dir DIR]
--module-dir runs the children with the _lumret built in DIR (to measure
another build with the same inputs).
"""
from __future__ import annotations

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
import hostile_fixtures  # noqa: E402

import measured  # noqa: E402  (bench/)

DEFAULT_OBJECTS = 1_000_000


def ladders_of_shared_kids(ladders: int = 2_500, levels: int = 60) -> bytes:
    """`ladders` ladders of Divs, each naming the next twice, down to a
    Figure: each ladder's elements are met along 2^levels paths, and the
    walk stays within its budget only while repeats are walked over."""
    objects: dict[int, bytes | str] = {}
    tops, number = [], 100
    for _ in range(ladders):
        tops.append(number)
        for _ in range(levels - 1):
            objects[number] = f"<< /S /Div /P 5 0 R /K [{number + 1} 0 R {number + 1} 0 R] >>"
            number += 1
        objects[number] = "<< /S /Figure /P 5 0 R >>"
        number += 1
    objects[5] = "<< /Type /StructTreeRoot /K [" + " ".join(f"{t} 0 R" for t in tops) + "] >>"
    return hostile_fixtures.tagged(objects, 5)


# The structure fixtures whose walks meet values again, by name: those of
# tests/hostile_fixtures.py (None) and this bench's own.
FIXTURES = {
    "parents_on_distinct_pages_sharing_kids": None,
    "structure_tree_sharing_kids": None,
    "ladders_of_shared_kids": ladders_of_shared_kids,
    "distinct_tables_sharing_long_kids": None,
    "tables_sharing_kids_of_long_role_names": None,
    "structure_kids_through_reference_chains": None,
}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-f", "--fixture", action="append", default=[], help="fixtures whose name contains this")
    parser.add_argument("-p", "--profile", default="ua1", choices=sorted(measured.PROFILES))
    parser.add_argument("--scales", default="1,4,16", help="factors of max_object_count (default 1,4,16)")
    parser.add_argument("--passes", type=int, default=3, help="runs of each, medians shown (default 3)")
    parser.add_argument("--timeout", type=float, default=300.0, help="seconds per run (default 300)")
    parser.add_argument("--module-dir", help="directory holding the _lumret to measure")
    args = parser.parse_args()
    if args.module_dir:
        os.environ["PYTHONPATH"] = os.path.abspath(args.module_dir) + os.pathsep + os.environ.get("PYTHONPATH", "")
    names = [n for n in FIXTURES if not args.fixture or any(s in n for s in args.fixture)]
    scales = [int(s) for s in args.scales.split(",")]

    print(measured.load_line("at the start"))
    print(f"{'fixture':40} {'scale':>5} {'cpu s':>7} {'wall s':>7} {'peak MB':>8}  outcome")
    with tempfile.TemporaryDirectory(prefix="raised-") as directory:
        for name in names:
            path = os.path.join(directory, name + ".pdf")
            if FIXTURES[name] is None:
                # In a child, so that this process stays small for the ones it forks.
                subprocess.run([sys.executable, hostile_fixtures.__file__, directory, name], check=True,
                               stdout=subprocess.DEVNULL)
            else:
                with open(path, "wb") as fh:
                    fh.write(FIXTURES[name]())
            for scale in scales:
                limits = {} if scale == 1 else {"max_object_count": scale * DEFAULT_OBJECTS}
                runs = [measured.validate(path, args.profile, args.timeout, limits=limits) for _ in range(args.passes)]
                outcomes = {measured.outcome_text(r) for r in runs}
                print(f"{name:40} {'x' + str(scale):>5} {statistics.median(r['cpu'] for r in runs):7.2f} "
                      f"{statistics.median(r['wall'] for r in runs):7.2f} "
                      f"{statistics.median(r['peak_mb'] for r in runs):8.1f}  "
                      f"{measured.shorten(' | '.join(sorted(outcomes)))}", flush=True)
    print(measured.load_line("at the end"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
