"""Two runs of the collection command over the same documents, compared: per
profile, the files whose verdict, failed rules or messages differ, and per
rule the files where it went, came or changed its message. The records are
the command's JSON lines (`scripts/validate ... --jsonl RECORDS.jsonl`), so a
sweep of thousands of real documents costs a minute, not the hour of
bench/real_sweep.py's measured children (which this reuses for the printing;
use that one where peaks, CPU times and `qpdf --check` matter). Not run by CI.

Run by hand:
    scripts/python bench/compare_records.py OLD.jsonl [NEW.jsonl] [--run CHECKOUT] [--jobs N]
        [--rule RULE_ID]

With OLD alone: OLD's counts per profile, its errors by message and its
failed rules with a few files each (--rule lists every file of one rule).
With NEW too: both runs' counts per profile, the files recorded in one run
only, then each profile's changed files and its tally per rule. Rule ids
carry the profile (PDFA2U-...), so a tally never mixes profiles.

--run CHECKOUT first writes NEW with that checkout's build: its
scripts/validate (which builds it when needed) validates the files of OLD
under OLD's profiles into NEW, and a NEW left by a stopped run is resumed.
The after-sweep of a before/after pair is thus one command, e.g. for main:
    scripts/python bench/compare_records.py /work/sweep/base.jsonl /work/sweep/after.jsonl \\
        --run /work/main --jobs 4
and the before-sweep was:
    scripts/validate --from FILES.txt --profile 1b --profile 2u --profile ua1 \\
        --jsonl /work/sweep/base.jsonl --jobs 4 -q
"""
import argparse
import base64
import collections
import json
import os
import subprocess
import sys

import real_sweep

# Record profile codes as the command writes them, in the order printed.
PROFILE_ORDER = ["1a", "1b", "2a", "2b", "2u", "3a", "3b", "3u", "4", "4e", "4f", "ua1", "ua2"]


def record_path(record):
    """The file's path as bytes decoded the way the file system names it (a
    record of a path that is not UTF-8 keeps the exact bytes in base64)."""
    if record.get("path_bytes"):
        return os.fsdecode(base64.b64decode(record["path_bytes"]))
    return record["path"]


def outcome(record):
    """One record in real_sweep's outcome form. A rule that fails on several
    objects has its messages joined, so that a message changed on any of
    them shows; the object, where there is one, is part of the message."""
    messages = collections.defaultdict(list)
    for failure in record.get("failures") or ():
        text = failure["message"]
        if failure.get("object"):
            text += f" [{failure['object']}]"
        messages[failure["rule"]].append(text)
    return {"verdict": record["verdict"], "error": record.get("error"), "seconds": record.get("seconds") or 0.0,
            "rules": sorted(messages), "messages": {rule: " | ".join(sorted(m)) for rule, m in messages.items()}}


def load(path):
    """{file: {profile: outcome}} from a JSON-lines file of records; the last
    record of a file and profile wins (a resumed run may repeat one)."""
    results = collections.defaultdict(dict)
    with open(path, encoding="utf-8") as fh:
        for line in fh:
            if line.strip():
                record = json.loads(line)
                results[record_path(record)][record["profile"]] = outcome(record)
    return dict(results)


def profiles_of(*runs):
    seen = {code for run in runs for outcomes in run.values() for code in outcomes}
    return [code for code in PROFILE_ORDER if code in seen] + sorted(seen - set(PROFILE_ORDER))


def write_records(checkout, old, new_path, jobs):
    """NEW from CHECKOUT's build: OLD's files under OLD's profiles, resumed
    where an earlier run stopped."""
    command = [os.path.join(checkout, "scripts", "validate"), "--from", "-", "-0", "--jsonl", new_path,
               "--jobs", str(jobs), "-q"]
    for code in profiles_of(old):
        command += ["--profile", code]
    if os.path.exists(new_path):
        command.append("--resume")
    listing = b"".join(os.fsencode(path) + b"\0" for path in sorted(old))
    print(f"{len(old)} files by {checkout}: {' '.join(command)}", file=sys.stderr)
    # The command exits 2 when a file fails and 1 when one ends in an error:
    # both are outcomes recorded, not a failed run.
    done = subprocess.run(command, input=listing)
    if done.returncode not in (0, 1, 2) or not os.path.exists(new_path):
        sys.exit(f"the run by {checkout} failed (exit {done.returncode})")


def counts(run, code):
    verdicts = collections.Counter(o[code]["verdict"] for o in run.values() if code in o)
    return ", ".join(f"{v} {n}" for v, n in sorted(verdicts.items())) or "none"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("old")
    parser.add_argument("new", nargs="?")
    parser.add_argument("--run", metavar="CHECKOUT", help="write NEW with this checkout's build first")
    parser.add_argument("--jobs", type=int, default=4, help="files validated at once by --run (default 4)")
    parser.add_argument("--rule", help="with OLD alone: list every file and message of this rule")
    args = parser.parse_args()
    if args.run and not args.new:
        parser.error("--run needs NEW, the records to write")
    old = load(args.old)
    if not args.new:
        profiles = profiles_of(old)
        prefix = os.path.commonpath(list(old)) if len(old) > 1 else ""
        print(f"{args.old}: {len(old)} files")
        real_sweep.summarise(old, profiles, prefix, args.rule)
        return
    if args.run:
        write_records(args.run, old, args.new, args.jobs)
    new = load(args.new)
    profiles = profiles_of(old, new)
    only_old, only_new = sorted(set(old) - set(new)), sorted(set(new) - set(old))
    print(f"{args.old}: {len(old)} files; {args.new}: {len(new)} files; in both {len(set(old) & set(new))}")
    for title, paths in (("only in the old run", only_old), ("only in the new run", only_new)):
        if paths:
            print(f"  {title}: {len(paths)}, e.g. " + ", ".join(paths[:real_sweep.EXAMPLES]))
    for code in profiles:
        print(f"\n==== {code}: old {counts(old, code)}; new {counts(new, code)}")
        both = set(old) & set(new)
        unpaired = sorted(p for p in both if (code in old[p]) != (code in new[p]))
        if unpaired:
            print(f"  recorded under {code} in one run only: {len(unpaired)}, e.g. "
                  + ", ".join(unpaired[:real_sweep.EXAMPLES]))
        real_sweep.compare(new, old, [code], heading=f"{code}: changed")


if __name__ == "__main__":
    main()
