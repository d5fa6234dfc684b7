"""A sweep of real documents: every PDF under the given directories validated
under several profiles, each validation in a fresh child process measured
like `/usr/bin/time -v`, to find false verdicts, refused sound documents and
costs that the corpus does not show. Not run by CI.

Run by hand:
    scripts/python bench/real_sweep.py DIR [DIR ...] [--profiles 1b,2u,ua1]
        [--jobs N] [--save RESULTS.json] [--compare OLD.json] [--rule RULE_ID]
        [--log RUN.jsonl] [--findings FILE.md] [--errors-of OLD.json] [--timeout SECONDS]

The documents used so far are the ones Debian's documentation packages ship
(TeX Live's texlive-*-doc, context, r-doc-pdf, octave-doc, maxima-doc,
lilypond-doc-pdf, gnuplot-doc, asymptote-doc); they need not be installed,
only unpacked:
    apt-get download texlive-latex-extra-doc texlive-fonts-extra-doc texlive-publishers-doc
    for f in *.deb; do dpkg-deb -x "$f" ROOT; done
    scripts/python bench/real_sweep.py ROOT/usr/share --jobs 3 --save sweep.json --log sweep.jsonl

Each file is first checked by `qpdf --check` (measured the same way); the
files it finds without errors are the sound ones: exit 0, or 3 (warnings
only, such as a duplicated dictionary key) unless it warned that the file
is damaged and rebuilt its cross-reference data. Each sound file must get a
report (a verdict, not an error) under every profile. Then each profile's
validation runs in its own child: its wall and CPU time, its peak resident
size and its outcome (a report, the error message, or how the child ended:
timeout, signal) are recorded. Files go largest first, so the costly ones
show first.

Prints, per profile: how many files comply, fail, or end with an error; the
errors by message; each failed rule with the number of files it fails and
a few of them (--rule lists every file and message for one rule); and the
slowest files. Then the bounds: the sound files refused, the runs over 5 s,
over the time bound (5 s for a file of at most 1 MB, else the larger of
5 s and three times qpdf's time on the same file, taken just before in the
same run), and over 256 MB plus ten times the file's size, each with its
path, time and peak. Times judged are CPU times (see bench/measured.py: on
a shared machine the wall time holds the waits for a processor). --save
writes every record as JSON ({path: {"size", "qpdf", profile: outcome}};
an outcome holds "verdict", "rules", "messages", "error", "wall", "cpu",
"peak_mb") and --compare prints the files whose outcome differs from an
earlier saved run (rules gone, come, or failing with another message) and
a count of those per rule.
--log appends each file's record to a JSON-lines file as it ends, and a
later run with the same --log takes the files already there from it instead
of measuring them again (to resume a stopped sweep). --findings appends each
refused or over-bound run of a sound file to a Markdown file as it ends.
--errors-of measures only the files that ended in an error under some
profile in an earlier saved run.
"""
import argparse
import collections
import json
import os
import sys
import time

import measured

PROFILES = measured.PROFILES
EXAMPLES = 4


def find_pdfs(roots):
    return measured.find_pdfs(roots)


def sound(record):
    return measured.sound(record.get("qpdf", {}))


def measure_one(path, profiles, timeout):
    """`qpdf --check`, then one child per profile: {"size", "qpdf", profile: outcome}."""
    record = {"size": os.path.getsize(path), "qpdf": measured.qpdf_check(path, timeout)}
    for code in profiles:
        record[code] = measured.validate(path, code, timeout)
    return record


def run(paths, profiles, jobs, timeout, log=None, findings=None):
    results = {}
    if log and os.path.exists(log):
        with open(log) as fh:
            for line in fh:
                if line.strip():
                    entry = json.loads(line)
                    if all(code in entry["record"] for code in profiles):
                        results[entry["path"]] = entry["record"]
    todo = [p for p in paths if p not in results]
    if len(todo) < len(paths):
        print(f"{len(paths) - len(todo)} files taken from {log}", file=sys.stderr)
    todo.sort(key=lambda p: (-os.path.getsize(p), p))
    logged = open(log, "a") if log else None
    count = [0]

    def done(_, path, record):
        results[path] = record
        count[0] += 1
        if logged:
            logged.write(json.dumps({"path": path, "record": record}) + "\n")
            logged.flush()
        if sound(record):
            measured.append_findings(findings, [line for line in (
                measured.finding_line(path, code, record[code], record["size"], record["qpdf"])
                for code in profiles) if line])
        if count[0] % 200 == 0:
            print(f"... {count[0]} of {len(todo)}", file=sys.stderr, flush=True)

    measured.in_threads(todo, lambda p: measure_one(p, profiles, timeout), jobs, done)
    if logged:
        logged.close()
    return {p: results[p] for p in paths}


