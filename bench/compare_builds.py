#!/usr/bin/env python3
"""Full reports of two builds of the module, side by side: each file under
each profile is validated by each build in a fresh child process, and the
report (text form, newline, JSON; or "ERROR " and the error) is compared
byte for byte. Prints one line per file and profile: "same" or "DIFF", each
build's CPU seconds and peak resident megabytes, and the error where a build
gave one; a differing pair is written to --out as FILE.PROFILE.old/.new.
Run by hand, e.g. before and after a change that must leave reports as they
are (a base build made from `git archive` of the commit before it).

usage: scripts/python bench/compare_builds.py OLD_BUILD_DIR NEW_BUILD_DIR [-p 1b,2u,ua1] [-j JOBS]
       [--out DIR] FILE...
"""
from __future__ import annotations

import argparse
import concurrent.futures
import os
import subprocess
import sys

CHILD = r"""
import resource, sys, time, _lumret
path, profile = sys.argv[1], sys.argv[2]
started = time.process_time()
try:
    report = _lumret.validate_pdf(path, getattr(_lumret.ValidationProfile, profile))
    text = str(report) + "\n" + report.to_json()
except _lumret.ValidationError as error:
    text = "ERROR " + str(error)
print("%.2f %d" % (time.process_time() - started, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024))
sys.stdout.write(text)
"""
PROFILES = {"1a": "PDF_A_1A", "1b": "PDF_A_1B", "2a": "PDF_A_2A", "2b": "PDF_A_2B", "2u": "PDF_A_2U",
            "3a": "PDF_A_3A", "3b": "PDF_A_3B", "3u": "PDF_A_3U", "ua1": "PDF_UA_1"}


def run(build: str, path: str, profile: str) -> tuple[str, str]:
    """(CPU seconds and peak MB, report text) of one validation by `build`."""
    env = dict(os.environ, PYTHONPATH=build)
    out = subprocess.run([sys.executable, "-S", "-c", CHILD, path, PROFILES[profile]], capture_output=True,
                         env=env).stdout.decode("utf-8", "surrogateescape")
    measures, _, text = out.partition("\n")
    return measures, text


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("files", nargs="+")
    parser.add_argument("-p", "--profiles", default="1b,2u,ua1")
    parser.add_argument("-j", "--jobs", type=int, default=2)
    parser.add_argument("--out", default=".")
    args = parser.parse_args()
    jobs = [(f, p) for f in args.files for p in args.profiles.split(",")]

    def one(job: tuple[str, str]) -> str:
        path, profile = job
        old, new = run(args.old, path, profile), run(args.new, path, profile)
        same = old[1] == new[1]
        if not same:
            base = os.path.join(args.out, os.path.basename(path) + "." + profile)
            for suffix, (_, text) in ((".old", old), (".new", new)):
                with open(base + suffix, "w", encoding="utf-8", errors="surrogateescape") as fh:
                    fh.write(text)
        errors = " | ".join(t.split("\n")[0][:70] if t.startswith("ERROR") else "report" for _, t in (old, new))
        return (f"{'same' if same else 'DIFF'} {profile:4} old {old[0]:>11} new {new[0]:>11} "
                f"{os.path.basename(path)}  {errors}")

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for line in pool.map(one, jobs):
            print(line, flush=True)


if __name__ == "__main__":
    main()
