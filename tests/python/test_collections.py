"""The collection command and driver (lumret): folder runs against one-file
reports, isolation of hanging, crashing and memory-hungry files on every kind
of executor, resume after a kill, paths of every kind, and a Dask cluster."""
import base64
import collections
import concurrent.futures
import contextlib
import csv
import io
import json
import multiprocessing
import os
import random
import signal
import subprocess
import sys
import threading
import time

import pytest

import _lumret
import pdfbuild
from lumret import cli, driver, resume, validate_files
from lumret.records import CSV_FIELDS, CSV_HEADER, PROFILE_CODES, VERDICTS, Record, csv_line
from test_corpus import corpus_path

HERE = os.path.dirname(os.path.abspath(__file__))
VALIDATE = os.path.join(HERE, "..", "..", "scripts", "validate.py")
CORPUS_FOLDERS = ["conformance/PDF_A-1b/6.1 File structure", "conformance/PDF_UA-1/7.1 General", "bfo"]
ENCRYPT = "/Encrypt << /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>"
DECLARED_1B = pdfbuild.xmp(part="1", conformance="B")
JAVASCRIPT = "/OpenAction << /S /JavaScript /JS (x) >>"


def run(*args, env=None, stdin=None, **options):
    environment = dict(os.environ, **(env or {}))
    environment["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    return subprocess.run([sys.executable, VALIDATE, *args], capture_output=True, env=environment, input=stdin,
                          **options)


def read_jsonl(path):
    with open(path, "rb") as stream:
        return [Record.from_json(line.decode("utf-8")) for line in stream]


def comparable(records):
    """Records without the time they took, in path order."""
    return sorted((r.path, r.profile, r.verdict, r.failures, r.error, r.size) for r in records)


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    return path


def small_collection(root):
    """Documents for each verdict, nested, with a name in capitals and a file
    that is not a PDF."""
    write(root / "pass.pdf", pdfbuild.document(metadata=DECLARED_1B))
    write(root / "sub" / "FAILS.PDF", pdfbuild.document(metadata=DECLARED_1B, catalog_extra=JAVASCRIPT))
    write(root / "sub" / "deeper" / "undeclared.pdf", pdfbuild.document())
    write(root / "sub" / "damaged.pdf", b"%PDF-1.4\nnot a document\n")
    write(root / "dual.pdf", pdfbuild.document(metadata=pdfbuild.xmp(part="2", conformance="B", ua_part="1")))
    write(root / "sub" / "notes.txt", b"not validated")
    return root


def one_file_record_matches(record):
    """The record says what validate_pdf says of the file for its profile
    (a collection's advice for an undeclared document names its own option)."""
    profile = getattr(_lumret.ValidationProfile, PROFILE_CODES[record.profile]) if record.profile else None
    try:
        report = _lumret.validate_pdf(record.path, profile)
    except _lumret.ValidationError as error:
        said = str(error).replace(", declare it with --profile", ", give one with --default-profile (or --profile)")
        assert (record.verdict, record.error, record.failures) == ("error", said, ())
        return
    assert record.verdict == {0: "pass", 2: "fail", 1: "error"}[report.exit_code()]
    assert [(f.rule, f.message) for f in record.failures] == [(f.rule_id, f.message) for f in report.failures]
    assert [f.category for f in record.failures] == [repr(f.category).split(".")[1].lower()
                                                     for f in report.failures]
    assert [f.object for f in record.failures] == [
        None if f.object_id is None else f"{f.object_id.object_number} {f.object_id.generation} R"
        for f in report.failures]
    assert record.size == os.path.getsize(record.path)


def pdfs_under(*folders):
    found = set()
    for folder in folders:
        for parent, _dirs, names in os.walk(folder):
            found.update(os.path.join(parent, n) for n in names if n.lower().endswith(".pdf"))
    return found


def test_folder_run_gives_the_one_file_reports(tmp_path):
    folders = [str(small_collection(tmp_path / "mine"))]
    folders += [corpus_path(f) for f in CORPUS_FOLDERS]
    out = tmp_path / "out.jsonl"
    result = run(*folders, "--jsonl", str(out), "-j", "3")
    records = read_jsonl(out)
    assert {r.path for r in records} == pdfs_under(*folders)
    for record in records:
        one_file_record_matches(record)
    # Files declaring one part get the one-file command's profile.
    for path in {r.path for r in records}:
        mine = [r for r in records if r.path == path]
        if len(mine) == 1 and mine[0].profile:
            assert mine[0].profile == next(code for code, name in PROFILE_CODES.items()
                                           if getattr(_lumret.ValidationProfile, name)
                                           == _lumret.validate_pdf(path).profile)
    assert result.returncode == 1  # the damaged file
    assert result.stderr.startswith(b"%d files (%d records): " % (len({r.path for r in records}), len(records)))
    assert result.stdout == b""
    # The command's JSON form of one file lists the same failures.
    failing = next(r for r in records if r.path.endswith("FAILS.PDF"))
    one = json.loads(run(failing.path, "--json").stdout)
    assert [(f["rule"], f["message"]) for f in one["failures"]] == [(f.rule, f.message) for f in failing.failures]


@pytest.mark.parametrize("names,code,counts", [
    (["pass.pdf"], 0, {"pass": 1}),
    (["pass.pdf", "sub/FAILS.PDF"], 2, {"pass": 1, "fail": 1}),
    (["pass.pdf", "sub/FAILS.PDF", "sub/damaged.pdf"], 1, {"pass": 1, "fail": 1, "error": 1}),
    (["sub/deeper/undeclared.pdf", "pass.pdf"], 1, {"pass": 1, "error": 1}),
])
def test_exit_code_and_summary(tmp_path, names, code, counts):
    root = small_collection(tmp_path / "c")
    summary = tmp_path / "summary.json"
    result = run(*(str(root / n) for n in names), "--summary", str(summary), "-q")
    assert result.returncode == code
    lines = result.stdout.decode().splitlines()
    assert len(lines) == len(names)
    data = json.loads(summary.read_text())
    assert {v: data[v] for v in ("pass", "fail", "error", "timeout", "crashed") if data[v]} == counts
    assert data["files"] == len(names) and data["exit_code"] == code
    if "fail" in counts:
        assert data["top_rules"] == [{"rule": "PDFA1B-ACTION-TYPE-001", "records": 1}]
    # One file prints no summary; more do.
    assert (b"files:" in result.stderr) == (len(names) > 1)


@pytest.mark.parametrize("name,verdict,code", [("hang.pdf", "timeout", 1), ("sub/damaged.pdf", "error", 1),
                                               ("sub/FAILS.PDF", "fail", 2), ("pass.pdf", "pass", 0)])
@pytest.mark.parametrize("records", ["in a file", "on standard output"])
def test_a_run_of_one_file_says_its_verdict_once(tmp_path, name, verdict, code, records):
    # Its record on standard output says it; recorded in a file only, the
    # summary does.
    root = small_collection(tmp_path / "c")
    write(root / "hang.pdf", pdfbuild.document(metadata=DECLARED_1B))
    out = ["--jsonl", str(tmp_path / "r.jsonl")] if records == "in a file" else []
    result = run(str(root / name), *out, "--timeout", "1", "-q", env={"LUMRET_TEST_HANG_ON": "hang.pdf"})
    assert result.returncode == code, result.stderr
    said = result.stderr.decode().splitlines()
    if records == "in a file":
        assert said[0].startswith("1 file: ") and f" 1 {verdict}," in said[0] + ",", said
        assert result.stdout == b"" and [r.verdict for r in read_jsonl(tmp_path / "r.jsonl")] == [verdict]
    else:
        assert said == [] and [Record.from_json(result.stdout.decode()).verdict] == [verdict]


def test_one_file_is_said_in_the_singular(tmp_path):
    root = small_collection(tmp_path / "c")
    out = tmp_path / "out.jsonl"
    run(str(root / "pass.pdf"), "--jsonl", str(out), "-q")
    result = run(str(root / "pass.pdf"), "--jsonl", str(out), "-q", "--resume")
    assert result.stderr.decode().splitlines()[:2] == [
        "1 file: 1 pass, 0 fail, 0 error, 0 timeout, 0 crashed", "1 file recorded by an earlier run, 0 by this one"]


@pytest.mark.parametrize("timeout", ["inf", "0", "1e400"])
def test_no_time_limit_is_0_or_infinity(tmp_path, timeout):
    # Every file is validated as without a limit, never recorded as the
    # worker's failure to wait for ever.
    root = small_collection(tmp_path / "c")
    out, reference = tmp_path / "out.jsonl", tmp_path / "reference.jsonl"
    run(str(root), "--jsonl", str(reference), "-q")
    result = run(str(root), "--jsonl", str(out), "-q", "--timeout", timeout)
    assert result.returncode == 1, result.stderr  # damaged.pdf and undeclared.pdf have no report
    assert comparable(read_jsonl(out)) == comparable(read_jsonl(reference))
    if timeout == "inf":
        paths = sorted(str(path) for path in pdfs_under(root))
        assert comparable(validate_files(paths, timeout=float("inf"))) == comparable(read_jsonl(reference))


@pytest.mark.parametrize("name,args,expected", [
    ("dual.pdf", [], [("2b", "fail"), ("ua1", "fail")]),
    ("dual.pdf", ["--default-profile", "1b"], [("2b", "fail"), ("ua1", "fail")]),
    ("pass.pdf", ["--default-profile", "2b"], [("1b", "pass")]),
    ("sub/deeper/undeclared.pdf", [], [(None, "error")]),
    ("sub/deeper/undeclared.pdf", ["--default-profile", "1b"], [("1b", "fail")]),
    ("sub/deeper/undeclared.pdf", ["--profile", "ua1", "--profile", "1b"], [("ua1", "fail"), ("1b", "fail")]),
    ("sub/deeper/undeclared.pdf", ["--profile", "4", "--profile", "1b"], [("4", "error"), ("1b", "fail")]),
    ("sub/damaged.pdf", ["--profile", "1b", "--profile", "2b"], [("1b", "error"), ("2b", "error")]),
])
def test_profiles_of_a_collection(tmp_path, name, args, expected):
    root = small_collection(tmp_path / "c")
    result = run(str(root / name), "--jsonl", "-", *args)
    records = [Record.from_json(line) for line in result.stdout.decode().splitlines()]
    assert [(r.profile, r.verdict) for r in records] == expected
    for record in records:
        if record.profile:
            one_file_record_matches(record)
    if ("4", "error") in expected:
        assert records[0].error == "validation profile PDF/A-4 is not implemented yet"
    if (None, "error") in expected:  # --profile would serve one file; a collection has --default-profile
        assert records[0].error == ("document does not declare a PDF/A or PDF/UA validation profile, give one with "
                                    "--default-profile (or --profile)")


def test_one_file_through_the_lumret_command_prints_the_report(tmp_path, capfdbinary):
    path = write(tmp_path / "e.pdf", pdfbuild.document(metadata=DECLARED_1B, catalog_extra=JAVASCRIPT))
    expected = run(str(path))
    assert cli.main([str(path)]) == expected.returncode == 2
    assert capfdbinary.readouterr().out == expected.stdout


@pytest.mark.parametrize("code,meaning", [
    (0, "every file complies"), (2, "a file does not comply"), (1, "a file ended in an error"), (1, "the run failed"),
    (130, "interrupted by Ctrl-C"), (143, "SIGTERM"),
])
def test_help_names_every_exit_status(code, meaning):
    text = run("--help").stdout.decode()
    said, last = {}, None  # code -> what the help says of it
    for line in text[text.index("Exit status:\n"):].splitlines()[1:]:
        if not line.startswith("  "):
            break
        number, _, words = line.strip().partition(" ")
        if number.isdigit():
            last = int(number)
            said[last] = words.strip()
        else:
            said[last] += " " + line.strip()
    assert sorted(said) == [0, 1, 2, 130, 143]
    assert meaning in said[code]


def test_usage_line_is_the_one_scripts_validate_prints():
    import importlib.util

    spec = importlib.util.spec_from_file_location("validate_script", VALIDATE)
    script = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(script)
    assert script.USAGE == cli.build_parser("validate").format_usage()


# ---------------------------------------------------------------------------
# Isolation: a file that hangs, one that kills its worker and one that takes
# too much memory each get their record, and the run goes on. The faults are
# injected by the worker process (LUMRET_TEST_*_ON name the file).

FAULTS = {"LUMRET_TEST_HANG_ON": "hang.pdf", "LUMRET_TEST_CRASH_ON": "crash.pdf", "LUMRET_TEST_HOG_ON": "hog.pdf"}


def hostile_collection(root):
    for name in [*FAULTS.values(), "a.pdf", "b.pdf", "c.pdf", "d.pdf"]:
        write(root / name, pdfbuild.document(metadata=DECLARED_1B))
    return root


def check_hostile(records, root):
    verdicts = {os.path.basename(r.path): r.verdict for r in records}
    assert verdicts == {"hang.pdf": "timeout", "crash.pdf": "crashed", "hog.pdf": "error",
                        "a.pdf": "pass", "b.pdf": "pass", "c.pdf": "pass", "d.pdf": "pass"}
    errors = {os.path.basename(r.path): r.error for r in records}
    assert errors["hang.pdf"] == "the validation exceeded the time limit of 0.5 s"
    assert errors["crash.pdf"].startswith("the worker validating the file died: signal 9 (SIGKILL)")
    assert errors["hog.pdf"].startswith("out of memory")
    assert all(r.size == os.path.getsize(root / "a.pdf") for r in records)


def test_hang_crash_and_memory_hog_are_recorded_by_the_command(tmp_path):
    root = hostile_collection(tmp_path / "h")
    out = tmp_path / "out.jsonl"
    result = run(str(root), "--jsonl", str(out), "--timeout", "0.5", "--max-memory", "1G", "-j", "2",
                 "--summary", str(tmp_path / "s.json"), env=FAULTS)
    assert result.returncode == 1
    check_hostile(read_jsonl(out), root)
    summary = json.loads((tmp_path / "s.json").read_text())
    assert (summary["pass"], summary["error"], summary["timeout"], summary["crashed"]) == (4, 1, 1, 1)


@pytest.mark.parametrize("fault,verdict", [("LUMRET_TEST_HANG_ON", "timeout"), ("LUMRET_TEST_CRASH_ON", "crashed"),
                                           ("LUMRET_TEST_HOG_ON", "error")])
def test_a_file_replaced_while_its_worker_failed_is_validated_again_by_resume(tmp_path, fault, verdict):
    # The record made for the worker says what the file was when the worker
    # took it, not what replaced it meanwhile, which no worker validated.
    root = tmp_path / "docs"
    taken = write(root / "replaced.pdf", pdfbuild.document(metadata=DECLARED_1B) + b"%" + b"x" * 5000 + b"\n")
    write(root / "other.pdf", pdfbuild.document(metadata=DECLARED_1B))
    before = taken.stat()
    out, log = tmp_path / "out.jsonl", tmp_path / "log"
    args = [str(root), "-q", "-j", "1", "--jsonl", str(out), "--timeout", "4", "--max-memory", "1G"]
    # The worker waits 2 s before it fails: the file is replaced meanwhile.
    process = subprocess.Popen([sys.executable, VALIDATE, *args], env=child_environment(
        **{fault: "replaced.pdf", "LUMRET_TEST_LOG": str(log), "LUMRET_TEST_DELAY": "2"}))
    wait_for(lambda: str(taken) in worker_log(log)[1])
    replacement = pdfbuild.document(metadata=DECLARED_1B, catalog_extra=JAVASCRIPT)
    write(root / "new.pdf", replacement)
    os.utime(root / "new.pdf", ns=(before.st_atime_ns, before.st_mtime_ns + 7_000_000_000))
    os.rename(root / "new.pdf", taken)
    assert process.wait(timeout=120) == 1
    failed = next(r for r in read_jsonl(out) if r.path == str(taken))
    assert failed.verdict == verdict
    assert (failed.size, failed.mtime) == (before.st_size, before.st_mtime)
    os.unlink(log)
    resumed = run(*args, "--resume", env={"LUMRET_TEST_LOG": str(log)})
    assert resumed.returncode == 2, resumed.stderr  # the replacement fails
    assert [path for path in worker_log(log)[1] if path] == [str(taken)]  # not the memory limit's check
    (record,) = [r for r in read_jsonl(out) if r.path == str(taken)]
    assert (record.verdict, record.size) == ("fail", len(replacement))


@pytest.mark.parametrize("kind", ["threads", "processes"])
def test_isolation_holds_on_any_executor(tmp_path, monkeypatch, kind):
    for name, value in FAULTS.items():
        monkeypatch.setenv(name, value)
    root = hostile_collection(tmp_path / "h")
    paths = sorted(str(p) for p in root.iterdir())
    pool = (concurrent.futures.ThreadPoolExecutor(2) if kind == "threads"
            else concurrent.futures.ProcessPoolExecutor(2))
    with pool:
        records = list(validate_files(paths, pool, timeout=0.5, max_memory=1 << 30, chunk_size=2))
        # The pool's own workers survived: it still runs tasks.
        assert pool.submit(sum, [1, 2]).result() == 3
    check_hostile(records, root)


def test_in_process_threads_give_the_same_records(tmp_path):
    root = small_collection(tmp_path / "c")
    paths = sorted(pdfs_under(str(root)))
    isolated = list(validate_files(paths, jobs=2))
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        threaded = list(validate_files(paths, pool, isolated=False, chunk_size=1))
    assert comparable(threaded) == comparable(isolated)


# ---------------------------------------------------------------------------
# Resume: killed at random moments and resumed, a run ends with the records
# of a run never interrupted.