def summarise(results, profiles, root_prefix, rule_filter):
    def short(path):
        return os.path.relpath(path, root_prefix) if root_prefix else path

    for code in profiles:
        outcomes = {p: r[code] for p, r in results.items() if code in r}
        verdicts = collections.Counter(o["verdict"] for o in outcomes.values())
        print(f"\n== {code}: {len(outcomes)} files: " +
              ", ".join(f"{v} {n}" for v, n in sorted(verdicts.items())))
        errors = collections.defaultdict(list)
        rules = collections.defaultdict(list)
        for path, o in outcomes.items():
            if o["verdict"] in ("error", "crashed"):
                errors[o.get("error", "crashed")].append(path)
            for rule in o.get("rules", ()):
                rules[rule].append(path)
        for message, paths in sorted(errors.items(), key=lambda e: -len(e[1])):
            print(f"  error x{len(paths)}: {message}")
            for p in paths[:EXAMPLES]:
                print(f"      {short(p)}")
        for rule, paths in sorted(rules.items(), key=lambda r: (-len(r[1]), r[0])):
            print(f"  {rule}: {len(paths)} files")
            shown = paths if rule == rule_filter else paths[:EXAMPLES]
            for p in shown:
                print(f"      {short(p)}: {outcomes[p]['messages'][rule][:160]}")
        slowest = sorted(outcomes.items(), key=lambda i: -seconds(i[1]))[:5]
        print("  slowest: " + ", ".join(f"{short(p)} {seconds(o):.2f} s" for p, o in slowest))


def seconds(outcome):
    # "seconds": runs saved before each validation had its own child.
    return outcome.get("wall", outcome.get("seconds", 0.0))


def bounds(results, profiles):
    """The files qpdf finds clean or not, the sound ones refused, and the runs
    over each bound, with their figures."""
    def figures(path, r, o):
        return (f"{path} ({r['size'] / 1e6:.1f} MB): CPU {o['cpu']:.2f} s, wall {o['wall']:.2f} s, "
                f"peak {o['peak_mb']:.0f} MB, qpdf --check CPU {r['qpdf']['cpu']:.2f} s")

    checks = collections.Counter(r.get("qpdf", {}).get("rc") for r in results.values())
    damaged = sum(1 for r in results.values() if r.get("qpdf", {}).get("rc") == 3 and r["qpdf"].get("damaged"))
    print(f"\n== bounds: {len(results)} files; qpdf --check: clean {checks[0]}, warnings only "
          f"{checks[3] - damaged}, damaged (warnings) {damaged}, errors {checks[2]}"
          + (f", other {sum(checks.values()) - checks[0] - checks[2] - checks[3]}"
             if len(checks.keys() - {0, 2, 3}) else ""))
    for code in profiles:
        runs = [(p, r, r[code]) for p, r in sorted(results.items()) if code in r and "qpdf" in r]
        refused = [(p, r, o) for p, r, o in runs if sound(r) and o["verdict"] in ("error", "crashed")]
        others = [(p, r, o) for p, r, o in runs if not sound(r) and o["verdict"] in ("error", "crashed")]
        slow = [(p, r, o) for p, r, o in runs if o["cpu"] > measured.SECONDS_BOUND]
        slower = [(p, r, o) for p, r, o in slow if o["cpu"] > measured.time_bound(r["qpdf"]["cpu"], r["size"])]
        large = [(p, r, o) for p, r, o in runs if o["peak_mb"] > measured.memory_bound_mb(r["size"])]
        print(f"  {code}: sound {sum(sound(r) for _, r, _ in runs)} of {len(runs)}: refused {len(refused)}; "
              f"refused among the {len(runs) - sum(sound(r) for _, r, _ in runs)} qpdf does not find clean "
              f"{len(others)}; over {measured.SECONDS_BOUND:g} s {len(slow)}, of which over the time bound "
              f"{len(slower)}; over 256 MB + 10 x size {len(large)}")
        for title, chosen in (("sound and refused", refused), ("refused, qpdf not clean", others),
                              (f"over {measured.SECONDS_BOUND:g} s", slow),
                              ("over the time bound", slower),
                              ("over 256 MB + 10 x size", large)):
            for p, r, o in chosen:
                error = f" -- {o['verdict']}: {o['error']}" if o["verdict"] in ("error", "crashed") else ""
                print(f"    {title}: {figures(p, r, o)}{error}")


