"""Our speed on heavy real documents against Apache PDFBox Preflight's, file
by file, under PDF/A-1b and PDF/UA-1. Not run by CI.

Run by hand:
    scripts/python bench/heavy_documents.py [--debs DIR] [--docs DIR] [--passes N]
        [--files PDF ...] [--only SUBSTRING] [--cpu N] [--no-pdfbox]
        [--pdfbox-passes N] [--pdfbox-default-only]

The files:
- the 20 largest content-heavy PDFs that Debian's texlive-pstricks-doc,
  texlive-latex-extra-doc and texlive-fonts-extra-doc ship. The .debs are
  fetched with `apt-get download` into --debs (default: the cache directory;
  ones already there are used) and unpacked once into the cache directory.
  Content-heavy: at least half of the file's stream bytes (their /Length) are
  drawing and text, that is page contents, form XObjects, tiling patterns and
  Type 3 glyph procedures, rather than images, font programs or object
  streams, as `qpdf --json` shows. Files are tried from the largest down until
  20 qualify; the choice is kept in the cache directory for the next run with
  the same .debs;
- the 100-, 1,000- and 5,000-page text documents of bench/pipeline.py (made
  by bench/make_text_documents.sh into --docs when missing);
- any --files, e.g. pgfmanual.pdf and pgfplots.pdf from texlive-pictures-doc.

Each file is validated warm in this process under PDF/A-1b and PDF/UA-1: one
untimed call, then the best of --passes (default 3). PDFBox Preflight
(PDF/A-1b only) validates the same files in one warm JVM, each file its own
group, every group once to warm up and then its timed passes, two ways:
- whole file: with its error limit lifted, so that it validates every page
  as ours does. This is the comparison the aims are judged on. It is slow
  (minutes over the set), so it takes --pdfbox-passes timed passes (default
  1); --pdfbox-default-only leaves it out;
- as it comes: Preflight stops validating a file's pages once it has given
  over 10,000 errors (it looks after each page, so the count can end far
  above), which most of these documents, made with no PDF/A in mind, reach
  early, so its time is for only part of the work ours does. Kept for
  reference, best of --passes; "stopped" marks the files where it stopped
  early (Preflight's own "page tree validation process aborted" error).

Prints per file the size, pages, our times, Preflight's both ways with its
time over ours and the errors it found, then the sums, and against the aims
(on whole-file Preflight): every file at least 2x faster than Preflight, the
sum at least 3x; and the text documents' MB/s under PDF/A-1b (the 5,000-page
one aims at 60 MB/s or more). The machine is shared: the load average is
printed at the start and the end; --cpu N runs our measurements on processor
N only, as bench/pipeline.py does.
"""
import argparse
import glob
import hashlib
import json
import os
import shutil
import subprocess
import tempfile

import _lumret

import measured
from pipeline import CACHE, PAGES, best_of, cpu_speeds, load_line, preflight, text_documents

PACKAGES = ("texlive-pstricks-doc", "texlive-latex-extra-doc", "texlive-fonts-extra-doc")
HEAVY_COUNT = 20
CONTENT_SHARE = 0.5
WORK = os.path.join(CACHE, "heavy-documents")
PROFILES = {"1b": _lumret.ValidationProfile.PDF_A_1B, "ua1": _lumret.ValidationProfile.PDF_UA_1}
FILE_AIM, SUM_AIM, MBPS_AIM = 2.0, 3.0, 60.0
COLUMN_NAMES = {"whole": "whole file", "default": "as it comes"}  # Preflight's two ways


def unpacked_packages(debs):
    """{.deb file name: directory it is unpacked in}, fetching and unpacking
    only what is not there yet."""
    os.makedirs(debs, exist_ok=True)
    os.makedirs(WORK, exist_ok=True)
    roots = {}
    for package in PACKAGES:
        found = sorted(glob.glob(os.path.join(debs, f"{package}_*.deb")))
        if not found:
            print(f"apt-get download {package} into {debs}", flush=True)
            subprocess.run(["apt-get", "download", package], cwd=debs, check=True)
            found = sorted(glob.glob(os.path.join(debs, f"{package}_*.deb")))
        name = os.path.basename(found[-1])
        root = os.path.join(WORK, name[:-len(".deb")])
        if not os.path.isdir(root):
            print(f"unpacking {name}", flush=True)
            shutil.rmtree(root + ".part", ignore_errors=True)  # from a run that was stopped
            subprocess.run(["dpkg-deb", "-x", found[-1], root + ".part"], check=True)
            os.rename(root + ".part", root)
        roots[name] = root
    return roots