def many_documents(root, count):
    kinds = [pdfbuild.document(metadata=DECLARED_1B), pdfbuild.document(metadata=DECLARED_1B, catalog_extra=JAVASCRIPT),
             pdfbuild.document(), b"%PDF-1.4\ntorn"]
    for i in range(count):
        # Names with a quote and a line break test the CSV rows that span lines.
        name = f"doc {i:03d}.pdf" if i % 10 else f'doc "{i:03d}",\nx.pdf'
        write(root / f"part{i % 3}" / name, kinds[i % len(kinds)])
    return root


def test_resume_after_kills_at_random_moments(tmp_path):
    root = many_documents(tmp_path / "docs", 150)
    args = [str(root), "--default-profile", "1b", "-j", "2", "-q"]
    reference = tmp_path / "reference.jsonl"
    first = run(*args, "--jsonl", str(reference), "--csv", str(tmp_path / "reference.csv"))
    expected = comparable(read_jsonl(reference))
    assert len({r[0] for r in expected}) == 150
    # Each file takes 10 ms more, so that a run lasts about a second and the
    # kills land in its middle.
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p), LUMRET_TEST_DELAY="0.01")
    chance = random.Random(int(os.environ.get("LUMRET_TEST_SEED", time.time())))
    for attempt in range(4):
        out, table = tmp_path / f"out{attempt}.jsonl", tmp_path / f"out{attempt}.csv"
        outputs = ["--jsonl", str(out), "--csv", str(table)]
        for kill in range(3):
            process = subprocess.Popen([sys.executable, VALIDATE, *args, *outputs, *(["--resume"] if kill else [])],
                                       env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(chance.uniform(0.1, 1.5))
            process.send_signal(signal.SIGKILL)
            process.wait()
        if attempt == 0:
            # A torn last line, as a kill in the middle of a write leaves.
            with open(out, "ab") as stream:
                stream.write(b'{"path":"/torn", "si')
        final = run(*args, *outputs, "--resume")
        assert final.returncode == first.returncode
        records = read_jsonl(out)
        assert comparable(records) == expected
        rows = list(csv.reader(io.StringIO(table.read_text(encoding="utf-8"))))
        assert rows[0] == list(CSV_FIELDS)
        assert comparable(Record.from_csv_row(row) for row in rows[1:]) == comparable(
            Record.from_csv_row(r.csv_row()) for r in records)
        # The summary of the resumed run counts every file of the output.
        assert b"150 files:" in final.stderr


# ---------------------------------------------------------------------------
# Paths of every kind, in JSON lines, CSV and lists of paths.

def odd_paths(root):
    """(folder, the paths a walk must record: those it cannot read too)."""
    root.mkdir()
    document = pdfbuild.document(metadata=DECLARED_1B)
    names = [b"with space.pdf", b"caf\xe9 latin-1.pdf", b"line\nbreak.pdf", b'quote " comma,.pdf',
             "r\u00e4ksm\u00f6rg\u00e5s \u6587\u66f8.pdf".encode()]
    base = os.fsencode(root)
    for name in names:
        with open(os.path.join(base, name), "wb") as stream:
            stream.write(document)
    os.mkdir(root / "sub")
    os.symlink(os.path.join(base, b"with space.pdf"), root / "sub" / "link.pdf")
    os.symlink(root / "missing.pdf", root / "sub" / "broken.pdf")
    os.symlink(root, root / "sub" / "cycle")  # walked once, not forever
    if os.geteuid() == 0:
        # Root reads any file; the memory of a process cannot be read from offset 0.
        os.symlink("/proc/self/mem", root / "unreadable.pdf")
    else:
        write(root / "unreadable.pdf", document).chmod(0)
    expected = {os.fsdecode(os.path.join(base, name)) for name in names}
    expected |= {str(root / "sub" / "link.pdf"), str(root / "sub" / "broken.pdf"), str(root / "unreadable.pdf")}
    return root, expected


def test_paths_of_every_kind_in_json_lines_and_csv(tmp_path):
    root, expected = odd_paths(tmp_path / "odd")
    out, table = tmp_path / "out.jsonl", tmp_path / "out.csv"
    run(str(root), "--jsonl", str(out), "--csv", str(table), "-q")
    raw = out.read_bytes()
    lines = raw.decode("utf-8").split("\n")  # valid UTF-8 throughout
    assert lines[-1] == ""
    items = [json.loads(line) for line in lines[:-1]]
    records = [Record.from_dict(item) for item in items]
    assert {r.path for r in records} == expected
    verdicts = {os.path.basename(r.path): r.verdict for r in records}
    assert verdicts.pop("broken.pdf") == verdicts.pop("unreadable.pdf") == "error"
    assert set(verdicts.values()) == {"pass"}
    for item in items:
        exact = os.fsencode(Record.from_dict(item).path)
        try:
            exact.decode("utf-8")
            assert "path_bytes" not in item
        except UnicodeDecodeError:
            assert base64.b64decode(item["path_bytes"]) == exact
            assert item["path"] == exact.decode("utf-8", "replace")
    rows = list(csv.reader(io.StringIO(table.read_bytes().decode("utf-8"), newline="")))
    assert rows[0] == list(CSV_FIELDS)
    assert comparable(Record.from_csv_row(row) for row in rows[1:]) == comparable(
        Record.from_csv_row(r.csv_row()) for r in records)
    # The same paths, listed: one per line (no line breaks in names) or NUL-separated.
    listed = sorted(expected)
    plain = [p for p in listed if "\n" not in p]
    by_line = run("--from", "-", "-q", stdin=b"".join(os.fsencode(p) + b"\n" for p in plain))
    assert {Record.from_json(line).path for line in by_line.stdout.decode().splitlines()} == set(plain)
    by_nul = run("-", "-0", "-q", stdin=b"".join(os.fsencode(p) + b"\0" for p in listed))
    assert {Record.from_json(line).path for line in by_nul.stdout.decode().splitlines()} == expected


def open_fifo_for_writing(path):
    """The writing end of a FIFO, once a reader has opened it."""
    descriptor = []

    def opened():
        try:
            descriptor.append(os.open(path, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:  # no reader yet
            return False
        os.set_blocking(descriptor[0], True)
        return True

    wait_for(opened)
    return open(descriptor[0], "wb", buffering=0)


@pytest.mark.parametrize("source,options,separator", [
    ("standard input", ["-"], b"\n"),
    ("standard input", ["--from", "-", "-0"], b"\0"),
    ("fifo", ["--from"], b"\n"),
])
def test_a_streamed_list_is_followed_line_by_line(tmp_path, source, options, separator):
    # Each path is sent only once the record of the one before is on disk:
    # a command that waits for more of the list, or for its end, stalls.
    document = pdfbuild.document(metadata=DECLARED_1B)
    names = [b"first.pdf", b"caf\xe9 latin-1.pdf", b"third.pdf"]
    paths = [os.path.join(os.fsencode(tmp_path), name) for name in names]
    for path in paths:
        with open(path, "wb") as stream:
            stream.write(document)
    out = tmp_path / "out.jsonl"
    if source == "fifo":
        os.mkfifo(tmp_path / "list")
        options = [*options, str(tmp_path / "list")]
    process = subprocess.Popen([sys.executable, VALIDATE, *options, "-q", "--jsonl", str(out)],
                               stdin=subprocess.PIPE, stderr=subprocess.PIPE, env=child_environment())
    feed = process.stdin if source == "standard input" else open_fifo_for_writing(tmp_path / "list")
    try:
        for count, path in enumerate(paths, 1):
            feed.write(path + separator)
            feed.flush()
            wait_for(lambda: [os.fsencode(r.path) for r in whole_records(out)] == paths[:count], 20)
            assert process.poll() is None  # the list is still open
    finally:
        feed.close()
        if feed is not process.stdin:
            process.stdin.close()
        stderr = process.communicate(timeout=60)[1]
    assert process.returncode == 0, stderr
    assert [r.verdict for r in read_jsonl(out)] == ["pass"] * 3


def waiting_in_open(pid):
    """Whether the process waits in the open of a FIFO for its other end."""
    try:
        with open(f"/proc/{pid}/wchan") as stream:
            return stream.read() == "wait_for_partner"
    except OSError:
        return False


@pytest.mark.parametrize("padding", [0, 1 << 20], ids=["short list", "list past the pipe's buffer"])
def test_a_fifo_whose_writer_came_first_is_read_whole(tmp_path, padding):
    # The writer waits in its open before the command starts: the command
    # must read the list from its first open, not let the writer go by a
    # look at the FIFO and leave it writing to no one (SIGPIPE). Empty
    # lines pad the list past what the pipe holds.
    document = pdfbuild.document(metadata=DECLARED_1B)
    paths = [str(write(tmp_path / f"doc{i}.pdf", document)) for i in range(3)]
    listed = tmp_path / "listed"
    listed.write_bytes(b"\n" * padding + "".join(path + "\n" for path in paths).encode())
    fifo, out = tmp_path / "fifo", tmp_path / "out.jsonl"
    os.mkfifo(fifo)
    writer = subprocess.Popen(["sh", "-c", 'exec cat "$0" > "$1"', str(listed), str(fifo)])
    try:
        wait_for(lambda: waiting_in_open(writer.pid), 60)
        result = run("--from", str(fifo), "-q", "--jsonl", str(out), timeout=300)
    finally:
        if writer.poll() is None:  # the command never opened the FIFO
            writer.kill()
        writer.wait()
    assert (result.returncode, writer.returncode) == (0, 0), result.stderr
    assert sorted(r.path for r in read_jsonl(out)) == paths


def test_a_list_that_breaks_off_leaves_the_paths_read_before_recorded(tmp_path):
    # Whatever the paths raise comes once every path taken before has its
    # records, from Python and from the command.
    document = pdfbuild.document(metadata=DECLARED_1B)
    paths = [str(write(tmp_path / f"doc{i}.pdf", document)) for i in range(10)]

    def listed():
        yield from paths
        raise LookupError("the list broke off")

    for _ in range(3):
        recorded = []
        with pytest.raises(LookupError, match="the list broke off"):
            for record in validate_files(listed(), jobs=2):
                recorded.append(record.path)
        assert sorted(recorded) == paths
    # Reading /proc/self/mem from its start fails (EIO).
    out = tmp_path / "out.jsonl"
    result = run(paths[0], "--from", "/proc/self/mem", "-q", "--jsonl", str(out))
    assert result.returncode == 1
    assert result.stderr.decode().splitlines()[0] == (
        "validate: cannot read the list of paths: Input/output error; what was recorded is kept: "
        "run again with --resume to go on")
    assert [r.path for r in read_jsonl(out)] == paths[:1]


def test_a_slow_list_never_holds_back_the_records_of_files_done(tmp_path):
    # The next path comes only once the first file's records are out.
    document = pdfbuild.document(metadata=DECLARED_1B)
    first, second = (str(write(tmp_path / name, document)) for name in ("first.pdf", "second.pdf"))
    handed_out = threading.Event()

    def paths():
        yield first
        if not handed_out.wait(20):
            raise AssertionError("the first record waited for the next path")
        yield second

    records = validate_files(paths(), jobs=1)
    assert next(records).path == first
    handed_out.set()
    assert [r.path for r in records] == [second]


# ---------------------------------------------------------------------------
# A Dask cluster runs the same tasks.

def test_local_dask_cluster_gives_the_local_records(tmp_path, monkeypatch):
    distributed = pytest.importorskip("distributed")
    for name, value in FAULTS.items():
        monkeypatch.setenv(name, value)
    root = hostile_collection(tmp_path / "h")
    local = list(validate_files(sorted(str(p) for p in root.iterdir()), timeout=0.5, max_memory=1 << 30))
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as cluster, distributed.Client(cluster) as client:
        workers = set(client.scheduler_info()["workers"])
        records = list(validate_files(sorted(str(p) for p in root.iterdir()), client.get_executor(pure=False),
                                      jobs=2, timeout=0.5, max_memory=1 << 30, chunk_size=1))
        # The crash and the hang killed no worker.
        assert set(client.scheduler_info()["workers"]) == workers
    check_hostile(records, root)
    assert comparable(records) == comparable(local)
    # And the command's own cluster.
    out = tmp_path / "out.jsonl"
    result = run(str(root), "--dask", "local", "-j", "2", "--timeout", "0.5", "--max-memory", "1G",
                 "--jsonl", str(out), env=FAULTS)
    assert result.returncode == 1, result.stderr
    assert comparable(read_jsonl(out)) == comparable(local)


def test_a_dask_task_takes_several_files_and_hands_back_each_soon(tmp_path, monkeypatch):
    # A task costs the client and the scheduler more than a small file: on
    # Dask a task takes the next files while a tenth of a second lasts.
    distributed = pytest.importorskip("distributed")
    log = tmp_path / "log"
    monkeypatch.setenv("LUMRET_TEST_LOG", str(log))
    monkeypatch.setenv("LUMRET_TEST_DELAY", "0.01")
    paths = sorted(pdfs_under(many_documents(tmp_path / "docs", 48)))
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as cluster, distributed.Client(cluster) as client:
        with distributed.get_task_stream(client) as tasks:
            records = validate_files(paths, client.get_executor(pure=False), default_profile="1b")
            first = next(records)
            taken_at_first = len(worker_log(log)[1])
            records = [first, *records]
    assert sorted(r.path for r in records) == sorted(paths)
    assert len(tasks.data) <= len(paths) // 2
    # Yet each file's records come back as its task's tenth of a second ends,
    # not once the files it could have taken are done.
    assert taken_at_first < len(paths) // 2


# ---------------------------------------------------------------------------
# Stopping: Ctrl-C, SIGTERM and a closed records iterator stop the files in
# flight at once and start nothing more; every file's records are on disk as
# it ends. LUMRET_TEST_LOG has the workers note what they start.

def child_environment(**extra):
    return dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p), **extra)


def worker_log(path, pids=False):
    """(pids of the workers started, paths they took, with the pid of the
    worker that took each when ``pids``), from LUMRET_TEST_LOG."""
    starts, files = [], []
    if os.path.exists(path):
        for line in open(path, encoding="utf-8", errors="surrogateescape").read().splitlines():
            kind, _, value = line.partition(" ")
            if kind == "start":
                starts.append(value)
            else:
                pid, _, taken = value.partition(" ")
                files.append((taken, pid) if pids else taken)
    return starts, files


def wait_for(condition, seconds=120.0):  # a cluster starts slowly on a loaded machine
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, "waited in vain"
        time.sleep(0.05)


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stream:
            return stream.read().split(") ")[-1][:1] != "Z"
    except OSError:
        return False


def stoppable_collection(root, count=10):
    """hang.pdf, the largest (so it goes first), and small documents."""
    write(root / "hang.pdf", pdfbuild.document(metadata=DECLARED_1B) + b"%" + b"x" * 20000 + b"\n")
    for i in range(count):
        write(root / f"small{i:02d}.pdf", pdfbuild.document(metadata=DECLARED_1B))
    return sorted(str(p) for p in root.iterdir())


@pytest.mark.parametrize("where", ["workers", "dask local", "dask cluster"])
@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGTERM])
def test_an_interrupt_stops_at_once_and_resume_does_the_rest(tmp_path, request, stop, where):
    paths = stoppable_collection(tmp_path / "docs", 30)
    out, log = tmp_path / "out.jsonl", tmp_path / "log"
    args = [str(tmp_path / "docs"), "-j", "2", "-q", "--jsonl", str(out)]
    faults = {"LUMRET_TEST_LOG": str(log), "LUMRET_TEST_HANG_ON": "hang.pdf", "LUMRET_TEST_DELAY": "0.1"}
    cluster = []
    if where == "dask local":
        pytest.importorskip("distributed")
        cluster = ["--dask", "local"]
    elif where == "dask cluster":  # as on other machines: the workers are not this command's
        start = request.getfixturevalue("dask_cluster")
        address, _ = start("scheduler")
        start("worker", address, "--nthreads", "2", **faults)
        cluster = ["--dask", address]
    # In a session of its own, as a command on a terminal: Ctrl-C reaches
    # the whole process group (a local cluster's processes too).
    process = subprocess.Popen([sys.executable, VALIDATE, *args, *cluster, "--timeout", "60"], stderr=subprocess.PIPE,
                               env=child_environment(**faults), start_new_session=True)
    wait_for(lambda: len(worker_log(log)[1]) >= 8)
    if stop == signal.SIGINT:
        os.killpg(process.pid, stop)
    else:
        process.send_signal(stop)
    sent = time.monotonic()
    stderr = process.communicate(timeout=60)[1]
    # The hanging file in flight is not waited for, nor the chunk it came in.
    assert time.monotonic() - sent < 10
    assert process.returncode == 128 + stop
    assert stderr.endswith(b"interrupted; run again with --resume to go on\n") and b"Traceback" not in stderr
    starts, taken = worker_log(log)
    assert len(starts) == 2 and paths[0] in taken
    # The worker validating the hanging file is killed, on a cluster too.
    wait_for(lambda: not alive(int(dict(worker_log(log, pids=True)[1])[paths[0]])), 5)
    time.sleep(0.5)
    assert worker_log(log) == (starts, taken)  # nothing started after the exit
    if where != "dask cluster":  # a cluster's idle workers stay, for its next run
        assert not any(alive(int(pid)) for pid in starts)
    recorded = {r.path for r in read_jsonl(out)}  # every line whole
    assert recorded and len(recorded) == len(read_jsonl(out))
    os.unlink(log)
    resumed = run(*args, "--resume", env={"LUMRET_TEST_LOG": str(log)})
    assert resumed.returncode == 2  # hang.pdf has data after its end
    assert sorted(worker_log(log)[1]) == sorted(set(paths) - recorded)
    assert sorted(r.path for r in read_jsonl(out)) == paths