def compare(results, old, profiles, heading="changed since the saved run"):
    """Each file and profile whose outcome differs from the saved run: the
    verdict, the rules gone (-) and come (+), and the rules still failing whose
    message changed (~), with the messages; then, per rule, in how many files
    it went, came or changed. A report holds one message a rule, so a mended
    check that leaves the rule failing on another object shows only as ~."""
    print(f"\n== {heading}")
    tally = collections.defaultdict(collections.Counter)
    for path in sorted(set(results) & set(old)):
        for code in profiles:
            new_o, old_o = results[path].get(code), old[path].get(code)
            if not new_o or not old_o:
                continue
            old_m, new_m = old_o.get("messages", {}), new_o.get("messages", {})
            old_r, new_r = set(old_o.get("rules", ())), set(new_o.get("rules", ()))
            gone, came = sorted(old_r - new_r), sorted(new_r - old_r)
            changed = sorted(r for r in old_r & new_r if old_m.get(r) != new_m.get(r))
            if (old_o["verdict"], old_o.get("error")) == (new_o["verdict"], new_o.get("error")) \
                    and not (gone or came or changed):
                continue
            print(f"  {code} {path}: {old_o['verdict']} -> {new_o['verdict']}"
                  + "".join(f" -{r}" for r in gone) + "".join(f" +{r}" for r in came)
                  + "".join(f" ~{r}" for r in changed)
                  + (f" error: {new_o['error']}" if new_o.get("error") else ""))
            for rule in came:
                print(f"      +{rule}: {new_m.get(rule, '')[:200]}")
            for rule in changed:
                print(f"      ~{rule}: {old_m.get(rule, '')[:200]}\n          now: {new_m.get(rule, '')[:200]}")
            for sign, rules in (("-", gone), ("+", came), ("~", changed)):
                for rule in rules:
                    tally[rule][sign] += 1
    if tally:
        print("\n== per rule, files where it went (-), came (+) or changed its message (~)")
        for rule in sorted(tally):
            print(f"  {rule}: " + " ".join(f"{sign}{tally[rule][sign]}" for sign in "-+~" if tally[rule][sign]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("roots", nargs="+")
    parser.add_argument("--profiles", default="1b,2u,ua1")
    parser.add_argument("--jobs", type=int, default=3, help="files measured at once (default 3)")
    parser.add_argument("--save")
    parser.add_argument("--compare")
    parser.add_argument("--rule")
    parser.add_argument("--log", help="JSON lines of each file's record, appended as it ends; read to resume")
    parser.add_argument("--findings", help="Markdown file to append each refused or over-bound sound run to")
    parser.add_argument("--errors-of", help="only the files that ended in an error in this saved run")
    parser.add_argument("--timeout", type=float, default=600.0, help="seconds per run (default 600)")
    args = parser.parse_args()
    profiles = args.profiles.split(",")
    unknown = [c for c in profiles if c not in PROFILES]
    if unknown:
        parser.error(f"unknown profile {unknown[0]}")
    paths = find_pdfs(args.roots)
    if args.errors_of:
        with open(args.errors_of) as f:
            old = json.load(f)
        erred = {p for p, r in old.items()
                 if any(isinstance(o, dict) and o.get("verdict") in ("error", "crashed") for o in r.values())}
        paths = [p for p in paths if p in erred]
    print(measured.load_line("at the start"))
    start = time.perf_counter()
    results = run(paths, profiles, args.jobs, args.timeout, args.log, args.findings)
    print(f"{len(paths)} files under {', '.join(profiles)} in {time.perf_counter() - start:.1f} s")
    print(measured.load_line("at the end"))
    prefix = os.path.commonpath(args.roots) if len(args.roots) > 1 else args.roots[0]
    summarise(results, profiles, prefix, args.rule)
    bounds(results, profiles)
    if args.compare:
        with open(args.compare) as f:
            compare(results, json.load(f), profiles)
    if args.save:
        with open(args.save, "w") as f:
            json.dump(results, f)


if __name__ == "__main__":
    main()