def pdfs_by_size(roots):
    """Every regular PDF file under the roots, the largest first."""
    return sorted(measured.find_pdfs(roots), key=lambda p: (-os.path.getsize(p), p))


def content_share(path):
    """(pages, share of the stream bytes that are drawing and text)."""
    run = subprocess.run(["qpdf", "--json=2", "--json-key=pages", "--json-key=qpdf", path],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if run.returncode not in (0, 3):  # 3: qpdf warned but read the file
        return 0, 0.0
    data = json.loads(run.stdout)
    objects = data["qpdf"][1]

    def direct(value):
        if isinstance(value, str) and value.endswith(" R"):
            entry = objects.get("obj:" + value, {})
            return entry.get("value", entry)
        return value

    streams = {key[len("obj:"):]: entry["stream"]["dict"] for key, entry in objects.items()
               if key.startswith("obj:") and "stream" in entry}
    content = {ref for page in data["pages"] for ref in page["contents"]}
    content |= {ref for ref, d in streams.items() if d.get("/Subtype") == "/Form" or d.get("/PatternType") == 1}
    for entry in objects.values():
        value = entry.get("value") if isinstance(entry, dict) else None
        if isinstance(value, dict) and value.get("/Subtype") == "/Type3":
            procs = direct(value.get("/CharProcs"))
            if isinstance(procs, dict):
                content |= {ref for ref in procs.values() if isinstance(ref, str)}

    def length(ref):
        size = direct(streams[ref].get("/Length", 0))
        return size if isinstance(size, int) else 0

    total = sum(length(ref) for ref in streams)
    drawn = sum(length(ref) for ref in content if ref in streams)
    return len(data["pages"]), drawn / total if total else 0.0


def heavy_documents(debs):
    """[(path, pages, share)]: the selection, from its list file when one was
    made for the same .debs."""
    roots = unpacked_packages(debs)
    key = hashlib.sha256(f"{sorted(roots)} {HEAVY_COUNT} {CONTENT_SHARE}".encode()).hexdigest()[:16]
    listing = os.path.join(WORK, f"selection-{key}.tsv")
    if os.path.exists(listing):
        with open(listing, encoding="utf-8") as fh:
            rows = [line.rstrip("\n").split("\t") for line in fh if not line.startswith("#")]
        chosen = [(path, int(pages), float(share)) for path, pages, share in rows]
        if all(os.path.exists(path) for path, _, _ in chosen):
            return chosen
    print(f"choosing the {HEAVY_COUNT} largest files whose stream bytes are at least "
          f"{CONTENT_SHARE:.0%} drawing and text (qpdf --json)", flush=True)
    chosen = []
    for path in pdfs_by_size(roots.values()):
        pages, share = content_share(path)
        taken = share >= CONTENT_SHARE
        print(f"{os.path.getsize(path) / 1e6:>7.1f} MB {share:>5.0%} {'taken' if taken else 'passed over'}  "
              f"{os.path.relpath(path, WORK)}", flush=True)
        if taken:
            chosen.append((path, pages, share))
            if len(chosen) == HEAVY_COUNT:
                break
    with open(listing + ".part", "w", encoding="utf-8") as fh:
        fh.write(f"# {' '.join(sorted(roots))}\n")
        fh.writelines(f"{path}\t{pages}\t{share:.4f}\n" for path, pages, share in chosen)
    os.rename(listing + ".part", listing)
    return chosen


def page_count(path):
    run = subprocess.run(["qpdf", "--show-npages", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True)
    return int(run.stdout) if run.stdout.strip().isdigit() else 0


def labelled(paths):
    """A short unique name per file: its own name, its folder's before it
    where two share one. (Preflight's groups are named by it.)"""
    labels = {}
    for path in paths:
        label = os.path.basename(path)
        if label in labels.values():
            label = f"{os.path.basename(os.path.dirname(path))}-{label}"
        labels[path] = label
    return labels


def validate(path, profile):
    """True when the file was validated, False when it ended in an error."""
    try:
        _lumret.validate_pdf(path, profile)
        return True
    except _lumret.ValidationError:
        return False


def ours(path, profile, passes):
    """(best of passes in seconds, validated) after one untimed call."""
    validated = validate(path, profile)
    return best_of(passes, lambda: validate(path, profile)), validated


def preflight_cells(record, one_b, ua1):
    """Preflight's time, its time over ours under each profile, its errors."""
    if record is None:
        return f" {'-':>11} {'-':>6} {'-':>6} {'-':>14}"
    errors = f"{record['errors']}" + (" stopped" if record["stopped"] else "")
    return f" {record['best']:>11.3f} {record['best'] / one_b:>5.1f}x {record['best'] / ua1:>5.1f}x {errors:>14}"


def print_table(files, labels, times, columns):
    """Per file and summed: ours, then Preflight's column by column."""
    print("\n== per file (s; ratios: Preflight's time over ours, higher: we are faster)")
    if "whole" in columns:
        print("whole file: Preflight with its error limit lifted, validating every page as ours does;"
              " the aims are judged on it")
    if "default" in columns:
        print("as it comes: Preflight stopping a file's pages once, after a page, it has over 10,000 errors"
              " (\"stopped\": it did), for reference")
    header = f"{'file':>34} {'MB':>7} {'pages':>6} {'1b':>8} {'ua1':>8}"
    for kind in columns:
        name = COLUMN_NAMES[kind]
        header += f" | {name:>11} {'/1b':>6} {'/ua1':>6} {'errors':>14}"
    print(header)
    for path, (pages, _) in files.items():
        one_b, ua1 = times[path]["1b"][0], times[path]["ua1"][0]
        row = f"{labels[path]:>34} {os.path.getsize(path) / 1e6:>7.1f} {pages:>6} {one_b:>8.3f} {ua1:>8.3f}"
        print(row + "".join(" |" + preflight_cells(column.get(path), one_b, ua1) for column in columns.values()))
    sums = {code: sum(t[code][0] for t in times.values()) for code in PROFILES}
    row = (f"{'sum':>34} {sum(map(os.path.getsize, files)) / 1e6:>7.1f} {sum(p for p, _ in files.values()):>6} "
           f"{sums['1b']:>8.3f} {sums['ua1']:>8.3f}")
    for column in columns.values():
        total = None
        if len(column) == len(files):
            total = {"best": sum(r["best"] for r in column.values()),
                     "errors": sum(r["errors"] for r in column.values()), "stopped": 0}
        row += " |" + preflight_cells(total, sums["1b"], sums["ua1"])
    print(row)
    for kind, column in columns.items():
        stopped = sum(r["stopped"] for r in column.values())
        print(f"Preflight {COLUMN_NAMES[kind]} stopped early on {stopped} of {len(column)} files")


def print_aims(files, labels, times, kind, column, judged):
    """Every file and the sum against the aims, on one Preflight column."""
    why = "what the aims are judged on" if judged else "for reference only, not what the aims are judged on"
    print(f"\n== against the aims, Preflight {COLUMN_NAMES[kind]} ({why}): every file at least "
          f"{FILE_AIM:.0f}x faster than Preflight, the sum at least {SUM_AIM:.0f}x")
    theirs = {path: record["best"] for path, record in column.items()}
    for code in PROFILES:
        under = [f"{labels[p]} {theirs[p] / times[p][code][0]:.1f}x" for p in files
                 if theirs[p] < FILE_AIM * times[p][code][0]]
        ratio = sum(theirs.values()) / sum(t[code][0] for t in times.values())
        print(f"{code:>3}: under {FILE_AIM:.0f}x: {', '.join(under) if under else 'none'}; "
              f"sum {ratio:.1f}x, {'met' if ratio >= SUM_AIM else 'NOT met'}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--debs", default=os.path.join(CACHE, "texlive-debs"),
                        help="directory of the .debs (downloaded there when missing)")
    parser.add_argument("--docs", default=os.path.join(CACHE, "bench-documents"),
                        help="directory of the generated text documents (made when missing)")
    parser.add_argument("--files", nargs="+", default=[], metavar="PDF", help="more files to measure")
    parser.add_argument("--only", help="measure only the files whose path holds this")
    parser.add_argument("--passes", type=int, default=3, help="timed passes per file (default 3)")
    parser.add_argument("--no-pdfbox", action="store_true", help="skip PDFBox Preflight")
    parser.add_argument("--pdfbox-passes", type=int, default=1,
                        help="timed passes of whole-file Preflight per file, after one warm-up pass (default 1)")
    parser.add_argument("--pdfbox-default-only", action="store_true",
                        help="measure Preflight only as it comes (stopping at 10,000 errors), not whole-file")
    parser.add_argument("--cpu", type=int, help="run our measurements on this processor only")
    args = parser.parse_args()

    print(load_line("at the start"))
    print(cpu_speeds())
    heavy = heavy_documents(os.path.abspath(args.debs))
    docs = text_documents(os.path.abspath(args.docs))
    files = {path: (pages, share) for path, pages, share in heavy}
    files.update({os.path.abspath(p): (page_count(p), content_share(p)[1]) for p in args.files})
    files.update({docs[n]: (n, None) for n in PAGES})
    if args.only:
        files = {path: info for path, info in files.items() if args.only in path}
    if not files:
        parser.error("no file to measure")
    labels = labelled(files)

    print(f"\n== files ({len(files)}): MB, pages, share of stream bytes that are drawing and text")
    for path, (pages, share) in files.items():
        shown = "-" if share is None else f"{share:.0%}"
        print(f"{labels[path]:>34} {os.path.getsize(path) / 1e6:>7.1f} {pages:>6} {shown:>5}  {path}")

    every_cpu = os.sched_getaffinity(0)
    if args.cpu is not None:
        os.sched_setaffinity(0, {args.cpu})
        print(f"our measurements on processor {args.cpu} only")
    print(f"\n== ours, warm: best of {args.passes} after one untimed call", flush=True)
    times = {}
    for path in files:
        times[path] = {code: ours(path, profile, args.passes) for code, profile in PROFILES.items()}
        errors = [code for code, (_, validated) in times[path].items() if not validated]
        print(f"{labels[path]:>34} " + " ".join(f"{code} {t:.3f} s" for code, (t, _) in times[path].items())
              + (f"  (ended in an error: {', '.join(errors)})" if errors else ""), flush=True)
    os.sched_setaffinity(0, every_cpu)

    columns = {}
    if not args.no_pdfbox:
        groups = [(labels[path], args.passes, [path]) for path in files]
        if not args.pdfbox_default_only:
            groups += [(f"{labels[path]} whole", args.pdfbox_passes, [path], True) for path in files]
        with tempfile.TemporaryDirectory(prefix="lumret-heavy-") as scratch:
            by_name = preflight(groups, scratch)
        suffixes = {"default": ""} if args.pdfbox_default_only else {"whole": " whole", "default": ""}
        for kind, suffix in suffixes.items() if by_name else ():
            named = {path: labels[path] + suffix for path in files}
            columns[kind] = {path: by_name[name] for path, name in named.items() if name in by_name}
    print_table(files, labels, times, columns)
    complete = {kind: column for kind, column in columns.items() if len(column) == len(files)}
    judged = "whole" if "whole" in complete else None
    for kind, column in complete.items():
        print_aims(files, labels, times, kind, column, kind == judged)

    measured = [n for n in PAGES if docs[n] in times]
    if measured:
        print("\n== text documents under PDF/A-1b")
    for n in measured:
        rate = os.path.getsize(docs[n]) / 1e6 / times[docs[n]]["1b"][0]
        aim = f"  (aim {MBPS_AIM:.0f} MB/s: {'met' if rate >= MBPS_AIM else 'NOT met'})" if n == 5000 else ""
        print(f"{n:>6} pages {rate:>7.1f} MB/s{aim}")
    print("\n" + load_line("at the end"))


if __name__ == "__main__":
    main()
