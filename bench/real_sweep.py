"""A sweep of real documents: every PDF under the given directories validated
under several profiles, to find false verdicts and costs that the corpus does
not show. Not run by CI.

Run by hand:
    scripts/python bench/real_sweep.py DIR [DIR ...] [--profiles 1b,2u,ua1]
        [--jobs N] [--save RESULTS.json] [--compare OLD.json] [--rule RULE_ID]

The documents used so far are the ones Debian's TeX Live documentation
packages ship; they need not be installed, only unpacked:
    apt-get download texlive-latex-extra-doc texlive-fonts-extra-doc texlive-publishers-doc
    for f in *.deb; do dpkg-deb -x "$f" ROOT; done
    scripts/python bench/real_sweep.py ROOT/usr/share/doc/texlive-doc

Prints, per profile: how many files comply, fail, or end with an error; the
errors by message; each failed rule with the number of files it fails and
a few of them (--rule lists every file and message for one rule); and the
slowest files. --save writes every outcome as JSON and --compare prints the
files whose outcome differs from an earlier saved run (rules gone, come, or
failing with another message) and a count of those per rule.

Each file is validated in a worker process, so a crash shows as an outcome
("crashed") instead of ending the sweep.
"""
import argparse
import collections
import concurrent.futures
import json
import os
import sys
import time

import _lumret

P = _lumret.ValidationProfile
PROFILES = {"1a": P.PDF_A_1A, "1b": P.PDF_A_1B, "2a": P.PDF_A_2A, "2b": P.PDF_A_2B,
            "2u": P.PDF_A_2U, "3a": P.PDF_A_3A, "3b": P.PDF_A_3B, "3u": P.PDF_A_3U,
            "ua1": P.PDF_UA_1}
EXAMPLES = 4


def find_pdfs(roots):
    found = []
    for root in roots:
        for directory, _, names in os.walk(root):
            found += [os.path.join(directory, n) for n in names if n.lower().endswith(".pdf")]
    return sorted(set(found))


def validate_one(path, profiles):
    """One file under each profile: {profile: outcome} with seconds taken."""
    outcomes = {}
    for code in profiles:
        start = time.perf_counter()
        try:
            report = _lumret.validate_pdf(path, PROFILES[code])
            failures = sorted({(f.rule_id, f.message) for f in report.failures})
            outcome = {"verdict": "pass" if report.is_compliant else "fail",
                       "rules": sorted({rule for rule, _ in failures}),
                       "messages": {rule: msg for rule, msg in failures}}
        except _lumret.ValidationError as error:
            outcome = {"verdict": "error", "error": str(error)}
        outcome["seconds"] = round(time.perf_counter() - start, 4)
        outcomes[code] = outcome
    return outcomes


def run(paths, profiles, jobs):
    results = {}
    try:
        with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
            futures = {pool.submit(validate_one, p, profiles): p for p in paths}
            for done, future in enumerate(concurrent.futures.as_completed(futures), 1):
                results[futures[future]] = future.result()
                if done % 200 == 0:
                    print(f"... {done} of {len(paths)}", file=sys.stderr)
    except concurrent.futures.process.BrokenProcessPool:
        # Some worker died: find which file did it by running the rest one at a time.
        for path in (p for p in paths if p not in results):
            try:
                with concurrent.futures.ProcessPoolExecutor(max_workers=1) as pool:
                    results[path] = pool.submit(validate_one, path, profiles).result()
            except concurrent.futures.process.BrokenProcessPool:
                print(f"crashed: {path}", file=sys.stderr)
                results[path] = {c: {"verdict": "crashed", "seconds": 0} for c in profiles}
    return results


def summarise(results, profiles, root_prefix, rule_filter):
    def short(path):
        return os.path.relpath(path, root_prefix) if root_prefix else path

    for code in profiles:
        outcomes = {p: r[code] for p, r in results.items()}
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
        slowest = sorted(outcomes.items(), key=lambda i: -i[1]["seconds"])[:5]
        print("  slowest: " + ", ".join(f"{short(p)} {o['seconds']:.2f} s" for p, o in slowest))


def compare(results, old, profiles):
    """Each file and profile whose outcome differs from the saved run: the
    verdict, the rules gone (-) and come (+), and the rules still failing whose
    message changed (~), with the messages; then, per rule, in how many files
    it went, came or changed. A report holds one message a rule, so a mended
    check that leaves the rule failing on another object shows only as ~."""
    print("\n== changed since the saved run")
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
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--save")
    parser.add_argument("--compare")
    parser.add_argument("--rule")
    args = parser.parse_args()
    profiles = args.profiles.split(",")
    unknown = [c for c in profiles if c not in PROFILES]
    if unknown:
        parser.error(f"unknown profile {unknown[0]}")
    paths = find_pdfs(args.roots)
    start = time.perf_counter()
    results = run(paths, profiles, args.jobs)
    print(f"{len(paths)} files under {', '.join(profiles)} in {time.perf_counter() - start:.1f} s")
    prefix = os.path.commonpath(args.roots) if len(args.roots) > 1 else args.roots[0]
    summarise(results, profiles, prefix, args.rule)
    if args.compare:
        with open(args.compare) as f:
            compare(results, json.load(f), profiles)
    if args.save:
        with open(args.save, "w") as f:
            json.dump(results, f)


if __name__ == "__main__":
    main()
