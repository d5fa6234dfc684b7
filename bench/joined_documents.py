#!/usr/bin/env python3
"""Real documents joined into documents of up to 20,000 pages: each must get
its report within the bounds. Not run by CI.

Run by hand:
    scripts/python bench/joined_documents.py [--docs ROOT] [--dir DIR] [-f NAME-SUBSTRING ...]
        [-p PROFILE ...] [--rounds N] [--jobs N] [--timeout SECONDS] [--findings FILE.md] [--save FILE.json]

Each join is made by `qpdf --empty --pages A A ... -- OUT` (so the copies of
one document share its objects: every page of a copy names the same content,
fonts and resources as the first copy's) into --dir, and kept there for the
next run. The documents come from Debian's TeX Live and LilyPond
documentation unpacked under --docs (default /work/docs: ROOT/root and
ROOT/root2, as `dpkg-deb -x` leaves them); a join whose documents are
missing is left out. The joins:
- pgfmanual.pdf (texlive-pictures-doc, 1,321 pages) x1 (the document as
  qpdf writes it), x2, x10 and x15 (19,815);
- source3.pdf (texlive-latex-base-doc, 1,611 pages, object streams) x12;
- glossaries-extra-manual.pdf (texlive-latex-extra-doc, 1,049 pages) x7 and x19;
- pgfplots.pdf (573 pages) x34; LilyPond's notation.pdf (930 pages) x21;
- six different manuals one after another, three times (17,412 pages).

Each join is measured side by side: `qpdf --check` on it, then our
validation under each profile (1b, 2u, ua1 by default) in a fresh child,
--rounds times alternating (the best of the rounds is kept for each).
Prints per join and profile the wall and CPU time, the peak resident size
and the outcome, flagged "!" when it is refused (an error instead of a
report) or over the bounds: 5 s or three times qpdf's time, whichever is
more (CPU time: see bench/measured.py), and 256 MB plus ten times the
file's size. --findings appends each
flagged run to a Markdown file as it ends; --save writes every record as
JSON ({join: {"path", "size", "pages", "qpdf", profile: record}}).
"""
from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys

import measured

TEXLIVE = "root/usr/share/doc/texlive-doc"
PGF = f"{TEXLIVE}/generic/pgf/pgfmanual.pdf"
SOURCE3 = f"{TEXLIVE}/latex/l3kernel/source3.pdf"
GLOSSARIES = f"{TEXLIVE}/latex/glossaries-extra/glossaries-extra-manual.pdf"
PGFPLOTS = f"{TEXLIVE}/latex/pgfplots/pgfplots.pdf"
NOTATION = "root2/usr/share/doc/lilypond/html/Documentation/notation.pdf"
MK = "root2/usr/share/texmf/doc/context/documents/general/manuals/mk.pdf"

# (name, documents in order, relative to --docs)
JOINS = [
    ("pgfmanual-x1", [PGF]),
    ("pgfmanual-x2", [PGF] * 2),
    ("pgfmanual-x10", [PGF] * 10),
    ("pgfmanual-x15", [PGF] * 15),
    ("source3-x12", [SOURCE3] * 12),
    ("glossaries-extra-manual-x7", [GLOSSARIES] * 7),
    ("glossaries-extra-manual-x19", [GLOSSARIES] * 19),
    ("pgfplots-x34", [PGFPLOTS] * 34),
    ("lilypond-notation-x21", [NOTATION] * 21),
    ("six-manuals-x3", [PGF, SOURCE3, GLOSSARIES, PGFPLOTS, NOTATION, MK] * 3),
]


def make_join(docs: str, directory: str, name: str, parts: list[str]) -> str | None:
    """The joined file, made when missing; None when a document is missing."""
    sources = [os.path.join(docs, p) for p in parts]
    if not all(os.path.isfile(s) for s in sources):
        return None
    out = os.path.join(directory, name + ".pdf")
    if not os.path.exists(out):
        part = f"{out}.part-{os.getpid()}"
        # qpdf exits 3 when it warned but wrote the file.
        run = subprocess.run(["qpdf", "--empty", "--pages", *sources, "--", part], stderr=subprocess.PIPE)
        if run.returncode not in (0, 3):
            sys.stderr.write(run.stderr.decode(errors="replace"))
            raise SystemExit(f"qpdf could not join {name}")
        os.rename(part, out)
    return out