def session_processes(session):
    """The live processes of a session, but zombies."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as stream:
                fields = stream.read().rsplit(") ", 1)[1].split()
        except (OSError, IndexError):
            continue
        if fields[0] != "Z" and int(fields[3]) == session:
            found.append(int(entry))
    return found


def spawned_children(pid):
    """The processes that multiprocessing spawned for this one (a local
    cluster's worker processes)."""
    children = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):  # each thread's
            with open(f"/proc/{pid}/task/{task}/children") as stream:
                children += stream.read().split()
    except OSError:
        return []
    spawned = []
    for child in children:
        try:
            with open(f"/proc/{child}/cmdline", "rb") as stream:
                if b"multiprocessing.spawn" in stream.read():
                    spawned.append(int(child))
        except OSError:
            pass
    return spawned


@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP])
def test_a_stop_while_the_local_cluster_starts_ends_every_process_it_started(tmp_path, stop):
    # The stop is taken at once, not once the cluster has started (nor is
    # it closed gracefully): its processes are killed, with nothing said
    # after the command's last line, and none is left behind. A closed
    # terminal's SIGHUP reaches the whole process group, the process that
    # tracks the cluster's semaphores too.
    pytest.importorskip("distributed")
    log = tmp_path / "log"
    many_documents(tmp_path / "docs", 20)
    process = subprocess.Popen([sys.executable, VALIDATE, str(tmp_path / "docs"), "-j", "2", "-q", "--jsonl",
                                str(tmp_path / "out.jsonl"), "--dask", "local"], stderr=subprocess.PIPE,
                               env=child_environment(LUMRET_TEST_LOG=str(log)), start_new_session=True)
    wait_for(lambda: spawned_children(process.pid))
    assert not os.path.exists(log)  # no file has started: the cluster is starting
    if stop in (signal.SIGINT, signal.SIGHUP):
        os.killpg(process.pid, stop)
    else:
        process.send_signal(stop)
    stderr = process.communicate(timeout=120)[1]
    assert process.returncode == 128 + stop
    assert stderr == b"validate: interrupted; run again with --resume to go on\n", stderr.decode()
    wait_for(lambda: not session_processes(process.pid), 60)


@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGTERM])
def test_a_stop_while_the_local_cluster_closes_ends_the_run_with_its_summary(tmp_path, stop):
    # Every record is in: the stop cuts the cluster's close short (its
    # processes are killed) and the run ends as its own, with its summary.
    pytest.importorskip("distributed")
    write(tmp_path / "docs" / "fails.pdf", pdfbuild.document(metadata=DECLARED_1B, catalog_extra=JAVASCRIPT))
    for i in range(20):
        write(tmp_path / "docs" / f"{i}.pdf", pdfbuild.document(metadata=DECLARED_1B))
    out, summary = tmp_path / "out.jsonl", tmp_path / "summary.json"
    process = subprocess.Popen([sys.executable, VALIDATE, str(tmp_path / "docs"), "-j", "2", "-q", "--jsonl", str(out),
                                "--summary", str(summary), "--dask", "local"], stderr=subprocess.PIPE,
                               env=child_environment(), start_new_session=True)
    wait_for(lambda: out.exists() and out.read_bytes().count(b"\n") == 21)
    # Its workers frozen, the cluster's close waits for them for seconds.
    for pid in spawned_children(process.pid):
        with contextlib.suppress(OSError):
            os.kill(pid, signal.SIGSTOP)
    with contextlib.suppress(ProcessLookupError):
        if stop == signal.SIGINT:
            os.killpg(process.pid, stop)
        else:
            process.send_signal(stop)
    stderr = process.communicate(timeout=120)[1].decode()
    assert process.returncode == 2, stderr
    assert stderr.startswith("21 files: 20 pass, 1 fail, 0 error") and "interrupted" not in stderr, stderr
    assert json.loads(summary.read_text())["files"] == 21
    wait_for(lambda: not session_processes(process.pid), 60)


@pytest.mark.parametrize("kind", ["own", "threads", "processes", "dask cluster"])
def test_closing_the_records_stops_the_tasks_in_flight(tmp_path, monkeypatch, request, kind):
    log = tmp_path / "log"
    monkeypatch.setenv("LUMRET_TEST_LOG", str(log))
    monkeypatch.setenv("LUMRET_TEST_HANG_ON", "hang.pdf")
    paths = stoppable_collection(tmp_path / "docs")
    client = None
    if kind == "dask cluster":
        start = request.getfixturevalue("dask_cluster")
        address, _ = start("scheduler")
        start("worker", address, "--nthreads", "2")
        from distributed import Client

        client = Client(address)
        # Workers on other machines cannot see a file of this one: no stop
        # file can be made here, the workers must be told otherwise.
        monkeypatch.setattr(driver, "temporary_folder", lambda: str(tmp_path / "missing"))
    pool = {"own": lambda: None, "threads": lambda: concurrent.futures.ThreadPoolExecutor(2),
            # Spawned, so that the pool's processes see this test's environment.
            "processes": lambda: concurrent.futures.ProcessPoolExecutor(
                2, mp_context=multiprocessing.get_context("spawn")),
            "dask cluster": lambda: client.get_executor(pure=False)}[kind]()
    try:
        records = validate_files(paths, pool, jobs=2, timeout=60)
        first = next(records)  # a small file's, with hang.pdf in flight
        assert os.path.basename(first.path).startswith("small")
        wait_for(lambda: paths[0] in worker_log(log)[1])
        started = time.monotonic()
        records.close()
        assert time.monotonic() - started < 5
        time.sleep(1)  # the running tasks notice within a twentieth of a second
        starts, taken = worker_log(log)
        assert not alive(int(dict(worker_log(log, pids=True)[1])[paths[0]]))
        if pool is None:
            assert not any(alive(int(pid)) for pid in starts)
        time.sleep(1)
        assert worker_log(log) == (starts, taken)  # the abandoned files stay abandoned
        assert len(taken) < len(paths)
        if pool is not None:
            # The hanging file holds none of the pool's workers.
            assert [pool.submit(sum, [1, i]).result(timeout=5) for i in range(2)] == [1, 2]
    finally:
        if client is not None:
            client.close()
        elif pool is not None:
            pool.shutdown(cancel_futures=True)


def wait_for_gate(gate, function, *args):
    """A task of HeldBack: runs once the gate file exists."""
    while gate is not None and not os.path.exists(gate):
        time.sleep(0.02)
    return function(*args)


class HeldBack:
    """A caller's pool whose tasks but the first wait, started, until the
    gate file exists: as a busy or slow pool starts them late."""
    def __init__(self, pool, gate):
        self.pool, self.gate, self.futures = pool, str(gate), []

    def submit(self, function, *args):
        future = self.pool.submit(wait_for_gate, self.gate if self.futures else None, function, *args)
        self.futures.append(future)
        return future


@pytest.mark.parametrize("kind", ["threads", "processes"])
def test_a_task_started_long_after_the_records_are_closed_validates_nothing(tmp_path, monkeypatch, kind):
    log, gate, stops = tmp_path / "log", tmp_path / "gate", tmp_path / "tmp"
    stops.mkdir()
    monkeypatch.setenv("LUMRET_TEST_LOG", str(log))
    monkeypatch.setenv("TMPDIR", str(stops))  # where the run keeps its stop request
    paths = [str(write(tmp_path / "docs" / f"{i}.pdf", pdfbuild.document(metadata=DECLARED_1B))) for i in range(8)]
    pool = (concurrent.futures.ThreadPoolExecutor(2) if kind == "threads"
            else concurrent.futures.ProcessPoolExecutor(2, mp_context=multiprocessing.get_context("spawn")))
    held = HeldBack(pool, gate)
    try:
        records = validate_files(paths, held, jobs=2, timeout=60)
        first = next(records)
        wait_for(lambda: sum(future.running() for future in held.futures) >= 2)
        records.close()
        time.sleep(3)  # later than any grace a stopped run might allow
        gate.touch()
        assert not concurrent.futures.wait(held.futures, timeout=60).not_done
        starts, taken = worker_log(log)
        assert taken == [first.path] and len(starts) == 1
        # A late task hands back no record that could be taken as done.
        assert all(future.cancelled() or future.result() == ([], []) for future in held.futures[1:])
        # Once no task can start, the stop request is removed.
        wait_for(lambda: os.listdir(stops) == [], 10)
    finally:
        gate.touch()
        pool.shutdown(cancel_futures=True)


def test_each_file_is_recorded_as_it_ends_and_a_finished_run_is_not_redone(tmp_path):
    root = many_documents(tmp_path / "docs", 100)
    out, table, log = tmp_path / "out.jsonl", tmp_path / "out.csv", tmp_path / "log"
    args = [str(root), "--default-profile", "1b", "-j", "2", "-q", "--jsonl", str(out), "--csv", str(table)]
    process = subprocess.Popen([sys.executable, VALIDATE, *args], stderr=subprocess.DEVNULL,
                               env=child_environment(LUMRET_TEST_LOG=str(log), LUMRET_TEST_DELAY="0.1"))
    wait_for(lambda: len(worker_log(log)[1]) >= 14)
    process.kill()
    process.wait()
    taken = set(worker_log(log)[1])
    recorded = {r.path for r in read_jsonl(out)}
    # Lost are at most the files in flight: one a worker, and one whose
    # records were on their way to the outputs.
    assert recorded <= taken and len(recorded) >= len(taken) - 4
    run(*args, "--resume")
    finished = out.read_bytes(), table.read_bytes()
    assert len({r.path for r in read_jsonl(out)}) == 100
    os.unlink(log)
    again = run(*args, "--resume", env={"LUMRET_TEST_LOG": str(log)})
    assert b"100 files recorded by an earlier run, 0 by this one" in again.stderr
    assert worker_log(log) == ([], [])
    assert (out.read_bytes(), table.read_bytes()) == finished


def whole_records(path):
    """The records of the lines of an output that are whole by now (a run
    may be writing it)."""
    data = path.read_bytes() if path.exists() else b""
    return [Record.from_json(line.decode("utf-8")) for line in data.split(b"\n")[:-1]]


@pytest.mark.parametrize("jobs,stop", [(1, signal.SIGINT), (1, signal.SIGTERM), (2, signal.SIGKILL),
                                       (1, signal.SIGHUP), (2, signal.SIGQUIT), (1, signal.SIGUSR1)])
def test_a_finished_file_is_on_disk_while_the_next_one_runs_and_a_stop_keeps_it(tmp_path, jobs, stop):
    # The quick files are the larger, so they go first; hang.pdf is the
    # last and holds a worker until its time limit, long after the test.
    # Any signal that would end the command stops it as SIGTERM does: the
    # summary and page it made and never wrote go again.
    quick = [str(write(tmp_path / "docs" / f"quick{i}.pdf",
                       pdfbuild.document(metadata=DECLARED_1B) + b"%" + b"x" * 5000 + b"\n")) for i in range(3)]
    hang = str(write(tmp_path / "docs" / "hang.pdf", pdfbuild.document(metadata=DECLARED_1B)))
    out, log = tmp_path / "out.jsonl", tmp_path / "log"
    summary, page = tmp_path / "summary.json", tmp_path / "page.html"
    process = subprocess.Popen([sys.executable, VALIDATE, str(tmp_path / "docs"), "-j", str(jobs), "-q",
                                "--jsonl", str(out), "--summary", str(summary), "--html", str(page),
                                "--timeout", "120"], stderr=subprocess.PIPE,
                               env=child_environment(LUMRET_TEST_LOG=str(log), LUMRET_TEST_HANG_ON="hang.pdf"),
                               start_new_session=True)
    try:
        wait_for(lambda: hang in worker_log(log)[1])
        # Every file that ended is recorded while the last one still runs.
        wait_for(lambda: sorted(r.path for r in whole_records(out)) == quick, 20)
        assert process.poll() is None
    finally:
        if stop == signal.SIGINT:
            os.killpg(process.pid, stop)  # as Ctrl-C on a terminal
        else:
            process.send_signal(stop)
        stderr = process.communicate(timeout=60)[1]
    assert process.returncode == (-stop if stop == signal.SIGKILL else 128 + stop)
    if stop != signal.SIGKILL:
        assert stderr.endswith(b"interrupted; run again with --resume to go on\n") and b"Traceback" not in stderr
        assert not summary.exists() and not page.exists()
    assert out.read_bytes().endswith(b"\n")
    assert sorted(r.path for r in read_jsonl(out)) == quick
    assert {r.verdict for r in read_jsonl(out)} == {"fail"}  # data after the end of each


@pytest.mark.parametrize("leave", ["break", "raise"])
def test_records_as_a_context_manager_stop_the_run_when_left(tmp_path, monkeypatch, leave):
    log = tmp_path / "log"
    monkeypatch.setenv("LUMRET_TEST_LOG", str(log))
    monkeypatch.setenv("LUMRET_TEST_HANG_ON", "hang.pdf")
    paths = stoppable_collection(tmp_path / "docs")
    with pytest.raises(LookupError) if leave == "raise" else contextlib.nullcontext():
        with validate_files(paths, jobs=2, timeout=120) as records:
            for record in records:  # a small file's, with hang.pdf in flight
                assert os.path.basename(record.path).startswith("small")
                wait_for(lambda: paths[0] in worker_log(log)[1])
                if leave == "raise":
                    raise LookupError
                break
    # Leaving the block stopped the tasks in flight and killed the workers.
    starts, taken = worker_log(log)
    assert len(starts) == 2 and not any(alive(int(pid)) for pid in starts)
    time.sleep(1)
    assert worker_log(log) == (starts, taken) and len(taken) < len(paths)
    assert list(records) == []


@pytest.mark.parametrize("leave", ["break", "by_file then break", "KeyboardInterrupt on threads",
                                   "error on processes"])
def test_no_file_starts_once_the_records_are_left(tmp_path, monkeypatch, leave):
    # A pool's thread hands its worker the next file as soon as one ends,
    # while the caller reads that file's records and leaves; the worker, on
    # a loaded machine, takes it later: not once the block is left.
    log = tmp_path / "log"
    monkeypatch.setenv("LUMRET_TEST_LOG", str(log))
    monkeypatch.setenv("LUMRET_TEST_TAKE_DELAY", "0.1")
    paths = [str(write(tmp_path / "docs" / f"{i:02d}.pdf", pdfbuild.document(metadata=DECLARED_1B)))
             for i in range(40)]
    pool = {"KeyboardInterrupt on threads": lambda: concurrent.futures.ThreadPoolExecutor(2),
            "error on processes": lambda: concurrent.futures.ProcessPoolExecutor(
                2, mp_context=multiprocessing.get_context("spawn"))}.get(leave, lambda: None)()
    raised = {"KeyboardInterrupt on threads": KeyboardInterrupt, "error on processes": LookupError}.get(leave)
    try:
        with contextlib.suppress(*filter(None, [raised])):
            with validate_files(paths, pool, jobs=2, timeout=60) as records:
                for _ in records.by_file() if leave == "by_file then break" else records:
                    if len(worker_log(log)[1]) >= 4:
                        if raised:
                            raise raised
                        break
        left = worker_log(log)
        time.sleep(1)
        assert worker_log(log) == left
        assert len(left[1]) < len(paths)
    finally:
        if pool is not None:
            pool.shutdown(cancel_futures=True)


def test_a_stop_hands_back_the_files_that_ended_and_were_not_taken(tmp_path, monkeypatch):
    log = tmp_path / "log"
    monkeypatch.setenv("LUMRET_TEST_LOG", str(log))
    paths = stoppable_collection(tmp_path / "docs", 2)[1:]
    extra = str(write(tmp_path / "docs" / "dual.pdf",
                      pdfbuild.document(metadata=pdfbuild.xmp(part="2", conformance="B", ua_part="1"))))
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        held = HeldBack(pool, tmp_path / "gate")
        (tmp_path / "gate").touch()
        records = validate_files([*paths, extra], held, jobs=3, timeout=120)
        files = records.by_file()
        first = next(files)
        wait_for(lambda: len(held.futures) == 3 and all(future.done() for future in held.futures))
        kept = records.stop()
    assert sorted(group[0].path for group in [first, *kept]) == sorted([*paths, extra])
    assert all(len({r.path for r in group}) == 1 for group in kept)
    assert sorted(r.profile for group in [first, *kept] for r in group) == ["1b", "1b", "2b", "ua1"]
    assert list(files) == [] and list(records) == []


@pytest.mark.parametrize("options,profiles", [
    ({}, [None]),
    ({"default_profile": "2b"}, ["2b"]),
    ({"profiles": ("ua1", "1b"), "default_profile": "2b"}, ["ua1", "1b"]),
])
def test_records_without_a_report_carry_the_profile_asked_for(tmp_path, monkeypatch, options, profiles):
    # Written outside a worker (timeout, crashed, out of memory), and the
    # engine's own refusals (not a PDF, unreadable).
    for name, value in FAULTS.items():
        monkeypatch.setenv(name, value)
    root = hostile_collection(tmp_path / "h")
    write(root / "refused.pdf", b"%PDF-1.4\nnot a document\n")
    names = [*FAULTS.values(), "refused.pdf", "missing.pdf"]
    records = list(validate_files([str(root / name) for name in names], jobs=3, timeout=0.5,
                                  max_memory=1 << 30, **options))
    in_process = list(validate_files([str(root / name) for name in names[-2:]], isolated=False, **options))
    for name in names:
        mine = [r for r in records if os.path.basename(r.path) == name]
        assert [r.profile for r in mine] == profiles, name
        assert {r.verdict for r in mine} <= {"timeout", "crashed", "error"}
    assert comparable(in_process) == comparable(r for r in records if r.path.endswith(("refused.pdf", "missing.pdf")))


def test_the_time_limit_is_the_files_not_the_workers_start(tmp_path, monkeypatch):
    monkeypatch.setenv("LUMRET_TEST_START_DELAY", "1.5")
    path = write(tmp_path / "a.pdf", pdfbuild.document(metadata=DECLARED_1B))
    assert [r.verdict for r in validate_files([str(path)], jobs=1, timeout=1)] == ["pass"]


