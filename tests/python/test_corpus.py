"""Runs the validator over every file of the public corpus.

Each file is validated with the profile the manifest gives, in worker
processes, so a crash or a hang costs one file and is reported. The run
asserts no crash, no hang and no error other than the documented ones, and
that every file listed in tests/corpus_agreeing.txt (path in the corpus, tab,
profile as in the manifest) still gets its expected verdict. With
--update-agreeing the files that agree now are added to that list; nothing is
ever taken out of it by the run.
"""
import collections
import json
import os
import re
import subprocess
import sys
import threading

import pytest

# LUMRET_CORPUS, else shared/corpus beside the repository.
CORPUS = os.environ.get("LUMRET_CORPUS") or os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "corpus")
MANIFEST = os.path.join(CORPUS, "manifest.tsv")
AGREEING = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus_agreeing.txt")
TIMEOUT_SECONDS = 60

PROFILE_NAMES = {
    "1a": "PDF_A_1A", "1b": "PDF_A_1B", "2a": "PDF_A_2A", "2b": "PDF_A_2B",
    "2u": "PDF_A_2U", "3a": "PDF_A_3A", "3b": "PDF_A_3B", "3u": "PDF_A_3U",
    "ua1": "PDF_UA_1",
}

# Every message a validation may end with on a well-formed call.
DOCUMENTED_ERRORS = [
    r"could not read input: .*",
    r"input is \d+ bytes, exceeding the \d+-byte limit",
    r"PDF parser rejected the input: .*",
    r"PDF contains \d+ objects, exceeding the \d+-object limit",
    r"PDF contains \d+ indirect objects, exceeding the PDF/A-1 limit of \d+",
    r"reference chain exceeds the configured depth of \d+",
    r"required object has an unexpected type: .*",
    r"XMP metadata stream exceeds the decoded-size limit: .*",
    r"ICC profile stream exceeds the decoded-size limit: .*",
    r"a content stream exceeds the decoded-size limit of \d+ bytes",
    r"content streams exceed the total decoded-size limit of \d+ bytes",
    r"the validation's work budget of \d+ units is exhausted by .*",
    r"embedded font program exceeds the decoded-size limit of \d+ bytes",
    r"an XFA stream exceeds the decoded-size limit of \d+ bytes",
    r"an XFA packet nests elements deeper than the limit of \d+",
    r"an XFA packet has more attributes or namespace declarations than the limit of \d+",
    r"parsed PDF objects exceed the memory limit of \d+ bytes; raise max_object_count to lift it",
    r"marked content nests more than \d+ distinct open sequences",
    r"content execution exceeds the memory limit of \d+ bytes; raise max_total_decoded_content_size to lift it",
    r"document does not declare a PDF/A or PDF/UA validation profile, declare it with --profile",
    r"document has an invalid validation profile declaration: .*",
    r"validation profile .* is not implemented yet",
]

WORKER = r"""
import json, sys
import _lumret
P = _lumret.ValidationProfile
for line in sys.stdin:
    req = json.loads(line)
    try:
        r = _lumret.validate_pdf(req["path"], getattr(P, req["profile"]))
        out = {"ok": True, "compliant": bool(r.is_compliant)}
    except _lumret.ValidationError as e:
        out = {"ok": False, "error": str(e)}
    sys.stdout.write(json.dumps(out) + "\n")
    sys.stdout.flush()
"""


def corpus_path(relative: str) -> str:
    """A file or folder of the public corpus; the calling test fails when it
    is not there, since a test that skipped would prove nothing."""
    path = os.path.join(CORPUS, relative)
    if not os.path.exists(path):
        pytest.fail(f"the public corpus has no {relative!r} (looked in {os.path.normpath(CORPUS)}; "
                    "LUMRET_CORPUS names another place)")
    return path


def read_manifest():
    base = os.path.dirname(os.path.abspath(MANIFEST))
    with open(MANIFEST, encoding="utf-8") as fh:
        header = fh.readline().rstrip("\n").split("\t")
        rows = [dict(zip(header, line.rstrip("\n").split("\t"))) for line in fh if line.strip()]
    for row in rows:
        row["name"] = row["path"]
        row["path"] = os.path.join(base, row["path"])
    return rows


def read_agreeing():
    """The (path, profile) pairs that must keep agreeing; comments start with #."""
    if not os.path.exists(AGREEING):
        return set()
    with open(AGREEING, encoding="utf-8") as fh:
        lines = [line.rstrip("\n") for line in fh]
    return {tuple(line.split("\t")) for line in lines if line.strip() and not line.startswith("#")}