def page_count(path: str) -> int:
    run = subprocess.run(["qpdf", "--show-npages", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return int(run.stdout or 0)


def best(records: list[dict]) -> dict:
    """The run of least CPU time, holding the least wall time and peak of all the runs."""
    chosen = dict(min(records, key=lambda r: r["cpu"]))
    chosen["peak_mb"] = min(r["peak_mb"] for r in records)
    chosen["wall"] = min(r["wall"] for r in records)
    return chosen


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--docs", default="/work/docs", help="where the .debs are unpacked (default /work/docs)")
    parser.add_argument("--dir", default=os.path.join(os.environ.get("XDG_CACHE_HOME") or
                                                      os.path.expanduser("~/.cache"), "lumret", "joins"),
                        help="where the joins are made and kept")
    parser.add_argument("-f", "--join", action="append", default=[], help="joins whose name contains this")
    parser.add_argument("-p", "--profile", action="append", default=[], choices=sorted(measured.PROFILES))
    parser.add_argument("--rounds", type=int, default=1, help="alternating rounds of qpdf and ours (default 1)")
    parser.add_argument("--jobs", type=int, default=1, help="joins measured at once (default 1)")
    parser.add_argument("--timeout", type=float, default=600.0, help="seconds per run (default 600)")
    parser.add_argument("--findings", help="append flagged runs to this Markdown file as they end")
    parser.add_argument("--save", help="write every record here as JSON")
    args = parser.parse_args()
    profiles = args.profile or ["1b", "2u", "ua1"]
    os.makedirs(args.dir, exist_ok=True)

    joins = []
    for name, parts in JOINS:
        if args.join and not any(s in name for s in args.join):
            continue
        path = make_join(args.docs, args.dir, name, parts)
        if path is None:
            print(f"{name}: left out, a document is missing under {args.docs}")
            continue
        joins.append((name, path))

    print(measured.load_line("at the start"))
    print(f"{'join':28} {'MB':>6} {'pages':>6} {'prof':4} {'wall s':>7} {'CPU s':>7} {'peak MB':>8} "
          f"{'bound s':>7} {'bound MB':>8}  outcome")
    results = {}

    def measure(item):
        name, path = item
        size = os.path.getsize(path)
        runs = {"qpdf": []} | {p: [] for p in profiles}
        for _ in range(args.rounds):
            runs["qpdf"].append(measured.qpdf_check(path, args.timeout))
            for p in profiles:
                runs[p].append(measured.validate(path, p, args.timeout))
        qpdf = min(runs["qpdf"], key=lambda r: r["cpu"])
        return {"path": path, "size": size, "pages": page_count(path), "qpdf": qpdf} | \
            {p: best(runs[p]) for p in profiles}

    flagged = 0

    def done(_, item, result):
        nonlocal flagged
        name = item[0]
        results[name] = result
        size, qpdf = result["size"], result["qpdf"]
        print(f"{name:28} {size / 1e6:6.1f} {result['pages']:6} {'qpdf':4} {qpdf['wall']:7.2f} {qpdf['cpu']:7.2f} "
              f"{qpdf['peak_mb']:8.0f} {'':7} {'':8}  rc {qpdf['rc']} {qpdf['message'][:60]}")
        lines = []
        for p in profiles:
            record = result[p]
            line = measured.finding_line(result["path"], p, record, size, qpdf)
            flagged += line is not None
            print(f"{name:28} {'':6} {'':6} {p:4} {record['wall']:7.2f} {record['cpu']:7.2f} "
                  f"{record['peak_mb']:8.0f} {measured.time_bound(qpdf['cpu'], size):7.1f} "
                  f"{measured.memory_bound_mb(size):8.0f} {'!' if line else ' '} "
                  f"{measured.shorten(measured.outcome_text(record))}", flush=True)
            if line:
                lines.append(line.replace("- `", f"- join {name}, {result['pages']} pages: `", 1))
            elif args.findings:
                lines.append(f"- join {name} (`{result['path']}`, {result['pages']} pages, {size / 1e6:.1f} MB) "
                             f"{p}: ok, {measured.outcome_text(record)} — wall {record['wall']:.2f} s, "
                             f"CPU {record['cpu']:.2f} s, peak {record['peak_mb']:.0f} MB "
                             f"(qpdf --check CPU {qpdf['cpu']:.2f} s)")
        measured.append_findings(args.findings, lines)

    measured.in_threads(joins, measure, args.jobs, done)
    print(f"{flagged} of {len(results) * len(profiles)} runs refused or over the bounds")
    print(measured.load_line("at the end"))
    if args.save:
        with open(args.save, "w") as fh:
            json.dump(results, fh, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