def test_larger_files_go_first_so_no_worker_idles_behind_them(tmp_path, monkeypatch):
    # Ten files, the largest listed last: dispatched first, it runs beside
    # the others instead of after them.
    log = tmp_path / "log"
    monkeypatch.setenv("LUMRET_TEST_LOG", str(log))
    for i in range(9):
        write(tmp_path / "d" / f"{i}.pdf", pdfbuild.document(metadata=DECLARED_1B))
    big = write(tmp_path / "d" / "z.pdf", pdfbuild.document(metadata=DECLARED_1B) + b"%" + b"x" * 50000 + b"\n")
    paths = sorted(str(p) for p in (tmp_path / "d").iterdir())
    assert paths[-1] == str(big)
    list(validate_files(paths, jobs=1))
    assert worker_log(log)[1][0] == str(big)


def test_workers_start_while_the_paths_are_read_and_the_largest_goes_first(tmp_path, monkeypatch):
    # The largest file is listed after more paths than are read at a time;
    # the workers start while the paths are read, and no file is dispatched
    # before a worker is ready (its start slowed, as on a loaded machine):
    # the largest of the paths read by then goes first.
    log = tmp_path / "log"
    monkeypatch.setenv("LUMRET_TEST_LOG", str(log))
    monkeypatch.setenv("LUMRET_TEST_START_DELAY", "2")
    small = [str(write(tmp_path / "d" / f"{i:03d}.pdf", pdfbuild.document(metadata=DECLARED_1B))) for i in range(150)]
    big = str(write(tmp_path / "d" / "z.pdf", pdfbuild.document(metadata=DECLARED_1B) + b"%" + b"x" * 50000 + b"\n"))
    taken_then = []

    def paths():
        yield from small
        wait_for(lambda: len(worker_log(log)[0]) == 1, 60)
        taken_then.extend(worker_log(log)[1])
        yield big

    assert len(list(validate_files(paths(), jobs=1))) == 151
    assert taken_then == []
    assert worker_log(log)[1][0] == big


@pytest.mark.parametrize("files,jobs", [(2, 4), (5, 2)])
def test_no_more_workers_start_than_files_or_jobs(tmp_path, monkeypatch, files, jobs):
    log = tmp_path / "log"
    monkeypatch.setenv("LUMRET_TEST_LOG", str(log))
    paths = [str(write(tmp_path / f"{i}.pdf", pdfbuild.document(metadata=DECLARED_1B))) for i in range(files)]
    assert len(list(validate_files(paths, jobs=jobs))) == files
    assert len(worker_log(log)[0]) == min(files, jobs)


# ---------------------------------------------------------------------------
# A cluster started by hand, as the README tells: a lost scheduler, a
# scheduler or workers that cannot run the tasks, workers that join late.