def write_agreeing(pairs):
    header = ("# Public corpus files whose verdict agrees with the manifest: path in the\n"
              "# corpus, tab, profile. The corpus run fails when one stops agreeing; add\n"
              "# with `scripts/test --update-agreeing`, remove only with a stated reason.\n")
    with open(AGREEING, "w", encoding="utf-8") as fh:
        fh.write(header + "".join(f"{path}\t{profile}\n" for path, profile in sorted(pairs)))


def start_worker():
    return subprocess.Popen([sys.executable, "-c", WORKER], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)


def run_one(worker, row):
    answer = {}

    def talk():
        try:
            worker.stdin.write(json.dumps({"path": row["path"], "profile": PROFILE_NAMES[row["profile"]]}) + "\n")
            worker.stdin.flush()
            answer["line"] = worker.stdout.readline()
        except OSError:
            answer["line"] = ""

    t = threading.Thread(target=talk, daemon=True)
    t.start()
    t.join(TIMEOUT_SECONDS)
    if t.is_alive():
        return {"outcome": "timeout"}
    if not answer.get("line"):
        return {"outcome": "crash", "detail": f"worker exit {worker.poll()}"}
    return json.loads(answer["line"])


@pytest.fixture(scope="module")
def corpus_run():
    """Every manifest row the module can validate, with its result."""
    corpus_path("manifest.tsv")
    rows = [r for r in read_manifest() if r["profile"] in PROFILE_NAMES]
    # A file the manifest lists but the corpus lacks would end in "could not
    # read input", a documented error, and so pass unseen.
    missing = [r["name"] for r in rows if not os.path.isfile(r["path"])]
    if missing:
        pytest.fail(f"{len(missing)} files of the manifest are not in the corpus, such as {missing[0]!r}")
    results = [None] * len(rows)
    todo = list(range(len(rows)))
    lock = threading.Lock()

    def pump():
        worker = start_worker()
        while True:
            with lock:
                if not todo:
                    break
                i = todo.pop()
            r = run_one(worker, rows[i])
            if r.get("outcome") in ("timeout", "crash"):
                worker.kill()
                worker = start_worker()
            results[i] = r
        worker.kill()

    threads = [threading.Thread(target=pump) for _ in range(os.cpu_count() or 2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return list(zip(rows, results))


def agrees(row, result):
    return "outcome" not in result and result["ok"] and \
        ("pass" if result["compliant"] else "fail") == row["expected"]


def test_corpus_runs_without_crash_hang_or_undocumented_error(corpus_run):
    documented = [re.compile(p + r"\Z", re.S) for p in DOCUMENTED_ERRORS]
    counts = collections.defaultdict(collections.Counter)
    problems = []
    for row, r in corpus_run:
        c = counts[row["profile"]]
        if "outcome" in r:
            c[r["outcome"]] += 1
            problems.append(f"{r['outcome']}: {row['path']} {r.get('detail', '')}")
        elif not r["ok"]:
            c["error"] += 1
            if not any(p.match(r["error"]) for p in documented):
                problems.append(f"undocumented error: {row['path']}: {r['error']}")
        else:
            c["agree" if agrees(row, r) else "disagree"] += 1

    print()
    print(f"{'profile':8} {'files':>6} {'agree':>6} {'disagree':>8} {'error':>6} {'crash':>6} {'timeout':>7}")
    for profile in sorted(counts):
        c = counts[profile]
        n = sum(c.values())
        print(f"{profile:8} {n:6} {c['agree']:6} {c['disagree']:8} {c['error']:6} {c['crash']:6} {c['timeout']:7}")
    agree = sum(c["agree"] for c in counts.values())
    print(f"corpus agreement with expected verdicts: {agree} of {len(corpus_run)} files")
    assert not problems, "\n".join(problems[:50])


def test_files_listed_as_agreeing_still_agree(corpus_run, request):
    agreeing_now = {(row["name"], row["profile"]) for row, r in corpus_run if agrees(row, r)}
    in_manifest = {(row["name"], row["profile"]) for row, _ in corpus_run}
    listed = read_agreeing()
    if request.config.getoption("--update-agreeing"):
        added = agreeing_now - listed
        write_agreeing(listed | agreeing_now)
        print(f"\n{len(added)} files added to {os.path.normpath(AGREEING)}")
    lost = [f"{path} ({profile}): " + ("no longer agrees" if (path, profile) in in_manifest else "not in the manifest")
            for path, profile in sorted(listed - agreeing_now)]
    assert not lost, "listed in tests/corpus_agreeing.txt but:\n" + "\n".join(lost)