@pytest.fixture
def dask_cluster(tmp_path):
    """start("scheduler") gives the address of a new scheduler;
    start("worker", ADDRESS, options...) starts a worker. Each runs this
    Python, with the package importable unless ``importable=False``, in the
    folder ``cwd``, with ``extra`` in its environment; with ``hiding`` a
    folder, it sees an empty folder there (as a machine without the shared
    folder would); with ``altering`` (a file, how), it sees that file
    otherwise (see ALTERING); with ``versions``, it has other versions of some of
    Dask's packages (as on another Python); with ``overriding=False``, it
    may not read files that its user may not (root without the right to
    override, as a root squashed by NFS is)."""
    pytest.importorskip("distributed")
    processes = []

    def start(role, *args, importable=True, cwd=None, hiding=None, altering=None, versions=False, overriding=True,
              **extra):
        environment = dict(os.environ, **extra)
        environment.pop("PYTHONPATH", None)
        path = [p for p in sys.path if p] if importable else []
        if versions:
            other = tmp_path / f"versions{len(processes)}"
            write(other / "sitecustomize.py", b'import toolz\ntoolz.__version__ = "0.0.1"\n')
            path.insert(0, str(other))
        if path:
            environment["PYTHONPATH"] = os.pathsep.join(path)
        module = {"scheduler": "distributed.cli.dask_scheduler", "worker": "distributed.cli.dask_worker"}[role]
        where = tmp_path / f"scheduler{len(processes)}.json"
        options = ["--host", "127.0.0.1", "--port", "0", "--no-dashboard", "--scheduler-file", str(where)]
        if role == "worker":
            options = ["--no-dashboard", "--nworkers", "1"]
        command = [sys.executable, "-m", module, *args, *options]
        if hiding is not None:
            command = [*HIDING, str(hiding), *command]
        if altering is not None:
            path, how = altering
            kept = tmp_path / f"kept{len(processes)}"
            kept.mkdir()
            command = [*ALTERING, str(path.parent), str(kept), path.name, how, *command]
        if not overriding:
            command = [*NOT_OVERRIDING, *command]
        processes.append(subprocess.Popen(command, env=environment, cwd=cwd,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        if role == "scheduler":
            wait_for(lambda: where.exists() and where.stat().st_size > 0)
            return json.loads(where.read_text())["address"], processes[-1]
        return processes[-1]

    yield start
    for process in processes:
        process.kill()
        process.wait()


# In a mount namespace of its own, an empty file system over the folder.
HIDING = ["unshare", "--mount", "sh", "-c", 'mount -t tmpfs none "$0" && exec "$@"']


# In a mount namespace of its own, the folder "$0" as it is (its files seen
# through links into "$1", an empty folder that keeps the original in view)
# but for its file "$2", which is missing there, or a link to itself, a
# folder or a FIFO ("$3"), as a machine with a stale or different view of
# the share would see it.
ALTERING = ["unshare", "--mount", "sh", "-c",
            'mount --bind "$0" "$1" && mount -t tmpfs none "$0" && '
            'for f in "$1"/*; do [ "${f##*/}" = "$2" ] || ln -s "$f" "$0/"; done && '
            'case "$3" in loop) ln -s "$2" "$0/$2";; folder) mkdir "$0/$2";; fifo) mkfifo "$0/$2";; esac && '
            'shift 3 && exec "$@"']


# Root without the rights that let it read any file.
NOT_OVERRIDING = ["setpriv", "--bounding-set", "-dac_override,-dac_read_search"]


def can_hide_folders(tmp_path):
    folder = tmp_path / "probe"
    write(folder / "seen", b"")
    try:
        hidden = subprocess.run([*HIDING, str(folder), "ls", str(folder)], capture_output=True, timeout=60)
    except OSError:
        return False
    return hidden.returncode == 0 and hidden.stdout == b"" and (folder / "seen").exists()


def test_a_lost_scheduler_ends_the_run_with_one_message_and_the_summary(tmp_path, dask_cluster):
    out, log = tmp_path / "out.jsonl", tmp_path / "log"
    address, scheduler = dask_cluster("scheduler")
    dask_cluster("worker", address, "--nthreads", "2", LUMRET_TEST_LOG=str(log), LUMRET_TEST_DELAY="0.2")
    # More files than the tasks in flight hold.
    root = many_documents(tmp_path / "docs", 150)
    args = [str(root), "--default-profile", "1b", "-q", "--jsonl", str(out)]
    process = subprocess.Popen([sys.executable, VALIDATE, *args, "--dask", address], stderr=subprocess.PIPE,
                               env=child_environment())
    wait_for(lambda: len(worker_log(log)[1]) >= 6)
    scheduler.kill()
    stderr = process.communicate(timeout=120)[1].decode()
    assert process.returncode == 1
    assert "Traceback" not in stderr and stderr.count("lost the connection to the Dask scheduler; ") == 1
    assert " files: " in stderr  # the summary of what was recorded
    # The files in flight got no record, so that resuming validates them.
    records = read_jsonl(out)
    assert not any("task" in (r.error or "") for r in records)
    # Each file without a record is counted, in flight or not.
    assert f"lost the connection to the Dask scheduler; {150 - len(records)} files were not validated; " in stderr
    run(*args, "--resume")
    reference = tmp_path / "reference.jsonl"
    run(*args[:-1], str(reference))
    assert comparable(read_jsonl(out)) == comparable(read_jsonl(reference))


@pytest.mark.parametrize("silent", ["scheduler", "worker"])
def test_a_stop_ends_the_command_whatever_the_cluster_answers(tmp_path, dask_cluster, silent):
    # A scheduler or worker that answers nothing (stopped, as a machine
    # swapping or a network gone quiet would be) must not hold the stop.
    paths = stoppable_collection(tmp_path / "docs", 30)
    log = tmp_path / "log"
    faults = {"LUMRET_TEST_LOG": str(log), "LUMRET_TEST_HANG_ON": "hang.pdf", "LUMRET_TEST_DELAY": "0.1"}
    address, scheduler = dask_cluster("scheduler")
    worker = dask_cluster("worker", address, "--nthreads", "2", **faults)
    process = subprocess.Popen([sys.executable, VALIDATE, str(tmp_path / "docs"), "-q", "--jsonl",
                                str(tmp_path / "out.jsonl"), "--dask", address, "--timeout", "60"],
                               stderr=subprocess.PIPE, env=child_environment(**faults))
    wait_for(lambda: len(worker_log(log)[1]) >= 8)
    quiet = {"scheduler": scheduler, "worker": worker}[silent]
    quiet.send_signal(signal.SIGSTOP)
    try:
        process.send_signal(signal.SIGTERM)
        sent = time.monotonic()
        stderr = process.communicate(timeout=60)[1]
        assert time.monotonic() - sent < 10
    finally:
        quiet.send_signal(signal.SIGCONT)
    assert process.returncode == 128 + signal.SIGTERM
    assert stderr.endswith(b"interrupted; run again with --resume to go on\n") and b"Traceback" not in stderr
    assert paths[0] in worker_log(log)[1]


# What keeps a scheduler or a worker from running the tasks: the package
# missing (with other versions of some of Dask's packages too: Dask's table
# of them says nothing the command does not), or another build of it.
CANNOT_RUN = {"without the package": ({"importable": False, "versions": True},
                                      "ModuleNotFoundError: No module named 'lumret'"),
              "another build": ({"LUMRET_TEST_BUILD": "other"}, "it runs another build of lumret (other; this command "
                                                                "runs {build})")}


@pytest.mark.parametrize("which", ["scheduler", "worker"])
@pytest.mark.parametrize("fault", CANNOT_RUN)
def test_a_cluster_that_cannot_run_the_tasks_is_named_at_the_start(tmp_path, dask_cluster, which, fault):
    from distributed import Client

    options, why = CANNOT_RUN[fault]
    why = why.format(build=driver.build_id())
    address, _ = dask_cluster("scheduler", **(options if which == "scheduler" else {}))
    dask_cluster("worker", address, "--nthreads", "1", **(options if which == "worker" else {}))
    root = small_collection(tmp_path / "c")
    if which == "worker":  # the worker has registered (the command would wait a minute for one)
        with Client(address) as client:
            client.wait_for_workers(1, timeout=60)
            worker = next(iter(client.scheduler_info()["workers"]))
    out = tmp_path / "out.jsonl"
    # One that can may join soon after: the command waits for it (here a second).
    result = run(str(root), "--dask", address, "-q", "--jsonl", str(out), env={"LUMRET_TEST_DASK_WAIT": "1"})
    assert result.returncode == 1 and out.read_bytes() == b""
    # Said alike whether Dask could rebuild the exception where it arrived
    # or not; every file counted, with the way on, then the summary.
    lines = result.stderr.decode().splitlines()
    end = f" (the Dask cluster at {address}); 5 files were not validated; run again with --resume to validate them"
    if which == "scheduler":
        assert lines[0] == f"validate: the Dask scheduler cannot run the tasks: {why}{end}", lines
    else:  # named as it was found, then the wait, then the end of it
        assert lines[:3] == [
            f"validate: the Dask worker {worker} cannot run the tasks: {why}",
            f"validate: no Dask worker that can run the tasks has joined the cluster at {address} yet: waiting up "
            "to 1 s",
            f"validate: no Dask worker can run the tasks: {worker}: {why}{end}"], lines
        del lines[:2]
    assert lines[1].startswith("0 files: ") and "Traceback" not in result.stderr.decode()
    # The files are validated by a resume where they can be.
    assert run(str(root), "-q", "--jsonl", str(out), "--resume").returncode == 1  # the damaged file
    assert len({r.path for r in read_jsonl(out)}) == 5


def unreachable_scheduler():
    """The address of a server that takes each connection and closes it at
    once, as a scheduler killed while the command connects does; stopped by
    the returned function."""
    import socket

    server = socket.create_server(("127.0.0.1", 0))
    server.settimeout(0.2)
    stopped = threading.Event()

    def serve():
        while not stopped.is_set():
            try:
                connection, _ = server.accept()
            except OSError:
                continue
            connection.close()
        server.close()

    threading.Thread(target=serve, daemon=True).start()
    return f"tcp://127.0.0.1:{server.getsockname()[1]}", stopped.set


def test_a_cluster_that_closes_the_connection_leaves_every_file_to_resume(tmp_path):
    pytest.importorskip("distributed")
    address, stop = unreachable_scheduler()
    root = small_collection(tmp_path / "c")
    out = tmp_path / "out.jsonl"
    try:
        result = run(str(root), "--dask", address, "-q", "--jsonl", str(out),
                     env={"DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT": "2s"})
    finally:
        stop()
    lines = result.stderr.decode().splitlines()
    assert result.returncode == 1 and out.read_bytes() == b""
    assert lines[0].startswith(f"validate: cannot reach the Dask cluster at {address}: "), lines
    assert lines[0].endswith("; 5 files were not validated; run again with --resume to validate them"), lines
    assert lines[1].startswith("0 files: ")


def test_the_build_identifier_reads_the_module_build_id_and_survives_other_files(tmp_path):
    import shutil

    module = _lumret.__file__
    linked = driver.elf_build_id(module)
    if shutil.which("readelf"):
        notes = subprocess.run(["readelf", "-n", module], capture_output=True, text=True).stdout
        assert linked is not None and f"Build ID: {linked.hex()}" in notes
    data = open(module, "rb").read()
    for name, content in [("short", data[:100]), ("text", b"not a module"), ("empty", b""),
                          ("headers only", data[:4096])]:
        assert driver.elf_build_id(write(tmp_path / name, content)) in (None, linked)
    assert driver.build_id() == driver.build_id() and len(driver.build_id()) == 16


@pytest.mark.parametrize("error,text", [
    # As Dask hands back an exception whose module is missing where it arrives.
    (Exception('ModuleNotFoundError("No module named \'lumret\'")'), "ModuleNotFoundError: No module named 'lumret'"),
    (ModuleNotFoundError("No module named 'lumret'"), "ModuleNotFoundError: No module named 'lumret'"),
    (Exception("CommClosedError(in <TCP>: Stream is closed)"), "Exception: CommClosedError(in <TCP>: Stream is closed)"),
    (Exception("plain"), "Exception: plain"),
    (OSError(), "OSError"),
])
def test_an_error_from_the_cluster_is_worded_once(error, text):
    assert driver.error_text(error) == text


def test_workers_that_cannot_run_the_tasks_are_named_as_they_join(tmp_path, dask_cluster):
    address, _ = dask_cluster("scheduler")
    root = small_collection(tmp_path / "c")
    process = subprocess.Popen([sys.executable, VALIDATE, str(root), "--dask", address, "-q"],
                               stderr=subprocess.PIPE, env=child_environment())
    # With no worker yet, the command says that it waits (for a minute).
    assert b"no Dask worker has joined the cluster at " + address.encode() + b" yet: waiting up to 60 s" \
        in process.stderr.readline()
    dask_cluster("worker", address, "--nthreads", "1", importable=False)
    named = process.stderr.readline().decode()
    assert process.poll() is None  # still waiting for one that can
    process.send_signal(signal.SIGTERM)
    process.communicate(timeout=120)
    assert process.returncode == 128 + signal.SIGTERM
    assert named.startswith("validate: the Dask worker tcp://")
    assert named.endswith(" cannot run the tasks: ModuleNotFoundError: No module named 'lumret'\n")


@pytest.mark.parametrize("fault", CANNOT_RUN)
@pytest.mark.parametrize("joins", ["before the run", "while the command waits"])
def test_a_worker_that_cannot_run_the_tasks_leaves_them_to_one_that_can(tmp_path, dask_cluster, joins, fault):
    # The one that cannot (without the package, or of another build) joins
    # first: the command waits for one that can, as when none has joined,
    # and gives the tasks to it alone.
    from distributed import Client

    options, why = CANNOT_RUN[fault]
    log = tmp_path / "log"
    address, _ = dask_cluster("scheduler")
    dask_cluster("worker", address, "--nthreads", "2", "--name", "without", LUMRET_TEST_LOG=str(log),
                 **{name: value for name, value in options.items() if name != "versions"})
    with Client(address) as client:
        client.wait_for_workers(1, timeout=120)
        without = worker_named(client, "without")
        if joins == "before the run":
            dask_cluster("worker", address, "--nthreads", "2", "--name", "with")
            client.wait_for_workers(2, timeout=120)
    root = many_documents(tmp_path / "docs", 100)
    out, reference = tmp_path / "out.jsonl", tmp_path / "reference.jsonl"
    expected = run(str(root), "-q", "--jsonl", str(reference)).returncode
    process = subprocess.Popen([sys.executable, VALIDATE, str(root), "-q", "--jsonl", str(out), "--dask", address],
                               stderr=subprocess.PIPE, env=child_environment())
    first = process.stderr.readline().decode()
    assert first == f"validate: the Dask worker {without} cannot run the tasks: {why.format(build=driver.build_id())}\n"
    if joins == "while the command waits":
        assert process.stderr.readline().decode() == (
            f"validate: no Dask worker that can run the tasks has joined the cluster at {address} yet: waiting up "
            "to 60 s\n")
        dask_cluster("worker", address, "--nthreads", "2", "--name", "with")
    stderr = process.communicate(timeout=300)[1].decode()
    assert process.returncode == expected, stderr
    assert "Traceback" not in stderr and "not validated" not in stderr and "cannot run" not in stderr
    assert comparable(read_jsonl(out)) == comparable(read_jsonl(reference))
    with Client(address) as client:  # a task would have ended it: it cannot unpack one
        assert without in client.scheduler_info()["workers"]
    assert worker_log(log) == ([], [])  # nor did one reach it


def test_records_from_workers_that_cannot_run_the_tasks_end_after_the_wait(tmp_path, dask_cluster):
    # Through validate_files, which no check of the cluster precedes: the
    # tasks wait for a worker that can run them as the command waits, then
    # every file given is counted.
    from distributed import Client

    address, _ = dask_cluster("scheduler")
    dask_cluster("worker", address, "--nthreads", "1", "--name", "without", importable=False)
    with Client(address) as client:
        client.wait_for_workers(1, timeout=120)
        without = worker_named(client, "without")
    paths = sorted(map(str, many_documents(tmp_path / "docs", 40).rglob("*.pdf")))
    script = f"""if True:
        from distributed import Client
        from lumret import ClusterError, validate_files
        with Client({address!r}) as client:
            try:
                print(len(list(validate_files({paths!r}, client.get_executor(pure=False)))))
            except ClusterError as error:
                print(error.lost, error)
    """
    # The wait is cut to a second; without it the run would wait for ever.
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, timeout=300,
                            env=child_environment(LUMRET_TEST_DASK_WAIT="1"))
    assert result.stdout.decode() == (f"40 no Dask worker can run the tasks: {without}: ModuleNotFoundError: No module "
                                      "named 'lumret'; 40 files were not validated\n"), result.stderr.decode()[-2000:]


def test_workers_that_join_during_the_run_get_work(tmp_path, dask_cluster):
    from distributed import Client

    log = tmp_path / "log"
    address, _ = dask_cluster("scheduler")
    # The first worker alone would take two minutes: the second joins well before.
    dask_cluster("worker", address, "--nthreads", "1", LUMRET_TEST_LOG=str(log), LUMRET_TEST_DELAY="3")
    root = many_documents(tmp_path / "docs", 40)
    process = subprocess.Popen([sys.executable, VALIDATE, str(root), "--dask", address, "-q", "--jsonl", os.devnull],
                               env=child_environment(), stderr=subprocess.DEVNULL)
    wait_for(lambda: worker_log(log)[1])
    dask_cluster("worker", address, "--nthreads", "3", LUMRET_TEST_LOG=str(log), LUMRET_TEST_DELAY="0.2")
    with Client(address) as client:
        client.wait_for_workers(2, timeout=100)
    assert process.poll() is None  # files are still waiting
    assert process.wait(timeout=120) == 1  # torn documents
    # Each thread of the cluster validated (a thread supervises a worker of its own).
    assert len(worker_log(log)[0]) == 4


def test_workers_in_another_folder_open_the_paths_given_relative_to_the_command(tmp_path, dask_cluster):
    address, _ = dask_cluster("scheduler")
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    dask_cluster("worker", address, "--nthreads", "2", cwd=elsewhere)
    small_collection(tmp_path / "c")
    reference = run("c", "--jsonl", "reference.jsonl", cwd=tmp_path)
    result = run("c", "--dask", address, "-q", "--jsonl", "out.jsonl", cwd=tmp_path)
    assert result.returncode == reference.returncode == 1, result.stderr  # the damaged file
    records = read_jsonl(tmp_path / "out.jsonl")
    assert comparable(records) == comparable(read_jsonl(tmp_path / "reference.jsonl"))
    assert all(r.path.startswith("c/") for r in records)  # as the user gave them


def blind_worker_lines(stderr, worker):
    return [line for line in stderr.splitlines() if f"the Dask worker {worker} cannot open the files in " in line]


def worker_named(client, name):
    return next(address for address, info in client.scheduler_info()["workers"].items() if info["name"] == name)


def test_files_that_a_worker_cannot_open_go_to_a_worker_that_can(tmp_path, dask_cluster):
    from distributed import Client

    if not can_hide_folders(tmp_path):
        pytest.skip("needs unshare and mount (root)")
    root = many_documents(tmp_path / "docs", 40)
    address, _ = dask_cluster("scheduler")
    good = dask_cluster("worker", address, "--nthreads", "1", "--name", "good", LUMRET_TEST_DELAY="0.3")
    dask_cluster("worker", address, "--nthreads", "2", "--name", "blind", hiding=root)
    with Client(address) as client:
        client.wait_for_workers(2, timeout=120)
    out = tmp_path / "out.jsonl"
    args = [str(root), "-q", "--jsonl", str(out)]
    result = run(*args, "--dask", address)
    assert result.returncode == 1, result.stderr  # the torn documents
    assert b"cannot open" not in result.stderr and b"Traceback" not in result.stderr
    reference = tmp_path / "reference.jsonl"
    run(*args[:-1], str(reference))
    assert comparable(read_jsonl(out)) == comparable(read_jsonl(reference))
    assert good.poll() is None


def one_folder_of_documents(folder, count):
    """``count`` documents of each verdict in one folder, and the largest,
    odd.pdf, which goes first."""
    many_documents(folder / "part", count)
    for path in (folder / "part").rglob("*.pdf"):
        path.rename(folder / path.name)
    odd = write(folder / "odd.pdf", pdfbuild.document(metadata=DECLARED_1B) + b"%" + b"x" * 20000 + b"\n")
    return odd


@pytest.mark.parametrize("make,problem", [
    # What a worker meets at a path the command reads as a regular file.
    (lambda path: None, ("No such file or directory (os error 2)", False)),
    (lambda path: path.parent.rmdir(), ("No such file or directory", True)),
    (lambda path: os.symlink(path.name, path), ("Too many levels of symbolic links (os error 40)", False)),
    (lambda path: path.mkdir(), ("Is a directory (os error 21)", False)),
    (lambda path: os.mkfifo(path), ("not a regular file", False)),
    # The file's own: a document, or one that is none.
    (lambda path: write(path, pdfbuild.document(metadata=DECLARED_1B)), None),
    (lambda path: write(path, b"%PDF-1.4\ntorn"), None),
], ids=["missing", "folder missing", "loop", "folder", "fifo", "document", "torn"])
def test_what_a_worker_cannot_take_is_its_view_and_its_folder_only_when_that_cannot_be_opened(tmp_path, make,
                                                                                              problem):
    path = tmp_path / "folder" / "odd.pdf"
    path.parent.mkdir()
    make(path)
    found = driver.validate_while([str(path)], driver.Settings(("1b",), isolated=False), None, float("inf"))
    if problem is None:
        assert found[1] and not found[2]
    else:
        assert not found[1] and [(index, why) for index, why, _records in found[2]] == [(0, problem)]


def test_a_worker_that_lacks_one_file_is_not_blind_to_its_folder(tmp_path, dask_cluster):
    # The only worker opens the folder and every file of it but one (as a
    # stale negative lookup has it): that file alone is left, counted and
    # named, and validated by a resume where it can be read.
    from distributed import Client

    if not can_hide_folders(tmp_path):
        pytest.skip("needs unshare and mount (root)")
    folder = tmp_path / "data"
    odd = one_folder_of_documents(folder, 100)
    address, _ = dask_cluster("scheduler")
    dask_cluster("worker", address, "--nthreads", "2", "--name", "lacking", altering=(odd, "missing"))
    with Client(address) as client:
        client.wait_for_workers(1, timeout=120)
    out, reference = tmp_path / "out.jsonl", tmp_path / "reference.jsonl"
    args = [str(folder), "-q", "--jsonl", str(out)]
    expected = run(str(folder), "-q", "--jsonl", str(reference)).returncode
    # No other worker will join: the wait for one is cut to a second.
    for resuming in ([], ["--resume"]):
        result = run(*args, "--dask", address, *resuming, env={"LUMRET_TEST_DASK_WAIT": "1"})
        stderr = result.stderr.decode()
        assert result.returncode == 1 and "Traceback" not in stderr and "cannot open" not in stderr, stderr
        assert stderr.startswith("validate: no Dask worker that can read 1 of the files has joined yet: waiting up "
                                 "to 1 s for one\n")
        assert (f"validate: no Dask worker can read {odd}, which this command reads: No such file or directory (os "
                "error 2)\n"
                "validate: 1 files were not validated: no Dask worker can read them; run again with --resume to "
                "validate them\n") in stderr
        assert comparable(read_jsonl(out)) == comparable(r for r in read_jsonl(reference) if r.path != str(odd))
    result = run(*args, "--resume", "-j", "2")
    assert result.returncode == expected, result.stderr
    assert comparable(read_jsonl(out)) == comparable(read_jsonl(reference))


@pytest.mark.parametrize("how", ["missing", "loop", "folder", "fifo", "blind"])
def test_a_file_that_one_worker_cannot_take_goes_to_a_worker_that_joins(tmp_path, dask_cluster, how):
    # The first worker has taken the odd file, which it sees otherwise than
    # the command (missing, a link to itself, a folder, a FIFO) or not at
    # all (blind: an empty file system over the archive), before the second
    # joins: the file waits for it, and every file gets the record it gets
    # here.
    if not can_hide_folders(tmp_path):
        pytest.skip("needs unshare and mount (root)")
    folder = tmp_path / "archive" / "data"
    odd = one_folder_of_documents(folder, 40)
    log = tmp_path / "log"
    address, _ = dask_cluster("scheduler")
    view = {"hiding": folder.parent} if how == "blind" else {"altering": (odd, how)}
    dask_cluster("worker", address, "--nthreads", "2", "--name", "odd", LUMRET_TEST_LOG=str(log), **view)
    out, reference = tmp_path / "out.jsonl", tmp_path / "reference.jsonl"
    expected = run(str(folder), "-q", "--jsonl", str(reference)).returncode
    # The wait for a worker that can take the file is long: it ends as the
    # second joins.
    process = subprocess.Popen([sys.executable, VALIDATE, str(folder), "-q", "--jsonl", str(out), "--dask", address],
                               stderr=subprocess.PIPE, env=child_environment(LUMRET_TEST_DASK_WAIT="600"))
    wait_for(lambda: str(odd) in worker_log(log)[1])
    dask_cluster("worker", address, "--nthreads", "1", "--name", "good")
    stderr = process.communicate(timeout=600)[1].decode()
    assert process.returncode == expected, stderr
    assert "Traceback" not in stderr and "not validated" not in stderr
    assert comparable(read_jsonl(out)) == comparable(read_jsonl(reference))


def large_files_in_one_folder(root, large=32, small=24, below=""):
    """``large`` documents, the largest (so they go first), in root/large
    (or in a folder ``below`` it), and ``small`` others in two folders
    beside it; the folder of the large ones."""
    padding = b"%" + b"x" * 60000 + b"\n"
    folder = root / "large" / below
    for i in range(large):
        write(folder / f"large{i:02d}.pdf", pdfbuild.document(metadata=DECLARED_1B) + padding)
    for i in range(small):
        write(root / f"small{i % 2}" / f"small{i:02d}.pdf", pdfbuild.document(metadata=DECLARED_1B))
    return folder


@pytest.mark.parametrize("below", ["share", ""], ids=["below the bare mount point", "at the bare mount point"])
def test_a_worker_that_cannot_see_one_folder_validates_the_others(tmp_path, dask_cluster, below):
    # The only worker sees the bare mount point of the share that holds the
    # largest files, which its first tasks take: it is not judged blind for
    # that, every other file gets its record, and only the hidden ones are
    # counted and left to resume, which on the same cluster finishes what
    # can be finished. Their folder is judged unseen when it cannot be
    # opened (below the mount point); the files each on their own when it
    # opens, empty (at the mount point).
    from distributed import Client

    if not can_hide_folders(tmp_path):
        pytest.skip("needs unshare and mount (root)")
    root = tmp_path / "docs"
    folder = large_files_in_one_folder(root, below=below)
    address, _ = dask_cluster("scheduler")
    dask_cluster("worker", address, "--nthreads", "2", "--name", "partly", hiding=root / "large")
    with Client(address) as client:
        client.wait_for_workers(1, timeout=120)
        worker = worker_named(client, "partly")
    out = tmp_path / "out.jsonl"
    args = [str(root), "-q", "--jsonl", str(out), "--dask", address]
    reference = tmp_path / "reference.jsonl"
    run(str(root / "small0"), str(root / "small1"), "-q", "--jsonl", str(reference))
    for resuming in ([], ["--resume"]):
        # No other worker will join: the wait for one is cut to a second.
        result = run(*args, *resuming, env={"LUMRET_TEST_DASK_WAIT": "1"})
        stderr = result.stderr.decode()
        assert result.returncode == 1 and "Traceback" not in stderr
        if below:
            assert "32 files were not validated: their Dask workers cannot open them" in stderr
            assert blind_worker_lines(stderr, worker) == [
                f"validate: the Dask worker {worker} cannot open the files in {folder} (No such file or "
                "directory), which this command reads"]
        else:
            assert "32 files were not validated: no Dask worker can read them" in stderr
            assert "cannot open" not in stderr
            named = [line for line in stderr.splitlines()
                     if line.startswith(f"validate: no Dask worker can read {folder}")]
            assert len(named) == driver.BLIND_NOTES and all(
                line.endswith(".pdf, which this command reads: No such file or directory (os error 2)")
                for line in named)
            assert f"validate: and {32 - driver.BLIND_NOTES} more files that no Dask worker can read\n" in stderr
        assert comparable(read_jsonl(out)) == comparable(read_jsonl(reference))


def test_a_cluster_that_cannot_see_the_files_tries_few_of_them(tmp_path, dask_cluster):
    from distributed import Client

    if not can_hide_folders(tmp_path):
        pytest.skip("needs unshare and mount (root)")
    log = tmp_path / "log"
    root = many_documents(tmp_path / "docs", 40)
    address, _ = dask_cluster("scheduler")
    dask_cluster("worker", address, "--nthreads", "1", "--name", "blind", hiding=root, LUMRET_TEST_LOG=str(log))
    with Client(address) as client:
        client.wait_for_workers(1, timeout=120)
        blind_address = worker_named(client, "blind")
    # More paths than are read ahead: the count takes in those queued and
    # those not read yet.
    names = sorted(under_many_names(map(str, root.rglob("*.pdf")), 150))
    listing = write(tmp_path / "list", b"".join(os.fsencode(path) + b"\0" for path in names))
    out = tmp_path / "out.jsonl"
    # No other worker will join: the wait for one is cut to a second.
    result = run("--from", str(listing), "-0", "-q", "--jsonl", str(out), "--dask", address,
                 env={"LUMRET_TEST_DASK_WAIT": "1"})
    stderr = result.stderr.decode()
    assert result.returncode == 1 and "Traceback" not in stderr
    assert out.read_bytes() == b""
    assert "6000 files were not validated: their Dask workers cannot open them" in stderr
    assert len(blind_worker_lines(stderr, blind_address)) == 3
    # Once the worker failed a folder, it was given no more of its files.
    assert len(worker_log(log)[1]) < 100


def under_many_names(paths, count):
    """The paths, and count - 1 hard links beside each: as many files to a
    run (a file given again is validated once), for the bytes of one."""
    named = []
    for path in paths:
        named.append(path)
        for number in range(1, count):
            named.append(f"{path.removesuffix('.pdf')} {number}.pdf")
            os.link(path, named[-1])
    return named


@pytest.mark.parametrize("blind", [["big"], ["big", "small"]], ids=["one worker", "two workers"])
def test_a_worker_is_judged_blind_only_to_the_folders_it_could_not_open(tmp_path, dask_cluster, blind):
    # The paths of a hidden folder come first, more than are read ahead:
    # the files the workers can open still get their records, each once.
    from distributed import Client

    if not can_hide_folders(tmp_path):
        pytest.skip("needs unshare and mount (root)")
    data = tmp_path / "data"
    # Each folder below the mount point that a worker sees bare.
    big = [str(write(data / "big" / "in" / f"{i}.pdf", pdfbuild.document(metadata=DECLARED_1B))) for i in range(30)]
    small = [str(write(data / "small" / "in" / f"{i}.pdf", pdfbuild.document(metadata=DECLARED_1B)))
             for i in range(100)]
    address, _ = dask_cluster("scheduler")
    for index, folder in enumerate(blind):
        dask_cluster("worker", address, "--nthreads", "2", "--name", f"blind-{folder}", hiding=data / folder)
    with Client(address) as client:
        client.wait_for_workers(len(blind), timeout=120)
        first = worker_named(client, "blind-big")
    hidden = under_many_names(big, 300)  # past the paths read ahead
    listing = write(tmp_path / "list", b"".join(os.fsencode(path) + b"\0" for path in [*hidden, *small]))
    out = tmp_path / "out.jsonl"
    args = ["--from", str(listing), "-0", "-q", "--jsonl", str(out), "--dask", address]
    for resuming in ([], ["--resume"]):
        result = run(*args, *resuming, env={"LUMRET_TEST_DASK_WAIT": "1"})
        stderr = result.stderr.decode()
        assert "Traceback" not in stderr
        records = read_jsonl(out)
        if len(blind) == 1:
            assert result.returncode == 1
            assert "9000 files were not validated: their Dask workers cannot open them" in stderr
            assert blind_worker_lines(stderr, first) == [
                f"validate: the Dask worker {first} cannot open the files in {data / 'big' / 'in'} (No such file or "
                "directory), which this command reads"]
            assert sorted(r.path for r in records) == sorted(small)
        else:  # each folder's files went to the worker that sees it
            assert result.returncode == 0, stderr
            assert "cannot open" not in stderr
            assert sorted(r.path for r in records) == sorted([*hidden, *small])


def many_hidden_folders(root, count):
    """``count`` folders of one document each."""
    document = pdfbuild.document(metadata=DECLARED_1B)
    for i in range(count):
        write(root / f"f{i:04d}" / "one.pdf", document)
    return root


@pytest.mark.parametrize("workers", [1, 2])
def test_many_hidden_folders_are_judged_together_not_a_failed_file_each(tmp_path, dask_cluster, workers):
    # A file in each folder and every folder hidden from every worker: a
    # worker that failed one is asked about the folders waiting in a task
    # of their own, instead of failing a file of each.
    from distributed import Client

    if not can_hide_folders(tmp_path):
        pytest.skip("needs unshare and mount (root)")
    root = many_hidden_folders(tmp_path / "docs", 2000)
    log = tmp_path / "log"
    address, _ = dask_cluster("scheduler")
    for index in range(workers):
        dask_cluster("worker", address, "--nthreads", "2", "--name", f"blind{index}", hiding=root,
                     LUMRET_TEST_LOG=str(log))
    with Client(address) as client:
        client.wait_for_workers(workers, timeout=120)
    out = tmp_path / "out.jsonl"
    result = run(str(root), "-q", "--jsonl", str(out), "--dask", address, env={"LUMRET_TEST_DASK_WAIT": "1"})
    stderr = result.stderr.decode()
    assert result.returncode == 1 and "Traceback" not in stderr
    assert out.read_bytes() == b""
    # The folders are named by their parent, with every worker, and counted
    # once (after the wait for another worker is said).
    with Client(address) as client:
        named = listed_workers(sorted(client.scheduler_info()["workers"]))
    assert [line for line in stderr.splitlines() if "waiting up to" not in line][:2] == [
        f"validate: {named} cannot open the files in 2000 folders under {root} (No such file or directory), which "
        "this command reads",
        "validate: 2000 files were not validated: their Dask workers cannot open them; run again with --resume to "
        "validate them"]
    assert len(worker_log(log)[1]) < 500 * workers


def listed_workers(workers):
    return f"the Dask worker {workers[0]}" if len(workers) == 1 else f"the Dask workers {' and '.join(workers)}"


@pytest.mark.parametrize("folders,notes", [
    # Few folders: each named.
    (["/a/x/1", "/a/x/2"], ["W cannot open the files in /a/x/1 (gone)", "W cannot open the files in /a/x/2 (gone)"]),
    # Many: by their common parents, the deepest that keep the lines few.
    (["/a/x/1", "/a/x/2", "/a/y"], ["W cannot open the files in /a/x/1 (gone)", "W cannot open the files in /a/x/2 "
                                    "(gone)", "W cannot open the files in /a/y (gone)"]),
    ([f"/a/x/{i}" for i in range(30)] + [f"/b/y/z/{i}" for i in range(25)] + ["/c/one"],
     ["W cannot open the files in 30 folders under /a/x (gone)", "W cannot open the files in 25 folders under /b/y/z "
      "(gone)", "W cannot open the files in /c/one (gone)"]),
    (["/a/x/1"] + [f"/a/x/1/{i}" for i in range(30)],
     ["W cannot open the files in 31 folders under /a/x/1 (gone)"]),
    (["/a/x/1/2/3", "/a/y"] + [f"/b/{i}/c" for i in range(25)],
     ["W cannot open the files in /a/x/1/2/3 (gone)", "W cannot open the files in /a/y (gone)",
      "W cannot open the files in 25 folders under /b (gone)"]),
    ([f"/{i:02d}" for i in range(25)], ["W cannot open the files in 25 folders under / (gone)"]),
])
def test_folders_that_workers_cannot_open_are_named_by_their_common_parents(folders, notes):
    blind = {("W", folder): "gone" for folder in folders}
    said = [note.replace("the Dask worker ", "").replace(", which this command reads", "")
            for note in driver.blind_notes(blind)]
    assert said == notes
    # Two workers: each folder counted once, both named.
    both = driver.blind_notes({**blind, **{("V", folder): "gone" for folder in folders}})
    assert len(both) == len(notes) and all(note.startswith(("the Dask workers V and W ", "and ")) for note in both)


def can_keep_root_from_reading(tmp_path):
    secret = write(tmp_path / "probe" / "secret", b"x")
    secret.chmod(0)
    try:
        kept = subprocess.run([*NOT_OVERRIDING, "cat", str(secret)], capture_output=True, timeout=60)
    except OSError:
        return False
    return kept.returncode != 0 and os.access(secret, os.R_OK)


@pytest.mark.parametrize("beside", [False, True], ids=["the only worker", "beside one that may"])
def test_a_file_that_a_worker_may_not_read_costs_no_other_file(tmp_path, dask_cluster, beside):
    # The worker sees the folder and may read every file of it but one,
    # the largest (so that it goes first): the others get their records in
    # the first run, and that one the record of a worker that may not read
    # it, unless one that may is there.
    from distributed import Client

    if not can_keep_root_from_reading(tmp_path):
        pytest.skip("needs root and setpriv")
    folder = tmp_path / "perm"
    for i in range(100):
        write(folder / f"doc{i:03d}.pdf", pdfbuild.document(metadata=DECLARED_1B))
    secret = write(folder / "secret.pdf", pdfbuild.document(metadata=DECLARED_1B) + b"%" + b"x" * 20000 + b"\n")
    secret.chmod(0)
    address, _ = dask_cluster("scheduler")
    dask_cluster("worker", address, "--nthreads", "2", "--name", "kept-out", overriding=False)
    if beside:
        dask_cluster("worker", address, "--nthreads", "1", "--name", "overriding")
    with Client(address) as client:
        client.wait_for_workers(1 + beside, timeout=120)
    out, reference = tmp_path / "out.jsonl", tmp_path / "reference.jsonl"
    expected = run(str(folder), "-q", "--jsonl", str(reference)).returncode
    # Without the worker that may, none joins: the wait for one is cut to a second.
    result = run(str(folder), "-q", "--jsonl", str(out), "--dask", address, env={"LUMRET_TEST_DASK_WAIT": "1"})
    stderr = result.stderr.decode()
    assert "Traceback" not in stderr and "cannot open" not in stderr
    records = read_jsonl(out)
    if beside:
        assert result.returncode == expected, stderr
        assert "not validated" not in stderr
        assert comparable(records) == comparable(read_jsonl(reference))
    else:  # a read error is no result: the file is left to a resume that can read it
        assert result.returncode == 1
        assert (f"validate: no Dask worker can read {secret}, which this command reads: Permission denied (os "
                "error 13)\nvalidate: 1 files were not validated: no Dask worker can read them; run again with "
                "--resume to validate them\n") in stderr
        assert comparable(records) == comparable(r for r in read_jsonl(reference) if r.path != str(secret))
        resumed = run(str(folder), "-q", "--jsonl", str(out), "--resume", "-j", "2")
        assert resumed.returncode == expected, resumed.stderr
        assert comparable(read_jsonl(out)) == comparable(read_jsonl(reference))


@pytest.mark.parametrize("where", ["workers", "dask cluster"])
def test_a_file_that_this_machine_cannot_read_gets_its_error_record(tmp_path, where):
    # The command may not read one file (root without the right to read
    # any file, another user a file of mode 000), nor may its workers: no
    # worker is to blame, so the file gets its error record and every other
    # file its own. The record is no result: once the file can be read, a
    # resume validates it again and its record replaces the error.
    if where == "dask cluster":
        pytest.importorskip("distributed")
    kept_from_reading = []
    if os.geteuid() == 0:
        if not can_keep_root_from_reading(tmp_path):
            pytest.skip("root without setpriv reads every file")
        kept_from_reading = NOT_OVERRIDING
    folder = small_collection(tmp_path / "docs")
    secret = folder / "sub" / "FAILS.PDF"
    out, reference = tmp_path / "out.jsonl", tmp_path / "reference.jsonl"
    expected = run(str(folder), "-q", "--jsonl", str(reference)).returncode
    secret.chmod(0)
    args = [str(folder), "-q", "--jsonl", str(out), "-j", "2", *(["--dask", "local"] if where == "dask cluster" else [])]
    kept_out = subprocess.run([*kept_from_reading, sys.executable, VALIDATE, *args], capture_output=True,
                              env=child_environment(), timeout=300)
    stderr = kept_out.stderr.decode()
    assert kept_out.returncode == 1, stderr
    assert "Traceback" not in stderr and "not validated" not in stderr and "cannot read" not in stderr
    records = read_jsonl(out)
    assert [(r.verdict, r.error, r.size) for r in records if r.path == str(secret)] == [
        ("error", "could not read input: Permission denied (os error 13)", secret.stat().st_size)]
    assert comparable(r for r in records if r.path != str(secret)) == comparable(
        r for r in read_jsonl(reference) if r.path != str(secret))
    secret.chmod(0o644)
    resumed = run(*args, "--resume")
    assert resumed.returncode == expected, resumed.stderr
    assert b"4 files recorded by an earlier run, 1 by this one" in resumed.stderr, resumed.stderr
    assert comparable(read_jsonl(out)) == comparable(read_jsonl(reference))


@pytest.mark.parametrize("where", ["workers", "dask cluster"])
def test_a_recorded_read_error_is_validated_again_by_resume(tmp_path, request, where):
    # An older run recorded that the file could not be read, with the
    # file's size and time as they still are: no result, so the resume
    # validates it again and its record replaces that one, in both outputs.
    folder = tmp_path / "docs"
    small_collection(folder)
    out, csv_out, reference = tmp_path / "out.jsonl", tmp_path / "out.csv", tmp_path / "reference.jsonl"
    args = [str(folder), "-q", "--jsonl", str(out), "--csv", str(csv_out)]
    expected = run(*args).returncode
    run(str(folder), "-q", "--jsonl", str(reference))
    unread = str(folder / "pass.pdf")
    records = read_jsonl(out)
    at = next(index for index, r in enumerate(records) if r.path == unread)
    error = "could not read input: Permission denied (os error 13)"
    records[at] = Record(unread, records[at].size, records[at].profile, "error", error=error, mtime=records[at].mtime)
    out.write_text("".join(r.to_json() + "\n" for r in records))
    csv_out.write_bytes(CSV_HEADER + "".join(csv_line(r.csv_row()) for r in records).encode("utf-8"))
    cluster = []
    if where == "dask cluster":
        start = request.getfixturevalue("dask_cluster")
        address, _ = start("scheduler")
        start("worker", address, "--nthreads", "2")
        cluster = ["--dask", address]
    result = run(*args, "--resume", *cluster)
    assert result.returncode == expected, result.stderr
    assert comparable(read_jsonl(out)) == comparable(read_jsonl(reference))
    with open(csv_out, newline="", encoding="utf-8") as stream:
        rows = list(csv.DictReader(stream))
    assert sorted((row["path"], row["verdict"], row["error"]) for row in rows) == sorted(
        (r.path, r.verdict, r.error or "") for r in read_jsonl(reference))


# What the user asks that cannot work is refused before any work; what the
# machine refuses ends with one message and the summary of what was kept.

def existing_outputs(tmp_path):
    """Files that must survive a refused run unchanged."""
    out = write(tmp_path / "out" / "records.jsonl", b'{"kept": true}\n')
    os.link(out, tmp_path / "out" / "hard.jsonl")
    os.symlink(out, tmp_path / "out" / "soft.csv")
    listing = write(tmp_path / "list.txt", b"nothing.pdf\n")
    return {out: out.read_bytes(), listing: listing.read_bytes()}


@pytest.mark.parametrize("args,message", [
    (["--jsonl", "out/records.jsonl", "--csv", "out/records.jsonl"], "--jsonl and --csv name the same file"),
    (["--jsonl", "out/records.jsonl", "--csv", "out/hard.jsonl"], "--jsonl and --csv name the same file"),
    (["--csv", "out/soft.csv", "--summary", "out/records.jsonl"], "--csv and --summary name the same file"),
    (["--jsonl", "out/new.jsonl", "--summary", "out/../out/new.jsonl"], "--jsonl and --summary name the same file"),
    (["--jsonl", "-", "--csv", "-"], "--jsonl and --csv name the same file (standard output)"),
    (["--from", "list.txt", "--jsonl", "list.txt"], "--from list.txt and --jsonl list.txt name the same file"),
    (["--from", "list.txt", "--summary", "list.txt"], "--from list.txt and --summary list.txt name the same file"),
    (["--jsonl", "out/x.jsonl", "--csv", "out/x.jsonl.settings.json"],
     "--csv and the settings of --jsonl name the same file"),
], ids=["same name", "hard link", "symbolic link", "resolved path", "standard output", "list", "summary on list",
        "settings file"])
def test_two_outputs_naming_one_file_are_refused_before_any_work(tmp_path, args, message):
    kept = existing_outputs(tmp_path)
    doc = write(tmp_path / "a.pdf", pdfbuild.document(metadata=DECLARED_1B))
    result = run(str(doc), *args, "-q", cwd=tmp_path)
    assert result.returncode == 1
    assert result.stdout == b""
    assert message.encode() in result.stderr and b"Traceback" not in result.stderr
    assert {path: path.read_bytes() for path in kept} == kept
    assert not (tmp_path / "out" / "new.jsonl").exists() and not (tmp_path / "out" / "x.jsonl").exists()


# A user's file named as an output: each kind of file the run reads, each
# output, each spelling. (arguments, the file read, how the message says it:
# None where the list streams, read once by the run, and the output is
# refused as a file there that this command did not make) of each kind.
READ_FILES = {
    "a path given": (["doc.pdf"], "doc.pdf", "doc.pdf (given to validate)"),
    "a file of a folder given": (["arch"], "arch/sub/doc.pdf", "arch/sub/doc.pdf (found in arch)"),
    "a path of the --from list": (["--from", "list.txt"], "arch/sub/doc.pdf", "arch/sub/doc.pdf (listed in list.txt)"),
    "the --from list": (["--from", "list.txt"], "list.txt", "--from list.txt"),
    "a path of the list on standard input": (["-"], "arch/sub/doc.pdf", None),
    "a path of --from -": (["--from", "-"], "arch/sub/doc.pdf", None),
    "a path of a FIFO list": (["--from", "list.fifo"], "arch/sub/doc.pdf", None),
    "the --from-records file": (["--from-records", "r.jsonl"], "r.jsonl", "--from-records r.jsonl"),
    "the settings beside the --from-records file": (["--from-records", "r.jsonl"], "r.jsonl.settings.json",
                                                    "the settings of --from-records r.jsonl (r.jsonl.settings.json)"),
}
SPELLINGS = {
    "as given": lambda read, suffix: read,
    "with ..": lambda read, suffix: f"arch/../{read}",
    "a symbolic link": lambda read, suffix: linked(os.symlink, os.path.abspath(read), "soft" + suffix),
    "a hard link": lambda read, suffix: linked(os.link, read, "hard" + suffix),
}
OVERWRITES = [(kind, option, spelling) for kind in READ_FILES for spelling in SPELLINGS
              for option in ("--jsonl", "--csv", "--summary", "--html", "the settings of --jsonl")
              if (option == "--html") >= ("--from-records" in kind)
              and not (option.startswith("the settings") and spelling in ("as given", "with .."))]


def linked(link, target, name):
    link(target, name)
    return name


@pytest.mark.parametrize("kind,option,spelling", OVERWRITES, ids=[" ".join(case) for case in OVERWRITES])
def test_an_output_that_is_a_file_the_run_reads_is_refused_before_anything_is_written(
        tmp_path, monkeypatch, capsys, kind, option, spelling):
    monkeypatch.chdir(tmp_path)
    arguments, read, said = READ_FILES[kind]
    user_files = {"doc.pdf": pdfbuild.document(metadata=DECLARED_1B), "arch/sub/doc.pdf": pdfbuild.document(),
                  "list.txt": b"arch/sub/doc.pdf\n", "r.jsonl": Record("doc.pdf", 1, "1b", "pass").to_json().encode(),
                  "r.jsonl.settings.json": json.dumps({"profiles": [], "runs": []}, indent=1).encode()}
    for name, data in user_files.items():
        write(tmp_path / name, data)
    monkeypatch.setattr(sys, "stdin", io.TextIOWrapper(io.BytesIO(b"arch/sub/doc.pdf\n")))
    written = fifo_written_once(tmp_path / "list.fifo", b"arch/sub/doc.pdf\n") if "FIFO" in kind else None
    # An output of the settings of --jsonl X writes X.settings.json.
    suffix = ".settings.json" if option.startswith("the settings") else ""
    named = SPELLINGS[spelling](read, suffix)
    output = ["--jsonl", named.removesuffix(suffix)] if suffix else [option, named]
    before = sorted(str(path) for path in tmp_path.rglob("*"))
    records = ["--jsonl", "out.jsonl"] if option == "--html" and "--from-records" not in kind else []
    assert cli.main([*arguments, *output, *records, "-q"], prog="validate") == 1
    shown = f"{option} ({named})" if suffix else f"{option} {named}"
    assert capsys.readouterr().err.splitlines()[-1] == (
        f"validate: error: {said} and {shown} name the same file" if said else
        f"validate: {shown} exists and is not an output of this command: remove it or name another")
    if written:
        written()
    assert {name: (tmp_path / name).read_bytes() for name in user_files} == user_files
    assert sorted(str(path) for path in tmp_path.rglob("*")) == before


def fifo_written_once(path, data):
    """Makes a FIFO whose writer waits for a reader, writes the data and
    goes; what is returned lets that writer go when no run read it."""
    os.mkfifo(path)
    writer = threading.Thread(target=path.write_bytes, args=(data,), daemon=True)
    writer.start()

    def let_go():
        descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        try:
            writer.join(60)
        finally:
            os.close(descriptor)

    return let_go


def test_outputs_written_into_a_folder_the_run_walks_are_never_validated(tmp_path):
    # Made by the first run, an earlier run's outputs for the next two, and
    # resumed by the last: the folder's files are the user's two only.
    root = tmp_path / "arch"
    write(root / "a.pdf", pdfbuild.document(metadata=DECLARED_1B))
    write(root / "sub" / "b.pdf", pdfbuild.document(metadata=DECLARED_1B))
    outputs = ["--jsonl", "arch/r.pdf", "--csv", "arch/sub/r.PDF", "--summary", "arch/s.pdf", "--html", "arch/p.pdf"]
    for extra in ([], [], ["--resume"]):
        result = run("arch", *outputs, *extra, "-q", cwd=tmp_path)
        assert result.returncode == 0, result.stderr
        assert sorted(r.path for r in read_jsonl(root / "r.pdf")) == ["arch/a.pdf", "arch/sub/b.pdf"]
        assert json.loads((root / "s.pdf").read_text())["files"] == 2
        assert 'id="figure-files">2<' in (root / "p.pdf").read_text()
    assert b"2 files recorded by an earlier run, 0 by this one" in result.stderr


@pytest.mark.parametrize("source", [["--from", "../list.txt"], ["-"], ["--from", "-"]],
                         ids=["--from", "standard input", "--from -"])
@pytest.mark.parametrize("again", [[], ["--resume"]], ids=["new outputs", "resumed"])
def test_a_list_that_names_the_runs_own_outputs_passes_them_over(tmp_path, source, again):
    # A list made after a run (find . -type f) names its outputs, their
    # settings and a link to one: they are the run's, not PDFs to validate.
    root = tmp_path / "arch"
    write(root / "a.pdf", pdfbuild.document(metadata=DECLARED_1B))
    write(root / "sub" / "b.pdf", pdfbuild.document(metadata=DECLARED_1B))
    outputs = ["--jsonl", "r.jsonl", "--csv", "sub/r.csv", "--summary", "s.json", "--html", "p.html"]
    assert run(".", *outputs, "-q", cwd=root).returncode == 0
    os.symlink("r.jsonl", root / "link.jsonl")
    listed = sorted(os.path.relpath(os.path.join(folder, name), root)
                    for folder, _folders, names in os.walk(root) for name in names)
    assert len(listed) == 9
    write(tmp_path / "list.txt", "".join(f"{path}\n" for path in listed).encode())
    result = run(*source, *outputs, *again, "-q", cwd=root, stdin=(tmp_path / "list.txt").read_bytes())
    assert result.returncode == 0, result.stderr
    assert sorted(r.path for r in read_jsonl(root / "r.jsonl")) == (["./a.pdf", "./sub/b.pdf"] if again
                                                                    else ["a.pdf", "sub/b.pdf"])
    assert json.loads((root / "s.json").read_text())["files"] == 2
    assert 'id="figure-files">2<' in (root / "p.html").read_text()
    if again:
        assert b"2 files recorded by an earlier run, 0 by this one" in result.stderr, result.stderr


@pytest.mark.parametrize("option", ["--summary", "--jsonl", "--csv"])
def test_an_output_in_a_missing_folder_is_refused_before_any_work(tmp_path, option):
    doc = write(tmp_path / "a.pdf", pdfbuild.document(metadata=DECLARED_1B))
    others = [o for o in ("--jsonl", "--csv") if o != option]
    args = [arg for other in others for arg in (other, str(tmp_path / f"out{other[2:]}"))]
    result = run(str(doc), str(doc), *args, option, str(tmp_path / "missing" / "x"), "-q")
    assert result.returncode == 1
    assert result.stderr.decode() == f"validate: cannot write {tmp_path / 'missing' / 'x'}: No such file or directory\n"
    assert not any((tmp_path / f"out{other[2:]}").exists() for other in others)


USAGE_LINE = "usage: validate [-h]"


@pytest.mark.parametrize("args,message", [
    (["--limit", "max_decoded_stream_size=inf"],
     "validate: error: argument --limit: invalid value for max_decoded_stream_size: 'inf' (bytes; K, M, G allowed)"),
    (["--max-memory", "inf"], "validate: error: argument --max-memory: invalid size: 'inf' (too large)"),
    (["--max-memory", "nan"], "validate: error: argument --max-memory: invalid size: 'nan'"),
    (["--max-memory", "1e30"], "validate: error: argument --max-memory: invalid size: '1e30' (too large)"),
    (["--max-memory", "20M", "--jsonl", "out.jsonl"],
     f"validate: --max-memory {20 << 20} bytes is too small for a worker to start (it needs more to load the "
     "validator; 0 sets no limit)"),
    (["--jsonl", "out.jsonl", "--summary", "-", "--html", "-"],
     "validate: error: --summary and --html name the same file (standard output)"),
    (["--summary", "-"], "validate: error: --summary and the records name the same file (standard output)"),
    (["--jsonl", "/dev/stdout", "--resume"], "validate: error: --resume needs --jsonl or --csv naming a regular file"),
    (["--csv", "/proc/self/fd/1", "--html", "page.html"],
     "validate: error: --html needs --jsonl or --csv naming a regular file: the page is drawn from it"),
    (["--from-records", "empty.jsonl", "--html", "page.html"],
     "validate: empty.jsonl holds no records: no page written"),
    (["--from-records", "header.csv", "--html", "page.html"], "validate: header.csv holds no records: no page written"),
    (["--from-records", "a.pdf", "--html", "page.html"], "validate: a.pdf holds no records: no page written"),
    (["--from-records", "fifo", "--html", "page.html"], "validate: cannot read fifo: not a regular file"),
    (["--from-records", "-", "--html", "page.html"],
     "validate: error: --from-records reads a file of records, not standard input: name the file"),
    (["--max-memory", "1e-9"], "validate: error: argument --max-memory: invalid size: '1e-9' (less than a byte; "
                               "0 for none)"),
    (["--max-memory", "-0"], "validate: error: argument --max-memory: invalid size: '-0'"),
    (["--max-mem", "-1G"], "validate: error: argument --max-memory: invalid size: '-1G'"),
    (["--timeout", "-0.5"], "validate: error: argument --timeout: invalid number of seconds: '-0.5'"),
    (["-j", "-2"], "validate: error: argument -j/--jobs: invalid count: '-2' (at least 1)"),
    (["--timeout", "1e-400"],
     "validate: error: argument --timeout: invalid number of seconds: '1e-400' (too small; 0 or inf for none)"),
    (["--max-memory", "1e-400G"],
     "validate: error: argument --max-memory: invalid size: '1e-400G' (less than a byte; 0 for none)"),
    (["--limit", "max_input_size=1e-400K"],
     "validate: error: argument --limit: invalid value for max_input_size: '1e-400K' (bytes; K, M, G allowed)"),
    (["--jsonl", "dangling.jsonl"],
     "validate: cannot write dangling.jsonl: a dangling symbolic link (to gone/x.jsonl), in a folder that does "
     "not exist"),
    (["--jsonl", "out.jsonl", "--summary", "dangling.json"],
     "validate: cannot write dangling.json: a dangling symbolic link (to gone/x.json), in a folder that does "
     "not exist"),
    (["--jsonl", "self.jsonl"], "validate: cannot write self.jsonl: a symbolic link in a loop of links (to self.jsonl)"),
    (["--jsonl", "looped.jsonl"], "validate: cannot write looped.jsonl.settings.json: a symbolic link in a loop of "
                                  "links (to loop.json)"),
    (["--html", "page.html", "--from-records", "header.csv", "--summary", "s.json"],
     "validate: error: argument --summary: not allowed with argument --from-records (it draws the page of records "
     "made earlier and writes nothing else)"),
    (["--jsonl", "out.jsonl", "--from-records", "header.csv", "--html", "page.html"],
     "validate: error: argument --jsonl: not allowed with argument --from-records (it draws the page of records "
     "made earlier and writes nothing else)"),
    (["--from-records", "header.csv", "--html", "page.html", "--csv", "out.csv", "--resume"],
     "validate: error: argument --csv: not allowed with argument --from-records (it draws the page of records "
     "made earlier and writes nothing else)"),
    (["--from-records", "header.csv", "--html", "page.html", "--resume"],
     "validate: error: argument --resume: not allowed with argument --from-records (it draws the page of records "
     "made earlier and writes nothing else)"),
], ids=["infinite limit", "infinite memory", "memory not a number", "memory past 64 bits", "memory too small",
        "two on standard output", "summary beside the records", "resume of a stream", "page of a stream",
        "empty records", "csv header only", "not records", "fifo records", "records from standard input",
        "memory under a byte", "memory of minus zero", "negative memory, abbreviated", "negative time limit",
        "negative jobs", "time limit that underflows", "memory that underflows", "limit that underflows",
        "output a dangling link", "summary a dangling link", "output a loop of links", "settings a loop of links",
        "summary of records", "json lines of records", "csv of records", "resume of records"])
def test_usage_errors_are_one_line_and_write_nothing(tmp_path, args, message):
    for name in ("a.pdf", "b.pdf"):
        write(tmp_path / name, pdfbuild.document(metadata=DECLARED_1B))
    write(tmp_path / "empty.jsonl", b"")
    write(tmp_path / "header.csv", b",".join(field.encode() for field in CSV_FIELDS) + b"\n")
    os.mkfifo(tmp_path / "fifo")
    os.symlink("gone/x.jsonl", tmp_path / "dangling.jsonl")
    os.symlink("gone/x.json", tmp_path / "dangling.json")
    os.symlink("self.jsonl", tmp_path / "self.jsonl")
    os.symlink("loop.json", tmp_path / "looped.jsonl.settings.json")
    os.symlink("looped.jsonl.settings.json", tmp_path / "loop.json")
    before = sorted(os.listdir(tmp_path))
    paths = [] if "--from-records" in args else ["a.pdf", "b.pdf"]
    result = run(*paths, *args, "-q", cwd=tmp_path, timeout=300)
    lines = result.stderr.decode().splitlines()
    assert (result.returncode, result.stdout) == (1, b"")
    assert lines[-1] == message
    assert lines[:-1] == [] or lines[0].startswith(USAGE_LINE), result.stderr
    assert sorted(os.listdir(tmp_path)) == before


@pytest.mark.parametrize("target", ["gone/x.json", "x.json"], ids=["in a missing folder", "to be made"])
def test_a_dangling_link_as_the_settings_file_is_said_as_such_or_written_through(tmp_path, target):
    doc = write(tmp_path / "a.pdf", pdfbuild.document(metadata=DECLARED_1B))
    os.symlink(target, tmp_path / "out.jsonl.settings.json")
    result = run(str(doc), str(doc), "--jsonl", "out.jsonl", "-q", cwd=tmp_path)
    if target == "x.json":  # written through the link, as an output is
        assert result.returncode == 0, result.stderr
        assert json.loads((tmp_path / "x.json").read_text())["runs"]
        return
    assert (result.returncode, result.stderr.decode()) == (
        1, "validate: cannot write out.jsonl.settings.json: a dangling symbolic link (to gone/x.json), in a "
           "folder that does not exist\n")
    assert sorted(os.listdir(tmp_path)) == ["a.pdf", "out.jsonl.settings.json"]


@pytest.mark.parametrize("given", ["empty fifo", "empty list", "folder without a pdf"])
def test_a_run_given_no_file_says_so(tmp_path, given):
    (tmp_path / "empty").mkdir()
    write(tmp_path / "empty" / "notes.txt", b"no pdf")
    write(tmp_path / "list", b"")
    os.mkfifo(tmp_path / "fifo")
    args = {"empty fifo": ["--from", "fifo"], "empty list": ["--from", "list"], "folder without a pdf": ["empty"]}
    writer = subprocess.Popen(["sh", "-c", 'exec : > fifo'], cwd=tmp_path) if given == "empty fifo" else None
    result = run(*args[given], "--jsonl", "out.jsonl", "--summary", "s.json", cwd=tmp_path, timeout=300)
    if writer:
        writer.wait(timeout=60)
    assert (result.returncode, result.stderr) == (0, b"validate: no files to validate: the paths given name no PDF\n")
    assert json.loads((tmp_path / "s.json").read_text())["files"] == 0


def test_a_stop_before_the_outputs_are_made_does_not_say_to_resume(tmp_path):
    # Stopped while a worker tries whether it starts under --max-memory,
    # before the run takes its outputs: it made nothing.
    write(tmp_path / "a.pdf", pdfbuild.document(metadata=DECLARED_1B))
    process = subprocess.Popen([sys.executable, VALIDATE, "a.pdf", "a.pdf", "--max-memory", "2G", "--jsonl",
                                "out.jsonl", "-q"], cwd=tmp_path, stderr=subprocess.PIPE,
                               env=child_environment(LUMRET_TEST_START_DELAY="600"))
    try:
        wait_for(lambda: any(open(f"/proc/{process.pid}/task/{task}/children").read().split()
                             for task in os.listdir(f"/proc/{process.pid}/task")))
        process.send_signal(signal.SIGTERM)
        stderr = process.communicate(timeout=120)[1]
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    assert (process.returncode, stderr) == (128 + signal.SIGTERM, b"validate: interrupted\n")
    assert sorted(os.listdir(tmp_path)) == ["a.pdf"]


def run_to_file(args, stdout, cwd):
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    with open(stdout, "ab") as stream:
        return subprocess.run([sys.executable, VALIDATE, *args], stdout=stream, stderr=subprocess.PIPE,
                              env=environment, cwd=cwd, timeout=300)


@pytest.mark.parametrize("option,name", [("--jsonl", "stdout"), ("--csv", "/proc/self/fd/1"), ("--jsonl", "/dev/fd/1")])
def test_an_output_through_a_descriptor_is_written_as_a_stream(tmp_path, option, name):
    # Standard output is a file the shell opened for appending: the records
    # follow what it holds, and no settings file lands beside the name.
    for file in ("a.pdf", "b.pdf"):
        write(tmp_path / file, pdfbuild.document(metadata=DECLARED_1B))
    if name == "stdout":
        os.symlink("/dev/stdout", tmp_path / name)  # a link to /dev/stdout, itself a link
    shown = write(tmp_path / "shown.txt", b"before\n")
    before = sorted(os.listdir(tmp_path))
    result = run_to_file(["a.pdf", "b.pdf", option, name, "-q"], shown, tmp_path)
    assert (result.returncode, result.stderr.decode().splitlines()[0]) == (0, "2 files: 2 pass, 0 fail, 0 error, "
                                                                             "0 timeout, 0 crashed")
    lines = shown.read_bytes().decode().splitlines()
    assert lines[0] == "before"
    if option == "--csv":
        assert lines[1] == ",".join(CSV_FIELDS)
        paths = [row.split(",")[0] for row in lines[2:]]
    else:
        paths = [json.loads(line)["path"] for line in lines[1:]]
    assert sorted(paths) == ["a.pdf", "b.pdf"]
    assert sorted(os.listdir(tmp_path)) == before


def test_dash_is_standard_output_and_paths_go_anywhere_among_the_options(tmp_path):
    for name in ("a.pdf", "b.pdf"):
        write(tmp_path / name, pdfbuild.document(metadata=DECLARED_1B))
    result = run("a.pdf", "--profile", "1b", "b.pdf", "--jsonl", "r.jsonl", "-q", "--summary", "-", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert sorted((r.path, r.profile) for r in read_jsonl(tmp_path / "r.jsonl")) == [("a.pdf", "1b"), ("b.pdf", "1b")]
    summary = json.loads(result.stdout)
    assert (summary["files"], summary["pass"], summary["profiles"]) == (2, 2, ["1b"])
    page = run("--html", "-", "--from-records", "r.jsonl", cwd=tmp_path)
    assert (page.returncode, page.stderr) == (0, b"")
    assert page.stdout.startswith(b"<!DOCTYPE html>") and b'id="figure-files">2<' in page.stdout
    assert sorted(os.listdir(tmp_path)) == ["a.pdf", "b.pdf", "r.jsonl", "r.jsonl.settings.json"]


def test_a_file_refused_for_its_size_counts_no_bytes_in_the_rate(tmp_path):
    # A sparse file of a terabyte is refused before a byte of it is read:
    # the run's megabytes are the other file's alone.
    write(tmp_path / "a.pdf", pdfbuild.document(metadata=DECLARED_1B))
    with open(tmp_path / "huge.pdf", "wb") as stream:
        stream.truncate(1 << 40)
    result = run("a.pdf", "huge.pdf", "--summary", "s.json", "-q", cwd=tmp_path)
    assert result.returncode == 1, result.stderr
    huge = next(record for record in map(Record.from_json, result.stdout.decode().splitlines())
                if record.path == "huge.pdf")
    assert huge.error == "input is 1099511627776 bytes, exceeding the 268435456-byte limit"
    summary = json.loads((tmp_path / "s.json").read_text())
    assert summary["run_megabytes"] == round(os.path.getsize(tmp_path / "a.pdf") / 1e6, 3)


def test_a_worker_out_of_memory_says_how_long_it_ran(tmp_path, monkeypatch):
    monkeypatch.setenv("LUMRET_TEST_HOG_ON", "hog.pdf")
    monkeypatch.setenv("LUMRET_TEST_DELAY", "0.5")  # the file's work before its memory ran out
    path = write(tmp_path / "hog.pdf", pdfbuild.document(metadata=DECLARED_1B))
    [record] = validate_files([str(path)], jobs=1, max_memory=1 << 30)
    assert record.error == f"out of memory (the worker's limit is {1 << 30} bytes)"
    assert record.seconds >= 0.5


def reference_run(tmp_path, root, *args):
    reference = tmp_path / "reference.jsonl"
    result = run(str(root), "--jsonl", str(reference), "--csv", str(tmp_path / "reference.csv"), "-q", *args)
    return result, read_jsonl(reference), (tmp_path / "reference.csv").read_bytes()


def csv_records(data):
    rows = list(csv.reader(io.StringIO(data.decode("utf-8"), newline="")))
    assert rows[0] == list(CSV_FIELDS)
    return comparable(Record.from_csv_row(row) for row in rows[1:])


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="needs /dev/full")
def test_a_full_device_ends_with_one_message_and_the_summary(tmp_path):
    root = many_documents(tmp_path / "docs", 6)
    result = run(str(root), "--jsonl", "/dev/full", "--default-profile", "1b", "-q")
    assert result.returncode == 1
    lines = result.stderr.decode().splitlines()
    assert lines[0] == ("validate: cannot write /dev/full: No space left on device; what was recorded is kept: "
                        "run again with --resume to go on")
    assert lines[1].startswith("0 files: 0 pass, 0 fail, 0 error")
    assert "Traceback" not in result.stderr.decode()


def test_a_file_size_limit_ends_with_the_summary_and_resume_completes_the_run(tmp_path):
    import resource

    root = many_documents(tmp_path / "docs", 40)
    _, reference, reference_csv = reference_run(tmp_path, root, "--default-profile", "1b")
    out, table = tmp_path / "out.jsonl", tmp_path / "out.csv"
    args = [str(root), "--jsonl", str(out), "--csv", str(table), "--default-profile", "1b", "-q", "-j", "2"]
    limit = len(table.parent.joinpath("reference.csv").read_bytes()) // 2

    def small_files():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    result = run(*args, preexec_fn=small_files)
    assert result.returncode == 1
    lines = result.stderr.decode().splitlines()
    assert lines[0].startswith(f"validate: cannot write {out}: File too large; what was recorded is kept")
    recorded = int(lines[1].split()[0])
    assert 0 < recorded < 40
    assert "Traceback" not in result.stderr.decode()
    final = run(*args, "--resume")
    assert comparable(read_jsonl(out)) == comparable(reference)
    assert csv_records(table.read_bytes()) == csv_records(reference_csv)
    assert b"40 files:" in final.stderr


def cut_jsonl(path, files):
    """The first lines of a JSON lines output, one record a file."""
    lines = path.read_bytes().splitlines(keepends=True)
    return b"".join(lines[:files])


@pytest.mark.parametrize("case", ["new csv", "empty csv", "csv of a torn header", "csv behind", "half done"])
def test_resume_fills_a_missing_or_short_csv_from_the_json_lines(tmp_path, case):
    root = many_documents(tmp_path / "docs", 12)
    _, reference, reference_csv = reference_run(tmp_path, root, "--default-profile", "1b")
    out, table = tmp_path / "out.jsonl", tmp_path / "out.csv"
    out.write_bytes((tmp_path / "reference.jsonl").read_bytes())
    if case == "empty csv":
        table.write_bytes(b"")
    elif case == "csv of a torn header":
        table.write_bytes(b"path,path_b")
    elif case == "csv behind":
        table.write_bytes(b"".join(reference_csv.splitlines(keepends=True)[:5]))
    elif case == "half done":
        out.write_bytes(cut_jsonl(out, 6) + b'{"path":"torn')
        table.write_bytes(b"".join(reference_csv.splitlines(keepends=True)[:4]))
    result = run(str(root), "--jsonl", str(out), "--csv", str(table), "--default-profile", "1b", "-q", "--resume")
    assert result.returncode == 1, result.stderr  # the torn documents
    assert comparable(read_jsonl(out)) == comparable(reference)
    assert csv_records(table.read_bytes()) == csv_records(reference_csv)
    # Nothing the JSON lines hold whole was done again.
    kept = 5 if case == "half done" else 12
    assert f"12 files: 3 pass, 6 fail, 3 error, 0 timeout, 0 crashed\n{kept} files recorded by an earlier run, " \
           f"{12 - kept} by this one\n".encode() in result.stderr


@pytest.mark.parametrize("case,message", [
    ("csv of another header", "out.csv starts with another header than this command's CSV: not touched"),
    ("json lines of another tool", "out.jsonl holds no records of this command: not touched"),
    ("emptied settings", "validate: cannot resume {out}: its settings file {out}.settings.json is unreadable (empty); "
                         "remove it and resume with the settings the outputs were made with, or write new outputs\n"),
    ("settings cut short", "validate: cannot resume {out}: its settings file {out}.settings.json is unreadable "
                           "(not JSON); remove it"),
    ("settings of another shape", "validate: cannot resume {out}: its settings file {out}.settings.json is "
                                  "unreadable (not the settings this command writes); remove it"),
], ids=["csv of another header", "json lines of another tool", "emptied settings",
        "settings cut short", "settings of another shape"])
def test_resume_refuses_outputs_it_cannot_complete_and_touches_nothing(tmp_path, case, message):
    root = many_documents(tmp_path / "docs", 12)
    _, reference, reference_csv = reference_run(tmp_path, root, "--default-profile", "1b")
    out, table = tmp_path / "out.jsonl", tmp_path / "out.csv"
    out.write_bytes((tmp_path / "reference.jsonl").read_bytes())
    table.write_bytes(reference_csv)
    if case == "csv of another header":
        table.write_bytes(b"name,size\na.pdf,3\n")
    elif case == "json lines of another tool":
        out.write_bytes(b'{"name": "a.pdf"}\n')
    else:
        settings = (tmp_path / "reference.jsonl.settings.json").read_bytes()
        (tmp_path / "out.jsonl.settings.json").write_bytes({
            "emptied settings": b"", "settings cut short": settings[:len(settings) // 2],
            "settings of another shape": b'{"profiles": [{"code": "1b"}]}'}[case])
    files = [out, table, tmp_path / "out.jsonl.settings.json", tmp_path / "out.csv.settings.json"]
    before = {path: path.read_bytes() for path in files if path.exists()}
    result = run(str(root), "--jsonl", str(out), "--csv", str(table), "--default-profile", "1b", "-q", "--resume")
    assert result.returncode == 1
    assert message.format(out=out).encode() in result.stderr, result.stderr
    assert result.stderr.count(b"\n") == 1
    assert {path: path.read_bytes() for path in files if path.exists()} == before


@pytest.mark.parametrize("first,then,differs", [
    (["--profile", "1b"], ["--profile", "2b"], "--profile 1b, not --profile 2b"),
    (["--profile", "1b"], [], "--profile 1b, not the declared profiles"),
    (["--default-profile", "1b"], ["--default-profile", "2b"], "--default-profile 1b, not --default-profile 2b"),
    (["--default-profile", "1b"], [], "--default-profile 1b, which this run does not give"),
    ([], ["--default-profile", "1b"], "no --default-profile, not --default-profile 1b"),
    ([], ["--limit", "max_object_count=5000"], "the default limits, not --limit max_object_count=5000"),
    (["--profile", "1b", "--profile", "ua1"], ["--profile", "ua1", "--profile", "1b", "--limit",
                                               "max_object_count=1000000"], None),
])
def test_resume_refuses_outputs_made_with_other_settings(tmp_path, first, then, differs):
    root = many_documents(tmp_path / "docs", 6)
    out = tmp_path / "out.jsonl"
    run(str(root), "--jsonl", str(out), "-q", *first)
    settings = json.loads((tmp_path / "out.jsonl.settings.json").read_text())
    assert set(settings) == {"profiles", "default_profile", "limits", "runs"}
    assert settings["runs"] == [{"first": 0, "cwd": os.getcwd(), "output": os.path.relpath(out, os.getcwd())}]
    before = out.read_bytes()
    result = run(str(root), "--jsonl", str(out), "-q", "--resume", *then)
    if differs is None:
        # Each file's records are whole: none is done again.
        assert b"6 files (12 records):" in result.stderr
        assert b"6 files recorded by an earlier run, 0 by this one" in result.stderr
        assert out.read_bytes() == before
        return
    assert result.returncode == 1
    assert result.stderr.decode() == (f"validate: cannot resume: {out} holds records made with {differs} (see {out}"
                                      ".settings.json); resume with the same settings, or write new outputs\n")
    assert out.read_bytes() == before


@pytest.mark.parametrize("parts", [["part0"], ["part0", "part2"]], ids=["fewer taken", "fewer left"])
def test_resume_over_other_inputs_counts_only_this_runs_files(tmp_path, parts):
    # The earlier records of the files given are counted from those files
    # when they are the fewer, else as every earlier record less the others'.
    first = many_documents(tmp_path / "first", 9)
    second = many_documents(tmp_path / "second", 6)
    out, summary = tmp_path / "out.jsonl", tmp_path / "summary.json"
    run(str(first), "--jsonl", str(out), "--profile", "1b", "-q")
    given = [str(first / part) for part in parts]
    run(str(second), *given, "--jsonl", str(out), "--profile", "1b", "-q", "--resume", "--summary", str(summary))
    records = read_jsonl(out)
    assert sorted(r.path for r in records) == sorted(pdfs_under(str(first), str(second)))
    counted = json.loads(summary.read_text())
    # The second folder's files, and those of the first folder's parts given
    # recorded before.
    resumed = 3 * len(parts)
    assert (counted["files"], counted["run_files"], counted["resumed_files"]) == (6 + resumed, 6, resumed)
    this_run = [r for r in records if r.path.startswith((str(second), *given))]
    assert {verdict: counted[verdict] for verdict in VERDICTS} == {
        verdict: sum(r.verdict == verdict for r in this_run) for verdict in VERDICTS}
    assert counted["records"] == len(this_run) == 6 + resumed
    assert counted["top_rules"] == [{"rule": rule, "records": count} for rule, count in sorted(
        collections.Counter(rule for r in this_run for rule in r.rules()).items(), key=lambda item: (-item[1], item[0]))]


def test_a_file_given_again_however_spelled_is_validated_and_counted_once(tmp_path):
    root = small_collection(tmp_path / "c")
    write(tmp_path / "list.txt", b"c/dual.pdf\nc/sub/../pass.pdf\n")
    # pass.pdf as itself, from ., absolute, in its folder and listed;
    # dual.pdf as itself, with .., in its folder and listed.
    args = ["c/pass.pdf", "c/dual.pdf", "./c/pass.pdf", str(root / "pass.pdf"), "c", "c/sub/../dual.pdf",
            "--from", "list.txt", "--jsonl", "out.jsonl", "--csv", "out.csv", "--summary", "s.json", "-q"]
    result = run(*args, "--html", "p.html", cwd=tmp_path)
    assert result.returncode == 1, result.stderr  # the damaged document
    records = read_jsonl(tmp_path / "out.jsonl")
    assert sorted((r.path, r.profile) for r in records) == [
        ("c/dual.pdf", "2b"), ("c/dual.pdf", "ua1"), ("c/pass.pdf", "1b"), ("c/sub/FAILS.PDF", "1b"),
        ("c/sub/damaged.pdf", None), ("c/sub/deeper/undeclared.pdf", None)]
    assert len(csv_records((tmp_path / "out.csv").read_bytes())) == 6
    summary = json.loads((tmp_path / "s.json").read_text())
    assert (summary["files"], summary["records"]) == (5, 6)
    page = (tmp_path / "p.html").read_text()
    assert 'id="figure-files">5<' in page and 'id="figure-records">6<' in page
    # Resumed with the same paths, each recorded file is taken once and
    # none is written again.
    before = (tmp_path / "out.jsonl").read_bytes(), (tmp_path / "out.csv").read_bytes()
    again = run(*args, "--resume", cwd=tmp_path)
    assert b"5 files recorded by an earlier run, 0 by this one" in again.stderr, again.stderr
    assert ((tmp_path / "out.jsonl").read_bytes(), (tmp_path / "out.csv").read_bytes()) == before


def test_missing_paths_listed_three_times_are_a_record_each_in_every_output(tmp_path):
    spellings = [f"gone/m{number:04d}.pdf" for number in range(1000)]
    spellings += [f"./{path}" for path in spellings] + [str(tmp_path / path) for path in spellings]
    write(tmp_path / "list.txt", "".join(path + "\n" for path in spellings).encode())
    args = ["--from", "list.txt", "--jsonl", "out.jsonl", "--summary", "s.json", "-q"]
    # A read error is no result: the resume validates each file again, and
    # its new record replaces the old one.
    for resuming in ([], ["--resume"]):
        result = run(*args, *resuming, "--html", "p.html", cwd=tmp_path)
        assert result.returncode == 1
        assert result.stderr.decode().splitlines()[0] == "1000 files: 0 pass, 0 fail, 1000 error, 0 timeout, 0 crashed"
        records = read_jsonl(tmp_path / "out.jsonl")
        assert sorted(r.path for r in records) == spellings[:1000]
        assert {r.error for r in records} == {"could not read input: No such file or directory (os error 2)"}
        summary = json.loads((tmp_path / "s.json").read_text())
        assert (summary["files"], summary["run_files"], summary["resumed_files"]) == (1000, 1000, 0)
        assert 'id="figure-files">1000<' in (tmp_path / "p.html").read_text()


def special_files(root):
    """A FIFO, a socket and a device named like PDFs, and a link to a
    regular PDF."""
    import socket

    root.mkdir()
    document = write(root / "real.pdf", pdfbuild.document(metadata=DECLARED_1B))
    os.mkfifo(root / "fifo.pdf")
    server = socket.socket(socket.AF_UNIX)
    server.bind(str(root / "socket.pdf"))
    os.symlink("/dev/zero", root / "device.pdf")
    os.symlink(document, root / "link.pdf")
    return root, server


def test_fifos_devices_and_sockets_are_refused_at_once(tmp_path):
    root, server = special_files(tmp_path / "special")
    with server:
        started = time.monotonic()
        result = run(str(root), "--jsonl", "-", "-q", "--timeout", "30", timeout=60)
        records = [Record.from_json(line) for line in result.stdout.decode().splitlines()]
        assert {os.path.basename(r.path): (r.verdict, r.error) for r in records} == {
            "fifo.pdf": ("error", "not a regular file"), "socket.pdf": ("error", "not a regular file"),
            "device.pdf": ("error", "not a regular file"), "real.pdf": ("pass", None), "link.pdf": ("pass", None)}
        # In the caller's own threads too (the FIFO is left out: before it was
        # refused, it blocked for ever).
        threaded = list(validate_files([str(root / name) for name in ("socket.pdf", "device.pdf", "link.pdf")],
                                       isolated=False, profiles=["1b"]))
        assert sorted((os.path.basename(r.path), r.error or "") for r in threaded) == [
            ("device.pdf", "not a regular file"), ("link.pdf", ""), ("socket.pdf", "not a regular file")]
        assert time.monotonic() - started < 30


def test_a_memory_limit_too_small_for_a_worker_is_said_once(tmp_path):
    root = many_documents(tmp_path / "docs", 4)
    out = tmp_path / "out.jsonl"
    result = run(str(root), "--max-memory", "20M", "--jsonl", str(out), "-q")
    assert result.returncode == 1
    lines = result.stderr.decode().splitlines()
    assert len(lines) == 1 and lines[0].startswith(
        f"validate: --max-memory {20 << 20} bytes is too small for a worker to start ("), result.stderr
    assert not out.exists()


def test_a_broken_pipe_on_standard_output_ends_quietly(tmp_path):
    root = many_documents(tmp_path / "docs", 30)
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p), LUMRET_TEST_DELAY="0.05")
    process = subprocess.Popen([sys.executable, VALIDATE, str(root), "--default-profile", "1b", "-j", "2"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=environment)
    assert process.stdout.readline().startswith(b'{"path":')
    process.stdout.close()
    _, errors = process.communicate(timeout=120)
    assert (process.returncode, errors) == (1, b"")


def test_the_progress_bar_is_cleared_before_a_record_on_the_same_terminal(tmp_path):
    import pty

    root = many_documents(tmp_path / "docs", 6)
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p), LUMRET_TEST_DELAY="0.3")
    leader, follower = pty.openpty()
    process = subprocess.Popen([sys.executable, VALIDATE, str(root / "part0"), str(root / "part1"), "-j", "1",
                                "--default-profile", "1b"], stdout=follower, stderr=follower, env=environment)
    os.close(follower)
    shown = b""
    while True:
        try:
            data = os.read(leader, 1 << 16)
        except OSError:  # the terminal closed
            break
        if not data:
            break
        shown += data
    process.wait()
    os.close(leader)
    lines = shown.replace(b"\r\n", b"\n").split(b"\n")
    records = [line for line in lines if b'{"path":' in line]
    assert len(records) == 4
    assert b" files " in shown  # the bar was drawn
    for line in records:
        assert line.rsplit(b"\r", 1)[-1].startswith(b'{"path":'), line


# ---------------------------------------------------------------------------
# Limits from the command line reach every worker.

def test_limit_names_are_the_engines():
    from lumret.records import LIMIT_DEFAULTS

    defaults = _lumret.SafetyLimits()
    assert {name: getattr(defaults, name) for name in LIMIT_DEFAULTS} == LIMIT_DEFAULTS
    assert repr(defaults) == "SafetyLimits(" + ", ".join(f"{n}={v}" for n, v in LIMIT_DEFAULTS.items()) + ")"


@pytest.mark.parametrize("how", ["workers", "threads", "dask"])
def test_limits_reach_every_worker_and_the_summary(tmp_path, how):
    root = small_collection(tmp_path / "c")
    paths = sorted(pdfs_under(str(root)))
    size = os.path.getsize(root / "pass.pdf")
    expected = f"input is {size} bytes, exceeding the 100-byte limit"
    if how == "threads":
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            records = list(validate_files(paths, pool, isolated=False, limits={"max_input_size": 100}))
    else:
        if how == "dask":
            pytest.importorskip("distributed")
        summary = tmp_path / "summary.json"
        result = run(*paths, "--jsonl", "-", "-q", "--limit", "max_input_size=100", "--summary", str(summary),
                     *(["--dask", "local", "-j", "2"] if how == "dask" else []))
        records = [Record.from_json(line) for line in result.stdout.decode().splitlines()]
        assert json.loads(summary.read_text())["limits"] == {"max_input_size": 100}
        assert b"limits: max_input_size=100" in result.stderr
    assert {r.path: r.error for r in records if r.path.endswith("pass.pdf")} == {str(root / "pass.pdf"): expected}
    assert {r.verdict for r in records} == {"error"}
