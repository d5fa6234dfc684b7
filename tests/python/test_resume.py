"""Resume and the ownership of outputs: a recorded file is known however its
path is spelled, an output belongs to one run at a time, and outputs whose
settings are gone are judged by their records."""
import csv
import html
import io
import json
import math
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys

import pytest

import pdfbuild
from lumret import resume
from lumret.records import CSV_FIELDS, CSV_HEADER, Record, csv_line, files_text, group_bytes
from test_collections import (DECLARED_1B, VALIDATE, child_environment, comparable, csv_records, many_documents,
                              read_jsonl, reference_run, run, stoppable_collection, wait_for, write)


# ---------------------------------------------------------------------------
# A recorded file is known by what its path names.

def spelled_tree(tmp_path):
    """work/docs with six documents, a link to that folder beside work, and
    a folder elsewhere to run from."""
    work = tmp_path / "work"
    many_documents(work / "docs", 6)
    os.symlink(work / "docs", tmp_path / "link")
    (tmp_path / "elsewhere").mkdir()
    return work


# (folder run from, folder argument, output argument)
SPELLINGS = {
    "same": ("work", "docs", "out.jsonl"),
    "dot and trailing slash": ("work", "./docs/", "./out.jsonl"),
    "doubled slashes and dot-dot": ("work", "docs//part0/../", "out.jsonl"),
    "absolute from elsewhere": ("elsewhere", "{tmp}/work/docs", "{tmp}/work/out.jsonl"),
    "relative from elsewhere": ("elsewhere", "../work/docs", "../work/out.jsonl"),
    "symbolic link to the folder": ("elsewhere", "../link", "../work/out.jsonl"),
    "inside the folder": ("work/docs", ".", "../out.jsonl"),
}


def spelled(tmp_path, spelling):
    cwd, folder, output = (part.format(tmp=tmp_path) for part in SPELLINGS[spelling])
    return tmp_path / cwd, folder, output


@pytest.mark.parametrize("spelling", list(SPELLINGS))
def test_resume_knows_a_recorded_file_however_its_folder_is_spelled(tmp_path, spelling):
    work = spelled_tree(tmp_path)
    out = work / "out.jsonl"
    first = run("docs", "--jsonl", "out.jsonl", "--default-profile", "1b", "-q", cwd=work)
    before = out.read_bytes()
    cwd, folder, output = spelled(tmp_path, spelling)
    again = run(folder, "--jsonl", output, "--default-profile", "1b", "-q", "--resume", cwd=cwd)
    assert again.returncode == first.returncode, again.stderr
    assert b"6 files recorded by an earlier run, 0 by this one" in again.stderr
    # The records keep the paths as the first run was given them.
    assert out.read_bytes() == before
    assert all(r.path.startswith("docs/") for r in read_jsonl(out))


def test_runs_from_several_folders_add_to_one_output_and_each_file_is_recorded_once(tmp_path):
    # Each run adds a file recorded under its own spelling, relative to its
    # own working directory; every later run, from anywhere, knows them all.
    work = spelled_tree(tmp_path)
    out = work / "out.jsonl"
    document = pdfbuild.document(metadata=DECLARED_1B)
    run("docs", "--jsonl", "out.jsonl", "--profile", "1b", "-q", cwd=work)
    for number, spelling in enumerate(["relative from elsewhere", "symbolic link to the folder", "inside the folder",
                                       "dot and trailing slash", "absolute from elsewhere"]):
        write(work / "docs" / f"new{number}.pdf", document)
        cwd, folder, output = spelled(tmp_path, spelling)
        result = run(folder, "--jsonl", output, "--profile", "1b", "-q", "--resume", cwd=cwd)
        assert f"{7 + number} files: ".encode() in result.stderr, (spelling, result.stderr)
        assert f"{6 + number} files recorded by an earlier run, 1 by this one".encode() in result.stderr, spelling
    records = read_jsonl(out)
    assert len(records) == 11
    assert len({os.path.basename(r.path) for r in records}) == 11
    # Each new file is recorded once, under the spelling of the run that
    # found it.
    new = sorted((os.path.basename(r.path), r.path) for r in records if "new" in os.path.basename(r.path))
    assert [name for name, _ in new] == [f"new{n}.pdf" for n in range(5)]
    assert new[0][1] == "../work/docs/new0.pdf" and new[2][1] == "./new2.pdf"
    assert new[4][1] == f"{tmp_path}/work/docs/new4.pdf"
    # Each run says where it ran and where the output was from there.
    assert json.loads((work / "out.jsonl.settings.json").read_text())["runs"] == [
        {"first": 0, "cwd": str(work), "output": "out.jsonl"},
        {"first": 6, "cwd": str(tmp_path / "elsewhere"), "output": "../work/out.jsonl"},
        {"first": 8, "cwd": str(work / "docs"), "output": "../out.jsonl"},
        {"first": 9, "cwd": str(work), "output": "out.jsonl"},
        {"first": 10, "cwd": str(tmp_path / "elsewhere"), "output": "../work/out.jsonl"}]


def test_records_of_an_older_run_are_taken_from_the_resuming_runs_folder(tmp_path):
    # Settings without the runs (an older run's): the records' paths are
    # taken from where the resume runs, which knows them by another spelling
    # from the same folder; a recorded file gone since keeps its record.
    work = spelled_tree(tmp_path)
    out, settings = work / "out.jsonl", work / "out.jsonl.settings.json"
    run("docs", "--jsonl", "out.jsonl", "--profile", "1b", "-q", cwd=work)
    older = json.loads(settings.read_text())
    del older["runs"]
    settings.write_text(json.dumps(older))
    before = out.read_bytes()
    gone = next(r.path for r in read_jsonl(out))
    os.unlink(work / gone)
    again = run("./docs/", "--jsonl", "out.jsonl", "--profile", "1b", "-q", "--resume", cwd=work)
    assert b"5 files recorded by an earlier run, 0 by this one" in again.stderr, again.stderr
    assert out.read_bytes() == before
    assert json.loads(settings.read_text())["runs"] == [{"first": 0, "cwd": str(work), "output": "out.jsonl"}]


def recorded_paths(out):
    return sorted(r.path for r in read_jsonl(out))


# (files, links to files: name -> target, paths the first run is given, paths the resume is given)
LINKED_FILES = {
    "two links to one file": (["t.pdf"], {"a.pdf": "t.pdf", "b.pdf": "t.pdf"}, ["d/b.pdf"], ["d/a.pdf", "d/b.pdf"]),
    "a tree with links to its files": (["t.pdf", "u.pdf"], {"a.pdf": "t.pdf", "b.pdf": "t.pdf", "c.pdf": "u.pdf"},
                                       ["d/b.pdf", "d/u.pdf"], ["d"]),
    "a file and a link to it": (["t.pdf"], {"a.pdf": "t.pdf"}, ["d/a.pdf"], ["d/t.pdf", "d/a.pdf"]),
}


@pytest.mark.parametrize("case", list(LINKED_FILES))
def test_a_link_to_a_file_is_a_file_of_its_own(tmp_path, case):
    # Each path gets its record once, however many paths name one file:
    # the resume takes the records of the paths recorded, not of the files
    # their links reach.
    files, links, first, then = LINKED_FILES[case]
    folder = tmp_path / "d"
    for name in files:
        write(folder / name, pdfbuild.document(metadata=DECLARED_1B))
    for name, target in links.items():
        os.symlink(target, folder / name)
    run(*first, "--jsonl", "r.jsonl", "-q", cwd=tmp_path)
    again = run(*then, "--jsonl", "r.jsonl", "-q", "--resume", cwd=tmp_path)
    expected = sorted(f"d/{name}" for name in [*files, *links]) if then == ["d"] else sorted(then)
    recorded = len(first)
    assert f"{files_text(recorded)} recorded by an earlier run, {len(expected) - recorded} by this one".encode() \
        in again.stderr, again.stderr
    assert recorded_paths(tmp_path / "r.jsonl") == expected


# (what each run is given, the first alone and the others with --resume;
# the records at the end, path and verdict)
NOT_THE_FILE = {
    "a.pdf/ with a.pdf in one run": ([["d/a.pdf/", "d/a.pdf"]], {"d/a.pdf": "pass", "d/a.pdf/": "error"}),
    "a.pdf/ resumed after a run over its folder": (
        [["d"], ["d/a.pdf/"]], {"d/a.pdf": "pass", "d/link.pdf": "pass", "d/a.pdf/": "error"}),
    "a.pdf then a.pdf/. resumed": ([["d/a.pdf"], ["d/a.pdf/."]], {"d/a.pdf": "pass", "d/a.pdf/.": "error"}),
    "link.pdf/ with its target in one run": ([["d/link.pdf/", "d/a.pdf"]], {"d/a.pdf": "pass", "d/link.pdf/": "error"}),
    "link.pdf/ resumed after its target": ([["d/a.pdf"], ["d/link.pdf/"]], {"d/a.pdf": "pass", "d/link.pdf/": "error"}),
}


@pytest.mark.parametrize("case", list(NOT_THE_FILE))
def test_a_spelling_that_names_no_file_is_a_record_of_its_own(tmp_path, case):
    # "a.pdf/" opens nothing ("Not a directory"): its error record stands
    # beside the record of a.pdf, never in its place, in the run and in
    # the rewrite at a resume's end; a link's is not its target's either.
    runs, expected = NOT_THE_FILE[case]
    write(tmp_path / "d" / "a.pdf", pdfbuild.document(metadata=DECLARED_1B))
    os.symlink("a.pdf", tmp_path / "d" / "link.pdf")
    # The runs given, then every path again with --resume: the error record
    # is no result, so its spelling is validated again and its new record
    # replaces it; the others stand.
    for number, paths in enumerate([*runs, sorted({path for paths in runs for path in paths})]):
        again = run(*paths, "--jsonl", "r.jsonl", "--csv", "r.csv", "-q", *(["--resume"] if number else []),
                    cwd=tmp_path)
        if number < len(runs) - 1:
            continue
        for records in (read_jsonl(tmp_path / "r.jsonl"), read_csv(tmp_path / "r.csv")):
            assert {r.path: r.verdict for r in records} == expected and len(records) == len(expected), again.stderr
        assert next(r for r in read_jsonl(tmp_path / "r.jsonl") if r.verdict == "error").error.endswith(
            "Not a directory (os error 20)")
    assert f"{files_text(len(expected) - 1)} recorded by an earlier run, 1 by this one".encode() in again.stderr, \
        again.stderr


# A record equal to the one before it, of the same path: (the record, how
# many files the two are). A copy made by hand is one file; a read error
# validated again by a resume may say just what it said before, in as
# little time, and its new record is one of its own (the rewrite drops the
# old one, never both).
EQUAL_NEIGHBOURS = {
    "a result": (Record("d/a.pdf", 1131, "1b", "pass", seconds=4e-05, mtime=1.5), 1),
    "an error of the document": (Record("d/a.pdf", 20, None, "error", error="PDF parser rejected the input: no header",
                                        seconds=4e-05, mtime=1.5), 1),
    "a read error": (Record("d/a.pdf/", None, None, "error", error="could not read input: Not a directory (os error 20)",
                            seconds=4e-05), 2),
}


@pytest.mark.parametrize("case", list(EQUAL_NEIGHBOURS))
@pytest.mark.parametrize("kind", ["jsonl", "csv"])
def test_a_record_equal_to_the_one_before_it_is_a_copy_unless_it_says_its_file_could_not_be_read(kind, case):
    record, files = EQUAL_NEIGHBOURS[case]
    data = (CSV_HEADER if kind == "csv" else b"") + group_bytes([record], kind) * 2
    found = [group for _start, _end, group in resume.groups(io.BytesIO(data), kind)]
    assert len(found) == files and all(group == [found[0][0]] for group in found), found


def test_links_to_one_file_stopped_between_them_are_resumed_exactly(tmp_path):
    # a.pdf hangs, b.pdf ends and the run is stopped: the resume validates
    # a.pdf, whose link reaches the file b.pdf's record names.
    folder = tmp_path / "d"
    write(folder / "t.pdf", pdfbuild.document(metadata=DECLARED_1B))
    os.symlink("t.pdf", folder / "a.pdf")
    os.symlink("t.pdf", folder / "b.pdf")
    out = tmp_path / "r.jsonl"
    stopped = subprocess.Popen([sys.executable, VALIDATE, "d/a.pdf", "d/b.pdf", "--jsonl", "r.jsonl", "-j", "2", "-q"],
                               cwd=tmp_path, env=child_environment(LUMRET_TEST_HANG_ON="a.pdf"),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: out.exists() and b"d/b.pdf" in out.read_bytes())
    stopped.send_signal(signal.SIGTERM)
    assert stopped.wait(timeout=120) == 143
    assert recorded_paths(out) == ["d/b.pdf"]
    again = run("d/a.pdf", "d/b.pdf", "--jsonl", "r.jsonl", "-q", "--resume", cwd=tmp_path)
    assert b"1 file recorded by an earlier run, 1 by this one" in again.stderr, again.stderr
    assert recorded_paths(out) == ["d/a.pdf", "d/b.pdf"]


# ---------------------------------------------------------------------------
# An archive that moved with its outputs.

def archive(tmp_path):
    """arch/docs: six documents in part0, part1, part2."""
    many_documents(tmp_path / "arch" / "docs", 6)
    (tmp_path / "elsewhere").mkdir()
    return tmp_path / "arch"


def move_outputs(old, new):
    new.parent.mkdir(parents=True, exist_ok=True)
    for suffix in ("", ".settings.json"):
        os.rename(f"{old}{suffix}", f"{new}{suffix}")


# (folder run from, files given first, outputs; the move; folder the resume
# runs from, files given, outputs; files recorded by the first run that the
# resume recognises). {tmp} is the test's folder.
MOVES = {
    "renamed": ("arch", "docs/part0", "r.jsonl", "mv arch arch2", "arch2", "docs", "r.jsonl", 2),
    "copied": ("arch", "docs/part0", "r.jsonl", "cp arch arch2", "arch2", "docs", "r.jsonl", 2),
    "run from above": (".", "arch/docs/part0", "arch/r.jsonl", "mv arch arch2", ".", "arch2/docs", "arch2/r.jsonl", 2),
    "outputs in a folder of their own": ("arch", "docs/part0", "out/r.jsonl", "mv arch arch2", "arch2", "docs",
                                         "out/r.jsonl", 2),
    "run from a folder beside it": ("elsewhere", "../arch/docs/part0", "../arch/r.jsonl", "mv arch arch2",
                                    "elsewhere", "../arch2/docs", "../arch2/r.jsonl", 2),
    "absolute paths": ("arch", "{tmp}/arch/docs/part0", "r.jsonl", "mv arch arch2", "arch2", "{tmp}/arch2/docs",
                       "r.jsonl", 2),
    "the output alone moved": ("arch", "docs/part0", "r.jsonl", "mv arch/r.jsonl arch/kept/r.jsonl", "arch", "docs",
                               "kept/r.jsonl", 2),
    # The paths cannot be matched: the records stay, the files get new ones.
    "the archive moved without its outputs": (".", "arch/docs/part0", "r.jsonl", "mv arch arch2", ".", "arch2/docs",
                                              "r.jsonl", 0),
}


@pytest.mark.parametrize("case", list(MOVES))
def test_a_moved_archive_resumes_exactly_the_files_not_recorded(tmp_path, case):
    cwd, given, out, move, again_cwd, again_given, again_out, known = (
        part.format(tmp=tmp_path) if isinstance(part, str) else part for part in MOVES[case])
    archive(tmp_path)
    (tmp_path / cwd / out).parent.mkdir(parents=True, exist_ok=True)
    run(given, "--jsonl", out, "--csv", out.replace(".jsonl", ".csv"), "--profile", "1b", "-q", cwd=tmp_path / cwd)
    verb, old, new = move.split()
    if verb == "cp":
        shutil.copytree(tmp_path / old, tmp_path / new, symlinks=True)
    elif old.endswith(".jsonl"):
        move_outputs(tmp_path / old, tmp_path / new)
        move_outputs(tmp_path / old.replace(".jsonl", ".csv"), tmp_path / new.replace(".jsonl", ".csv"))
    else:
        os.rename(tmp_path / old, tmp_path / new)
    again = run(again_given, "--jsonl", again_out, "--csv", again_out.replace(".jsonl", ".csv"), "--profile", "1b",
                "-q", "--resume", cwd=tmp_path / again_cwd)
    assert again.returncode == 1 and b"6 files: " in again.stderr, again.stderr
    assert (f"{files_text(known)} recorded by an earlier run, {6 - known} by this one".encode() in again.stderr
            if known else b"recorded by an earlier run" not in again.stderr), again.stderr
    records = read_jsonl(tmp_path / again_cwd / again_out)
    assert len(records) == 6 + 2 - known
    assert len({os.path.basename(r.path) for r in records}) == 6
    # Resumed once more from there, it knows every file.
    last = run(again_given, "--jsonl", again_out, "--profile", "1b", "-q", "--resume", cwd=tmp_path / again_cwd)
    assert b"6 files recorded by an earlier run, 0 by this one" in last.stderr, last.stderr


# ---------------------------------------------------------------------------
# A file replaced or changed since it was recorded.

def replaced_tree(tmp_path):
    """docs with three documents, recorded; then a.pdf replaced by a damaged
    file and b.pdf touched (same bytes, another time); c.pdf as it was.
    a.pdf is recorded last, so that new records of it may follow its old
    ones, of another profile."""
    docs = tmp_path / "docs"
    for name in ("a.pdf", "b.pdf", "c.pdf"):
        write(docs / name, pdfbuild.document(metadata=DECLARED_1B))
    run("docs/b.pdf", "docs/c.pdf", "docs/a.pdf", "--jsonl", "r.jsonl", "--csv", "r.csv", "-q", cwd=tmp_path)
    write(docs / "a.pdf", b"%PDF-1.4\nnot a document any more\n")
    status = os.stat(docs / "b.pdf")
    os.utime(docs / "b.pdf", ns=(status.st_atime_ns, status.st_mtime_ns - 10**9))
    return docs


def outputs_hold_one_current_record_each(tmp_path):
    for records in (read_jsonl(tmp_path / "r.jsonl"), read_csv(tmp_path / "r.csv")):
        assert sorted(r.path for r in records) == ["docs/a.pdf", "docs/b.pdf", "docs/c.pdf"]
        for record in records:
            status = os.stat(tmp_path / record.path)
            assert (record.size, record.mtime) == (status.st_size, status.st_mtime)
        assert next(r for r in records if r.path == "docs/a.pdf").verdict == "error"


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as stream:
        rows = list(csv.reader(stream))
    return [Record.from_csv_row(row) for row in rows[1:]]


def test_a_file_replaced_since_it_was_recorded_is_validated_again_and_keeps_one_record(tmp_path):
    replaced_tree(tmp_path)
    again = run("docs", "--jsonl", "r.jsonl", "--csv", "r.csv", "--summary", "s.json", "--html", "p.html", "-q",
                "--resume", cwd=tmp_path)
    assert b"1 file recorded by an earlier run, 2 by this one" in again.stderr, again.stderr
    outputs_hold_one_current_record_each(tmp_path)
    summary = json.loads((tmp_path / "s.json").read_text())
    assert (summary["files"], summary["error"], summary["pass"]) == (3, 1, 2)
    assert "3 files, 3 records" in (tmp_path / "p.html").read_text()
    assert json.loads((tmp_path / "r.jsonl.settings.json").read_text())["runs"] == [
        {"first": 0, "cwd": str(tmp_path), "output": "r.jsonl"}]
    page = run("--html", "q.html", "--from-records", "r.csv", cwd=tmp_path)
    assert page.returncode == 0 and "3 files, 3 records" in (tmp_path / "q.html").read_text()
    last = run("docs", "--jsonl", "r.jsonl", "--csv", "r.csv", "-q", "--resume", cwd=tmp_path)
    assert b"3 files recorded by an earlier run, 0 by this one" in last.stderr, last.stderr


def test_a_run_killed_before_it_rewrote_a_replaced_files_record_is_mended_by_the_next(tmp_path):
    # As a killed resume leaves them: the old record of a.pdf, and a later
    # one of the file as it is now.
    replaced_tree(tmp_path)
    os.utime(tmp_path / "docs" / "b.pdf")
    for kind in ("jsonl", "csv"):
        for name in ("a.pdf", "b.pdf"):  # a.pdf's right after its old records
            run(f"docs/{name}", f"--{kind}", f"new.{kind}", "-q", cwd=tmp_path)
            new = (tmp_path / f"new.{kind}").read_bytes().splitlines(keepends=True)
            with open(tmp_path / f"r.{kind}", "ab") as stream:
                stream.writelines(new[1:] if kind == "csv" else new)
    again = run("docs", "--jsonl", "r.jsonl", "--csv", "r.csv", "-q", "--resume", cwd=tmp_path)
    assert b"3 files recorded by an earlier run, 0 by this one" in again.stderr, again.stderr
    outputs_hold_one_current_record_each(tmp_path)


def test_records_without_a_modification_time_are_judged_by_size(tmp_path):
    # Outputs of a run that kept no modification time: a.pdf, of another
    # size now, is validated again; b.pdf, of the same size, is not. The CSV
    # gets the column it lacked.
    replaced_tree(tmp_path)
    lines = [json.loads(line) for line in (tmp_path / "r.jsonl").read_text().splitlines()]
    (tmp_path / "r.jsonl").write_text("".join(json.dumps({k: v for k, v in record.items() if k != "mtime"}) + "\n"
                                              for record in lines))
    rows = list(csv.reader(io.StringIO((tmp_path / "r.csv").read_text(), newline="")))
    assert rows[0][-1] == "mtime"
    with open(tmp_path / "r.csv", "w", newline="") as stream:
        csv.writer(stream, lineterminator="\n").writerows(row[:-1] for row in rows)
    again = run("docs", "--jsonl", "r.jsonl", "--csv", "r.csv", "-q", "--resume", cwd=tmp_path)
    assert b"2 files recorded by an earlier run, 1 by this one" in again.stderr, again.stderr
    rows = list(csv.reader(io.StringIO((tmp_path / "r.csv").read_text(), newline="")))
    assert rows[0] == list(CSV_FIELDS) and all(len(row) == len(CSV_FIELDS) for row in rows)
    assert sorted((row[0], bool(row[-1])) for row in rows[1:]) == [
        ("docs/a.pdf", True), ("docs/b.pdf", False), ("docs/c.pdf", False)]
    assert sorted(r.path for r in read_jsonl(tmp_path / "r.jsonl")) == ["docs/a.pdf", "docs/b.pdf", "docs/c.pdf"]


# ---------------------------------------------------------------------------
# A kill at any moment of the rewrites that end a run.

def two_runs_replaced(tmp_path):
    """Outputs of two runs from two folders: docs/a0..a5.pdf recorded from
    tmp_path, then b0..b3.pdf from docs (their records say b0.pdf...);
    then a1.pdf and a3.pdf replaced, so that the rewrite moves the first
    file of the second run, whose folder its settings say by its index."""
    docs = tmp_path / "docs"
    document = pdfbuild.document(metadata=DECLARED_1B)
    for number in range(6):
        write(docs / f"a{number}.pdf", document)
    run("docs", "--jsonl", "r.jsonl", "--csv", "r.csv", "-q", cwd=tmp_path)
    for number in range(4):
        write(docs / f"b{number}.pdf", document)
    run(*(f"b{number}.pdf" for number in range(4)), "--jsonl", "../r.jsonl", "--csv", "../r.csv", "-q", "--resume",
        cwd=docs)
    for name in ("a1.pdf", "a3.pdf"):
        write(docs / name, b"%PDF-1.4\nnot a document any more\n")
    return docs


def current_records(tmp_path, docs):
    """(path, verdict) of each file the outputs hold, after checking that
    both hold the same files, each once, by a record of the file as it is."""
    held = []
    for records in (read_jsonl(tmp_path / "r.jsonl"), read_csv(tmp_path / "r.csv")):
        for record in records:
            status = os.stat((docs if record.path.startswith("b") else tmp_path) / record.path)
            assert (record.size, record.mtime) == (status.st_size, status.st_mtime), record
        held.append(sorted((r.path, r.profile, r.verdict) for r in records))
    assert held[0] == held[1]
    return held[0]


KILL_MOMENTS = ["settings r.jsonl.settings.json", "copying r.jsonl#4", "rewriting r.jsonl",
                "settings r.jsonl.settings.json#2", "rewritten r.jsonl", "copying r.csv#7", "rewriting r.csv",
                "settings r.csv.settings.json#2", "rewritten r.csv", "settings r.jsonl.settings.json#3",
                "settings r.csv.settings.json#3"]

# Files of the user's beside the outputs, named like the temporary files the
# command writes there but not as it makes them: no run removes them.
USER_FILES = [".r.jsonl.mybackup.tmp", ".r.jsonl.20261217.tmp", ".r.csv.old_copy.tmp",
              ".r.jsonl.settings.json.previous.tmp", ".r.csv.settings.json.abcdefgh.tmp", ".r.jsonl.abc.tmp",
              ".r.jsonl.lumret-123-0123456789abcde.tmp", ".r.jsonl.lumret-0-0123456789abcdef.tmp",
              ".r.csv.lumret-123-0123456789ABCDEF.tmp", ".r.csv.lumret--0123456789abcdef.tmp",
              "x.r.jsonl.lumret-123-0123456789abcdef.tmp", ".r.jsonl.lumret-123-0123456789abcdef.tmp.x",
              ".t.jsonl.lumret-123-0123456789abcdef.tmp"]
# What the command names them: the pid of the run that made one, and a
# random token.
OUR_TEMPORARY = re.compile(r"\.r\.(jsonl|csv)(\.settings\.json)?\.lumret-[1-9][0-9]*-[0-9a-f]{16}\.tmp")


def place_user_files(folder):
    for name in USER_FILES:
        write(folder / name, f"the user's own {name}".encode())


def user_files_kept(folder):
    for name in USER_FILES:
        assert (folder / name).read_bytes() == f"the user's own {name}".encode(), name


def our_temporaries(folder):
    return sorted(path.name for path in folder.iterdir() if OUR_TEMPORARY.fullmatch(path.name))


def resumed_whole(tmp_path, docs, args):
    """The records held after the resume that follows a stopped one: its
    summary counts the ten files, two of them damaged."""
    result = run(*args, "--summary", "s.json", cwd=tmp_path)
    assert result.returncode == 1, result.stderr  # the two damaged files
    held = current_records(tmp_path, docs)
    summary = json.loads((tmp_path / "s.json").read_text())
    assert (summary["files"], summary["pass"], summary["error"]) == (10, 8, 2)
    return held


def nothing_left_to_resume(tmp_path, docs, args, held):
    last = run(*args, cwd=tmp_path)
    assert b"10 files recorded by an earlier run, 0 by this one" in last.stderr, last.stderr
    assert current_records(tmp_path, docs) == held


@pytest.mark.parametrize("moment", KILL_MOMENTS)
def test_a_kill_at_any_moment_of_the_rewrites_leaves_outputs_the_next_resume_completes(tmp_path, moment):
    # settings ...#1 is written as the run starts, #2 while its output is
    # rewritten, #3 once every output is; copying ...#N as the Nth file is.
    docs = two_runs_replaced(tmp_path)
    place_user_files(tmp_path)
    args = ["docs", "--jsonl", "r.jsonl", "--csv", "r.csv", "-q", "--resume"]
    killed = run(*args, cwd=tmp_path, env={"LUMRET_TEST_KILL_AT": moment})
    assert killed.returncode == -signal.SIGKILL, killed.stderr
    held = resumed_whole(tmp_path, docs, args)
    assert [path for path, _profile, _verdict in held] == sorted(
        [f"docs/a{number}.pdf" for number in range(6)] + [f"b{number}.pdf" for number in range(4)])
    assert our_temporaries(tmp_path) == []
    user_files_kept(tmp_path)
    nothing_left_to_resume(tmp_path, docs, args, held)


@pytest.mark.parametrize("moment", [*KILL_MOMENTS[1:], "counting r.jsonl"])
@pytest.mark.parametrize("stop", [signal.SIGTERM, signal.SIGINT], ids=["SIGTERM", "SIGINT"])
def test_a_stop_during_the_rewrites_ends_the_run_at_once_and_the_next_resume_completes(tmp_path, stop, moment):
    # A stop that comes while the outputs are rewritten, or while the
    # earlier records are counted for the summary, is answered as any other:
    # the rewrite is left, whole or not begun, to the next resume.
    docs = two_runs_replaced(tmp_path)
    args = ["docs", "--jsonl", "r.jsonl", "--csv", "r.csv", "-q", "--resume"]
    stopped = run(*args, "--summary", "s.json", cwd=tmp_path,
                  env={"LUMRET_TEST_KILL_AT": moment, "LUMRET_TEST_KILL_WITH": signal.Signals(stop).name})
    assert stopped.returncode == 128 + stop, stopped.stderr
    assert stopped.stderr == b"validate: interrupted; run again with --resume to go on\n"
    assert not (tmp_path / "s.json").exists() and our_temporaries(tmp_path) == []
    held = resumed_whole(tmp_path, docs, args)
    assert len(held) == 10
    nothing_left_to_resume(tmp_path, docs, args, held)


@pytest.mark.parametrize("records", ["r.jsonl", "r.csv"])
def test_a_page_of_records_a_kill_left_before_their_rewrite_counts_each_file_once(tmp_path, records):
    # Killed once the replaced files' new records were written: each output
    # holds the old records of a1.pdf and a3.pdf too.
    two_runs_replaced(tmp_path)
    run("docs", "--jsonl", "r.jsonl", "--csv", "r.csv", "-q", "--resume", cwd=tmp_path,
        env={"LUMRET_TEST_KILL_AT": "rewriting r.jsonl"})
    assert len((tmp_path / records).read_bytes().splitlines()) == 12 + (records == "r.csv")
    page = run("--html", "p.html", "--from-records", records, cwd=tmp_path)
    assert page.returncode == 0, page.stderr
    text = (tmp_path / "p.html").read_text()
    assert "10 files, 10 records" in text
    assert 'id="figure-files">10<' in text and 'id="figure-pass">8<' in text and 'id="figure-error">2<' in text


def restore_by_copy(saved, path):
    shutil.copy2(saved, path)  # cp -p


def restore_by_time(saved, path):
    path.write_bytes(saved.read_bytes())  # rsync -a: the bytes, then the time
    status = os.stat(saved)
    os.utime(path, ns=(status.st_atime_ns, status.st_mtime_ns))


# (the moment the resume that validated the replaced file was killed, how the
# file was then restored as it was when first recorded)
RESTORED = {
    "killed while its output was rewritten, restored with cp -p": ("rewriting r.jsonl", restore_by_copy),
    "killed while the settings were written, restored with cp -p": ("settings r.jsonl.settings.json#2",
                                                                     restore_by_copy),
    "killed while its output was rewritten, bytes and time set back": ("rewriting r.jsonl", restore_by_time),
}


@pytest.mark.parametrize("case", list(RESTORED))
def test_a_file_restored_after_a_killed_resume_keeps_one_record(tmp_path, case):
    # f3.pdf replaced, a resume validates it and is killed before its
    # rewrite, then the original comes back with its size and time: the
    # first record of f3.pdf was superseded once and stays so.
    moment, restore = RESTORED[case]
    docs = tmp_path / "docs"
    for number in range(1, 6):
        write(docs / f"f{number}.pdf", pdfbuild.document(metadata=DECLARED_1B))
    args = ["docs", "--jsonl", "r.jsonl", "--csv", "r.csv", "-q"]
    run(*args, cwd=tmp_path)
    saved = tmp_path / "saved.pdf"
    shutil.copy2(docs / "f3.pdf", saved)
    write(docs / "f3.pdf", b"%PDF-1.4\nnot a document any more\n")
    killed = run(*args, "--resume", cwd=tmp_path, env={"LUMRET_TEST_KILL_AT": moment})
    assert killed.returncode == -signal.SIGKILL, killed.stderr
    restore(saved, docs / "f3.pdf")
    for _again in range(2):
        result = run(*args, "--resume", "--summary", "s.json", "--html", "p.html", cwd=tmp_path)
        assert result.returncode == 0, result.stderr
        for records in (read_jsonl(tmp_path / "r.jsonl"), read_csv(tmp_path / "r.csv")):
            assert sorted(r.path for r in records) == [f"docs/f{number}.pdf" for number in range(1, 6)]
            assert all(r.verdict == "pass" for r in records)
        assert json.loads((tmp_path / "s.json").read_text())["files"] == 5
        assert "5 files, 5 records" in (tmp_path / "p.html").read_text()
    page = run("--html", "q.html", "--from-records", "r.csv", cwd=tmp_path)
    assert page.returncode == 0 and "5 files, 5 records" in (tmp_path / "q.html").read_text()


def test_the_leftovers_of_a_killed_rewrite_are_removed_by_the_next_run_and_only_they(tmp_path):
    docs = two_runs_replaced(tmp_path)
    run("docs", "--jsonl", "r.jsonl", "--csv", "r.csv", "-q", "--resume", cwd=tmp_path,
        env={"LUMRET_TEST_KILL_AT": "settings r.jsonl.settings.json#2"})
    ours = our_temporaries(tmp_path)
    assert len(ours) == 2 and {name[:len(".r.jsonl.")] for name in ours} == {".r.jsonl."}, ours
    place_user_files(tmp_path)
    # Our names, but not regular files: not ours either.
    os.symlink("r.jsonl", tmp_path / ".r.csv.lumret-7-0123456789abcdef.tmp")
    os.mkdir(tmp_path / ".r.csv.settings.json.lumret-7-0123456789abcdef.tmp")
    # A run on another output leaves them; the next one on it removes its own.
    run(str(docs / "a0.pdf"), "--jsonl", "s.jsonl", "-q", cwd=tmp_path)
    assert our_temporaries(tmp_path) == sorted([*ours, ".r.csv.lumret-7-0123456789abcdef.tmp",
                                                ".r.csv.settings.json.lumret-7-0123456789abcdef.tmp"])
    run("docs", "--jsonl", "r.jsonl", "--csv", "r.csv", "-q", "--resume", cwd=tmp_path)
    assert our_temporaries(tmp_path) == [".r.csv.lumret-7-0123456789abcdef.tmp",
                                         ".r.csv.settings.json.lumret-7-0123456789abcdef.tmp"]
    user_files_kept(tmp_path)
    current_records(tmp_path, docs)


@pytest.mark.parametrize("runs", [["a plain run"], ["a resume"], ["a plain run", "a resume that rewrites"]])
def test_no_run_removes_a_users_file_named_like_a_temporary_one(tmp_path, runs):
    docs = two_runs_replaced(tmp_path)
    place_user_files(tmp_path)
    for kind in runs:
        if kind == "a resume that rewrites":
            write(docs / "a2.pdf", b"%PDF-1.4\nreplaced\n")
        result = run("docs", "--jsonl", "r.jsonl", "--csv", "r.csv", "-q", *(["--resume"] if "resume" in kind else []),
                     cwd=tmp_path)
        assert result.returncode == 1, result.stderr
        user_files_kept(tmp_path)
    assert our_temporaries(tmp_path) == []


def test_a_rewrite_keeps_the_owner_and_mode_of_each_output_and_its_settings(tmp_path):
    # Outputs of another user's (when the tests may give them one), with
    # modes of their own: the files put in their place keep both.
    docs = two_runs_replaced(tmp_path)
    names = ["r.jsonl", "r.csv", "r.jsonl.settings.json", "r.csv.settings.json"]
    for number, name in enumerate(names):
        if os.geteuid() == 0:
            os.chown(tmp_path / name, 1000 + number, 2000 + number)
        os.chmod(tmp_path / name, (0o640, 0o604, 0o600, 0o660)[number])
    before = {name: os.stat(tmp_path / name) for name in names}
    # Held open, the old files keep their inodes: a file written twice by the
    # run could otherwise be given the first one's freed inode again.
    held = [os.open(tmp_path / name, os.O_RDONLY) for name in names]
    try:
        result = run("docs", "--jsonl", "r.jsonl", "--csv", "r.csv", "-q", "--resume", cwd=tmp_path)
    finally:
        for descriptor in held:
            os.close(descriptor)
    assert result.returncode == 1, result.stderr
    for name in names:
        after = os.stat(tmp_path / name)
        assert after.st_ino != before[name].st_ino  # put in place anew
        assert (after.st_uid, after.st_gid, after.st_mode) == (
            before[name].st_uid, before[name].st_gid, before[name].st_mode), name
    current_records(tmp_path, docs)


# Run in a mount namespace of its own (and a user namespace, so that no
# privilege is needed), where the folder $0 is a small tmpfs.
SMALL_DISK = ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
              'mount -t tmpfs -o size=256k none "$0" && exec "$@"']


def fill_but(folder, free):
    """Fills the file system of the folder, then frees ``free`` bytes."""
    with open(folder / "filler", "wb", buffering=0) as stream:
        try:
            while True:
                stream.write(b"x" * 4096)
        except OSError:
            pass
        stream.truncate(max(0, stream.tell() - free))


def runs_on_a_full_disk(tmp):
    """What the tests see of a resume on a full disk and of the next one,
    run where tmp/full is a small tmpfs: (status, stderr) of each."""
    tmp = pathlib.Path(tmp)
    args = ["docs", "--jsonl", "full/r.jsonl", "--csv", "full/r.csv", "-q", "--resume"]
    run(*args, cwd=tmp)
    write(tmp / "docs" / "a1.pdf", b"%PDF-1.4\nnot a document any more\n")
    many_documents(tmp / "docs" / "more", 40)
    fill_but(tmp / "full", 8192)  # room for the settings, not for the records
    full = run(*args, cwd=tmp)
    os.unlink(tmp / "full" / "filler")
    again = run(*args, cwd=tmp)
    held = {name: (tmp / "full" / name).read_bytes() for name in ("r.jsonl", "r.csv")}
    return [(full.returncode, full.stderr.decode()), (again.returncode, again.stderr.decode()), held]


def test_a_full_disk_is_said_first_and_the_next_resume_completes(tmp_path):
    # The records that could not be written are said first, and the run,
    # whose outputs a kill at any moment would leave as safe, leaves the
    # rewrite of the replaced file's old records to the next resume.
    docs = tmp_path / "docs"
    for number in range(6):
        write(docs / f"a{number}.pdf", pdfbuild.document(metadata=DECLARED_1B))
    (tmp_path / "full").mkdir()
    result = subprocess.run([*SMALL_DISK, str(tmp_path / "full"), sys.executable, "-c",
                             "import json, sys, test_resume; "
                             "print(json.dumps(test_resume.runs_on_a_full_disk(sys.argv[1]), default=bytes.decode))",
                             str(tmp_path)], capture_output=True, env=child_environment(), timeout=600)
    assert result.returncode == 0, result.stderr
    (status, said), (again_status, again_said), held = json.loads(result.stdout)
    assert status == 1
    first = said.splitlines()[0]
    assert re.fullmatch(r"validate: cannot write full/r\.(jsonl|csv): No space left on device; what was recorded is "
                        r"kept: run again with --resume to go on", first), said
    assert "rewrite" not in said and "files validated again" not in said, said
    # A torn CSV row whose name spans lines is named before the summary.
    assert again_status == 1 and "\n46 files: " in "\n" + again_said, again_said
    for name in ("r.jsonl", "r.csv"):
        (tmp_path / name).write_text(held[name])
    records = read_jsonl(tmp_path / "r.jsonl")
    assert sorted(r.path for r in records) == sorted(r.path for r in read_csv(tmp_path / "r.csv"))
    assert len(records) == len({r.path for r in records}) == 46
    assert next(r for r in records if r.path == "docs/a1.pdf").verdict == "error"


# ---------------------------------------------------------------------------
# Lines that hold no record, between records.

def without_brace(line):
    return line.rstrip(b"\n")[:-1] + b"\n"


def without_last_fields(line):
    return line.rstrip(b"\n").rsplit(b",", 2)[0] + b"\n"


# (output, what is done to the lines after the sixth file's, why the line
# holds no record)
NOT_RECORDS = {
    "an empty line in the JSON lines": ("jsonl", lambda line: b"\n", "an empty line"),
    "a note in the JSON lines": ("jsonl", lambda line: b"# note\n", "not JSON: Expecting value at character 1"),
    "a JSON line missing its brace": ("jsonl", without_brace, "not JSON: Expecting ',' delimiter"),
    "an empty line in the CSV": ("csv", lambda line: b"\n", "an empty line"),
    "a note in the CSV": ("csv", lambda line: b"# note\n", "1 fields, not 10"),
    "a CSV row missing fields": ("csv", without_last_fields, "8 fields, not 10"),
    "a stray quote in the CSV": ("csv", lambda line: b'"a note\n', "a quote that is never closed"),
}


@pytest.mark.parametrize("case", list(NOT_RECORDS))
def test_a_line_that_holds_no_record_costs_none_of_the_records_after_it(tmp_path, case):
    # Twelve files, one record each; a line after the sixth file's record
    # is replaced or added, then the last three files are deleted: their
    # records stay, and the resume names the line it removes.
    kind, edit, why = NOT_RECORDS[case]
    docs = tmp_path / "docs"
    for number in range(12):
        write(docs / f"f{number:02d}.pdf", pdfbuild.document(metadata=DECLARED_1B))
    out = tmp_path / f"r.{kind}"
    run("docs", f"--{kind}", out.name, "-q", "-j", "1", cwd=tmp_path)
    lines = lines_of(out)
    at = 7 if kind == "csv" else 6  # the line after the sixth file's
    edited = edit(lines[at - 1])
    replaced = case in ("a JSON line missing its brace", "a CSV row missing fields")
    lines[at - 1:at] = [edited] if replaced else [lines[at - 1], edited]
    out.write_bytes(b"".join(lines))
    for record in records_skipping(out, kind)[-3:]:  # the files of the last three records
        os.unlink(tmp_path / record.path)
    result = run("docs", f"--{kind}", out.name, "-q", "--resume", cwd=tmp_path)
    line = at if replaced else at + 1
    assert f"validate: r.{kind} line {line} holds no record of its own ({why}".encode() in result.stderr, result.stderr
    assert b"removed, the records after it are kept" in result.stderr
    assert result.stderr.count(b"holds no record") == 1
    records = records_skipping(out, kind)
    assert sorted(r.path for r in records) == [f"docs/f{number:02d}.pdf" for number in range(12)]
    assert edited not in lines_of(out)
    again = run("docs", f"--{kind}", out.name, "-q", "--resume", cwd=tmp_path)
    assert b"9 files recorded by an earlier run, 0 by this one" in again.stderr, again.stderr


def records_skipping(path, kind):
    """The records of an output that may hold lines of no record."""
    with open(path, "rb") as stream:
        return [record for _start, _end, group in resume.groups(stream, kind) for record in group]


# ---------------------------------------------------------------------------
# Records whose fields are not a record's, and the readers that agree on it.

DROPPED = object()


def with_field(name, value):
    """What makes a JSON line one with the field of this name set (or
    removed, for DROPPED)."""
    def edit(line):
        record = json.loads(line)
        if value is DROPPED:
            del record[name]
        else:
            record[name] = value
        return json.dumps(record).encode() + b"\n"
    return edit


def with_failure(**fields):
    return with_field("failures", [{"rule": "PDFA1B-ACTION-TYPE-001", "category": "conformance",
                                    "message": "an action", "object": None, **fields}])


def with_column(name, value):
    """What makes a CSV row one with the column of this name set."""
    def edit(line):
        row = next(csv.reader(io.StringIO(line.decode())))
        row[CSV_FIELDS.index(name)] = value
        return csv_line(row).encode()
    return edit


def line_of(data):
    return lambda line: data


# (output, what the fourth file's record becomes, why the line holds no
# record: its start when its end is cut)
MALFORMED = {
    "size as text": ("jsonl", with_field("size", "1"), 'size "1": not a number of bytes'),
    "size with a fraction": ("jsonl", with_field("size", 1.5), "size 1.5: not a number of bytes"),
    "size past 64 bits": ("jsonl", with_field("size", 1e30), "size 1e+30: not a number of bytes"),
    "size a list": ("jsonl", with_field("size", [1]), "size [1]: not a number of bytes"),
    "size an object": ("jsonl", with_field("size", {}), "size {}: not a number of bytes"),
    "size negative": ("jsonl", with_field("size", -1), "size -1: not a number of bytes"),
    "size true": ("jsonl", with_field("size", True), "size true: not a number of bytes"),
    "path a number": ("jsonl", with_field("path", 5), "path 5: not a path"),
    "path null": ("jsonl", with_field("path", None), "path null: not a path"),
    "path a list": ("jsonl", with_field("path", ["a"]), 'path ["a"]: not a path'),
    "path a surrogate that is no byte": ("jsonl", with_field("path", "\ud800.pdf"), 'path "\\ud800.pdf": not a path'),
    "path_bytes not base64": ("jsonl", with_field("path_bytes", "!!"), 'path_bytes "!!": not base64'),
    "profile a number": ("jsonl", with_field("profile", 5), "profile 5: not a profile code"),
    "profile unknown": ("jsonl", with_field("profile", "9z"), 'profile "9z": not a profile code'),
    "error a number": ("jsonl", with_field("error", 5), "error 5: not a message"),
    "verdict maybe": ("jsonl", with_field("verdict", "maybe"),
                      'verdict "maybe": not one of pass, fail, error, timeout, crashed'),
    "seconds as text": ("jsonl", with_field("seconds", "1"), 'seconds "1": not a number of seconds'),
    "seconds NaN": ("jsonl", with_field("seconds", math.nan), "seconds NaN: not a number of seconds"),
    "mtime infinite": ("jsonl", with_field("mtime", math.inf), "mtime Infinity: not a modification time"),
    "failures not a list": ("jsonl", with_field("failures", "none"), 'failures "none": not a list of failures'),
    "a failure's rule a number": ("jsonl", with_failure(rule=5), "a failure's rule 5: not a rule identifier"),
    "a failure's rule two words": ("jsonl", with_failure(rule="A B"), "a failure's rule \"A B\": not a rule identifier"),
    "a failure's category unknown": ("jsonl", with_failure(category="style"),
                                     'a failure\'s category "style": not one of operational, parser, metadata, '
                                     'conformance'),
    "a failure's message null": ("jsonl", with_failure(message=None), "a failure's message null: not a message"),
    "a failure without its rule": ("jsonl", with_field("failures", [{"category": "parser", "message": "m"}]),
                                   'a failure {"category": "parser", "message": "m"}: not a failure\'s fields'),
    "a field records do not have": ("jsonl", with_field("note", "checked"), 'a field "note" that records do not have'),
    "no verdict": ("jsonl", with_field("verdict", DROPPED), "without the field verdict"),
    "a path alone": ("jsonl", line_of(b'{"path": 5}\n'),
                     "without the fields size, profile, verdict, failures, error, seconds"),
    # Cut in a later field, as a torn write cuts it: the line still names
    # its file, so no file beside it is validated again.
    "a string cut by the line's end": ("jsonl", line_of(b'{"path":"docs/f03.pdf","error":"cut\n'),
                                       "not JSON: Invalid control character at character 36"),
    "an array": ("jsonl", line_of(b"[1, 2]\n"), "JSON that is not a record of this command"),
    "a number of 5,000 digits": ("jsonl", line_of(b'{"size": ' + b"9" * 5000 + b"}\n"),
                                 "JSON that is not a record of this command"),
    "JSON nested too deeply": ("jsonl", line_of(b"[" * 100_000 + b"\n"), "not JSON: nested too deeply"),
    "CSV size with a fraction": ("csv", with_column("size", "1.5"), 'size "1.5": not a number'),
    "CSV size negative": ("csv", with_column("size", "-1"), "size -1: not a number of bytes"),
    "CSV size past 64 bits": ("csv", with_column("size", "9" * 19), "size 9999999999999999999: not a number of bytes"),
    "CSV verdict maybe": ("csv", with_column("verdict", "maybe"),
                          'verdict "maybe": not one of pass, fail, error, timeout, crashed'),
    "CSV profile unknown": ("csv", with_column("profile", "9z"), 'profile "9z": not a profile code'),
    "CSV failures not a count": ("csv", with_column("failures", "x"), 'failures "x": not a number'),
    "CSV failures fewer than its rules": ("csv", with_column("rules", "PDFA1B-ACTION-TYPE-001"),
                                          "failures 0: not the number of failures of its rules"),
    "CSV seconds not a number": ("csv", with_column("seconds", "soon"), 'seconds "soon": not a number'),
    "CSV mtime NaN": ("csv", with_column("mtime", "nan"), "mtime NaN: not a modification time"),
    "CSV path_bytes not base64": ("csv", with_column("path_bytes", "!!"), 'path_bytes "!!": not base64'),
    "CSV field longer than the csv module takes": ("csv", line_of(b"x" * 200_000 + b"\n"),
                                                   "not a row of records: field larger than field limit"),
}


@pytest.fixture(scope="module")
def twelve_recorded(tmp_path_factory):
    """Twelve documents, one record each, in r.jsonl and r.csv (without
    their settings: the records say what was asked)."""
    folder = tmp_path_factory.mktemp("recorded")
    for number in range(12):
        write(folder / "docs" / f"f{number:02d}.pdf", pdfbuild.document(metadata=DECLARED_1B))
    run("docs", "--jsonl", "r.jsonl", "--csv", "r.csv", "-q", "-j", "1", cwd=folder)
    return folder


@pytest.mark.parametrize("case", list(MALFORMED))
def test_a_record_whose_fields_are_not_a_records_is_a_line_every_reader_names(tmp_path, twelve_recorded, case):
    # The page and the resume pass the line over, name it and keep every
    # other record; the resume validates its file again.
    kind, edit, why = MALFORMED[case]
    shutil.copytree(twelve_recorded / "docs", tmp_path / "docs")  # times kept: the files are as recorded
    out = tmp_path / f"r.{kind}"
    lines = lines_of(twelve_recorded / out.name)
    at = 5 if kind == "csv" else 4  # the fourth file's record
    lines[at - 1] = edit(lines[at - 1])
    out.write_bytes(b"".join(lines))
    page = run("--html", "p.html", "--from-records", out.name, cwd=tmp_path)
    assert page.returncode == 0 and b"Traceback" not in page.stderr, page.stderr
    assert f"validate: r.{kind} line {at} holds no record ({why}".encode() in page.stderr, page.stderr
    shown = (tmp_path / "p.html").read_text()
    assert 'id="figure-files">11<' in shown and html.escape(f"line {at}: {why}") in shown
    result = run("docs", f"--{kind}", out.name, "-q", "--resume", "--html", "q.html", cwd=tmp_path)
    assert b"Traceback" not in result.stderr, result.stderr
    assert f"validate: r.{kind} line {at} holds no record of its own ({why}".encode() in result.stderr, result.stderr
    assert b"11 files recorded by an earlier run, 1 by this one" in result.stderr, result.stderr
    assert sorted(r.path for r in records_skipping(out, kind)) == [f"docs/f{number:02d}.pdf" for number in range(12)]
    assert 'id="figure-files">12<' in (tmp_path / "q.html").read_text()


@pytest.mark.parametrize("kind,edit,why", [
    ("jsonl", with_field("size", "1"), 'size "1": not a number of bytes'),
    ("csv", with_column("verdict", "maybe"), 'verdict "maybe": not one of pass, fail, error, timeout, crashed'),
], ids=["JSON lines", "CSV"])
def test_a_last_record_whose_fields_are_not_a_records_is_named_too(tmp_path, twelve_recorded, kind, edit, why):
    shutil.copytree(twelve_recorded / "docs", tmp_path / "docs")
    out = tmp_path / f"r.{kind}"
    lines = lines_of(twelve_recorded / out.name)
    lines[-1] = edit(lines[-1])
    out.write_bytes(b"".join(lines))
    page = run("--html", "p.html", "--from-records", out.name, cwd=tmp_path)
    assert page.stderr == f"validate: r.{kind} line {len(lines)} holds no record ({why}): not counted\n".encode()
    result = run("docs", f"--{kind}", out.name, "-q", "--resume", cwd=tmp_path)
    assert f"validate: r.{kind} line {len(lines)} holds no record of its own ({why}): removed\n".encode() \
        in result.stderr, result.stderr
    assert b"11 files recorded by an earlier run, 1 by this one" in result.stderr, result.stderr
    assert sorted(r.path for r in records_skipping(out, kind)) == [f"docs/f{number:02d}.pdf" for number in range(12)]


def test_a_csv_with_a_stray_quote_is_read_alike_by_resume_and_the_page(tmp_path):
    # The page read CSV its own way once, and lost every row after the quote.
    rows = []
    for number in range(200):
        path = write(tmp_path / "docs" / f"f{number:03d}.pdf", b"%PDF-1.4\ntorn")
        status = path.stat()
        rows.append(csv_line(Record(f"docs/{path.name}", status.st_size, "1b", "error", error="no startxref keyword",
                                    seconds=0.001, mtime=status.st_mtime).csv_row()))
    rows.insert(100, '"a note\n')
    (tmp_path / "r.csv").write_bytes(CSV_HEADER + "".join(rows).encode())
    page = run("--html", "p.html", "--from-records", "r.csv", cwd=tmp_path)
    assert page.returncode == 0, page.stderr
    assert page.stderr == b"validate: r.csv line 102 holds no record (a quote that is never closed): not counted\n"
    assert 'id="figure-files">200<' in (tmp_path / "p.html").read_text()
    result = run("docs", "--csv", "r.csv", "--default-profile", "1b", "-q", "--resume", "--summary", "s.json",
                 "--html", "q.html", cwd=tmp_path)
    assert b"validate: r.csv line 102 holds no record of its own (a quote that is never closed)" in result.stderr
    assert b"200 files recorded by an earlier run, 0 by this one" in result.stderr, result.stderr
    assert json.loads((tmp_path / "s.json").read_text())["files"] == 200
    assert 'id="figure-files">200<' in (tmp_path / "q.html").read_text()


# ---------------------------------------------------------------------------
# Outputs edited by hand.

def lines_of(path):
    return path.read_bytes().splitlines(keepends=True)


def doubled(lines, name):
    """The lines with the one that names this file twice."""
    return [twice for line in lines for twice in ([line, line] if name in line else [line])]


def edit_lines(path, edit):
    lines = lines_of(path)
    path.write_bytes(b"".join(edit(lines)))


# What is done to the outputs of twelve files (one record each; the CSV's
# first line is its header), and how many files the JSON lines still hold
# whole.
HAND_EDITS = {
    "a CSV row doubled": (lambda out, table: edit_lines(table, lambda l: doubled(l, b"doc 005.pdf")), 12),
    "a JSON line removed": (lambda out, table: edit_lines(out, lambda l: l[:4] + l[5:]), 11),
    "JSON lines cut in a line": (lambda out, table: out.write_bytes(out.read_bytes()[:-100]), 10),
    "JSON lines emptied": (lambda out, table: out.write_bytes(b""), 0),
    "JSON lines removed": (lambda out, table: out.unlink(), 0),
    "a JSON line doubled": (lambda out, table: edit_lines(out, lambda l: l[:5] + l[4:]), 12),
    "a JSON line doubled at the end": (lambda out, table: edit_lines(out, lambda l: l + l[-1:]), 12),
}


@pytest.mark.parametrize("case", list(HAND_EDITS))
def test_outputs_edited_by_hand_are_resumed_with_one_record_a_file(tmp_path, case):
    # The JSON lines decide; the files only the CSV holds are validated
    # again, and a record copied by hand is counted and carried once.
    edit, whole = HAND_EDITS[case]
    root = many_documents(tmp_path / "docs", 12)
    _, reference, reference_csv = reference_run(tmp_path, root, "--default-profile", "1b")
    out, table = tmp_path / "out.jsonl", tmp_path / "out.csv"
    for name in ("jsonl", "jsonl.settings.json", "csv", "csv.settings.json"):
        shutil.copy(tmp_path / f"reference.{name}", tmp_path / f"out.{name}")
    edit(out, table)
    args = [str(root), "--jsonl", str(out), "--csv", str(table), "--default-profile", "1b", "-q", "--resume"]
    result = run(*args, "--summary", "s.json", "--html", "p.html", cwd=tmp_path)
    assert result.returncode == 1, result.stderr  # the torn documents
    assert (f"{whole} files recorded by an earlier run, {12 - whole} by this one".encode() in result.stderr
            if whole else b"recorded by an earlier run" not in result.stderr), result.stderr
    assert comparable(read_jsonl(out)) == comparable(reference)
    assert csv_records(table.read_bytes()) == csv_records(reference_csv)
    assert json.loads((tmp_path / "s.json").read_text())["files"] == 12
    assert 'id="figure-files">12<' in (tmp_path / "p.html").read_text()
    page = run("--html", "q.html", "--from-records", str(out), cwd=tmp_path)
    assert page.returncode == 0 and 'id="figure-files">12<' in (tmp_path / "q.html").read_text()
    again = run(*args, cwd=tmp_path)
    assert b"12 files recorded by an earlier run, 0 by this one" in again.stderr, again.stderr


# A dual-declared file's second record lost to a hand edit or a torn
# write: (what its line becomes, whether the file is the last recorded,
# the profiles asked, how many files are validated again). A line that
# names no file may have been a record of the file after it too, which
# is validated again as well, when it may have had two records.
SECOND_RECORD_LOST = {
    "cut short": (lambda line: line[:len(line) // 2] + b"\n", False, [], 1),
    "cut inside its path": (lambda line: line[:12] + b"\n", False, [], 2),
    "replaced by a note": (lambda line: b"# checked by hand\n", False, [], 2),
    "the last file's, replaced by a note": (lambda line: b"# checked by hand\n", True, [], 1),
    "cut short, both profiles asked": (lambda line: line[:len(line) // 2] + b"\n", False,
                                       ["--profile", "2b", "--profile", "ua1"], 1),
}


@pytest.mark.parametrize("case", list(SECOND_RECORD_LOST))
def test_a_file_that_lost_one_of_its_records_is_validated_again(tmp_path, case):
    # The file's other record does not make it done: it is validated again,
    # and both outputs hold both its records once more, as a run that was
    # never edited does.
    edit, last, asked, again = SECOND_RECORD_LOST[case]
    docs = tmp_path / "docs"
    write(docs / "a.pdf", pdfbuild.document(metadata=DECLARED_1B))
    write(docs / "dual.pdf", pdfbuild.document(metadata=pdfbuild.xmp(part="2", conformance="B", ua_part="1")))
    write(docs / "c.pdf", pdfbuild.document(metadata=DECLARED_1B))
    order = ["docs/a.pdf", "docs/c.pdf", "docs/dual.pdf"] if last else ["docs/a.pdf", "docs/dual.pdf", "docs/c.pdf"]
    outputs = ["--jsonl", "r.jsonl", "--csv", "r.csv", *asked, "-q"]
    for count in range(1, 4):  # a file more each run, so that the records keep this order
        run(*order[:count], *outputs, *(["--resume"] if count > 1 else []), cwd=tmp_path)
    reference, reference_csv = read_jsonl(tmp_path / "r.jsonl"), (tmp_path / "r.csv").read_bytes()
    lines = lines_of(tmp_path / "r.jsonl")
    at = next(number for number, line in enumerate(lines) if b"dual.pdf" in line and b'"ua1"' in line)
    assert 0 < at < len(lines) - (2 if asked else 1) or last
    lines[at] = edit(lines[at])
    (tmp_path / "r.jsonl").write_bytes(b"".join(lines))
    result = run("docs", *outputs, "--resume", "--summary", "s.json", "--html", "p.html", cwd=tmp_path)
    assert f"validate: r.jsonl line {at + 1} holds no record of its own".encode() in result.stderr, result.stderr
    assert f"{files_text(3 - again)} recorded by an earlier run, {again} by this one".encode() in result.stderr, \
        result.stderr
    assert comparable(read_jsonl(tmp_path / "r.jsonl")) == comparable(reference)
    assert csv_records((tmp_path / "r.csv").read_bytes()) == csv_records(reference_csv)
    summary = json.loads((tmp_path / "s.json").read_text())
    assert (summary["files"], summary["records"]) == (3, len(reference))
    assert 'id="figure-files">3<' in (tmp_path / "p.html").read_text()
    last_run = run("docs", *outputs, "--resume", cwd=tmp_path)
    assert b"3 files recorded by an earlier run, 0 by this one" in last_run.stderr, last_run.stderr


# ---------------------------------------------------------------------------
# One run at a time on an output.

def held_outputs(tmp_path):
    """A run that holds its outputs (its first file hangs), once its
    settings say it has taken them."""
    root = tmp_path / "docs"
    stoppable_collection(root, 4)
    out = tmp_path / "out.jsonl"
    command = [sys.executable, VALIDATE, str(root), "--jsonl", str(out), "--csv", str(tmp_path / "out.csv"),
               "--summary", str(tmp_path / "summary.json"), "--html", str(tmp_path / "page.html"),
               "-j", "1", "--timeout", "120", "-q"]
    holder = subprocess.Popen(command, env=child_environment(LUMRET_TEST_HANG_ON="hang.pdf"),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: settings_written(tmp_path / "out.csv.settings.json"))
    return holder, root, command


def settings_written(path):
    """Whether the settings file is there and names the runs."""
    try:
        return "runs" in json.loads(path.read_text())
    except (OSError, ValueError):
        return False


@pytest.mark.parametrize("stop", ["a value that cannot be written", "an interrupt before the data is on disk"])
def test_settings_written_again_are_replaced_whole(tmp_path, monkeypatch, stop):
    # Whatever stops a write, the earlier settings stay as they were, and
    # nothing is left beside them; a write that ends keeps their mode.
    from lumret import cli
    name, path = str(tmp_path / "out.jsonl"), tmp_path / "out.jsonl.settings.json"
    cli.write_settings(name, {"profiles": ["1b"], "runs": []})
    path.chmod(0o640)
    before = path.read_bytes()
    if stop == "a value that cannot be written":
        with pytest.raises(TypeError):
            cli.write_settings(name, {"profiles": ["1b"], "runs": [object()]})
    else:
        def interrupted(descriptor):
            raise KeyboardInterrupt
        with monkeypatch.context() as patch:
            patch.setattr(cli.os, "fsync", interrupted)
            with pytest.raises(KeyboardInterrupt):
                cli.write_settings(name, {"profiles": ["2b"], "runs": []})
    assert path.read_bytes() == before
    assert [p.name for p in tmp_path.iterdir()] == [path.name]
    cli.write_settings(name, {"profiles": ["2b"], "runs": []})
    assert json.loads(path.read_text())["profiles"] == ["2b"]
    assert path.stat().st_mode & 0o777 == 0o640


# (outputs of the second run, the name its message gives)
SECOND_RUNS = {
    "the same command": (["--jsonl", "out.jsonl", "--csv", "out.csv"], "out.jsonl"),
    "through a symbolic link": (["--jsonl", "soft.jsonl"], "soft.jsonl"),
    "through a hard link": (["--csv", "hard.csv"], "hard.csv"),
    "another spelling": (["--jsonl", "new.jsonl", "--csv", "./sub/../out.csv"], "./sub/../out.csv"),
    "its summary": (["--jsonl", "new.jsonl", "--summary", "summary.json"], "summary.json"),
    "its page": (["--jsonl", "new.jsonl", "--html", "page.html"], "page.html"),
}


@pytest.mark.parametrize("second", list(SECOND_RUNS))
def test_a_second_run_on_outputs_in_use_is_refused_at_once_and_writes_nothing(tmp_path, second):
    holder, root, command = held_outputs(tmp_path)
    try:
        os.symlink(tmp_path / "out.jsonl", tmp_path / "soft.jsonl")
        os.link(tmp_path / "out.csv", tmp_path / "hard.csv")
        (tmp_path / "sub").mkdir()
        before = {path: path.read_bytes() for path in tmp_path.iterdir() if path.is_file()}
        outputs, shown = SECOND_RUNS[second]
        result = run(str(root), *outputs, "--resume", "-q", cwd=tmp_path)
        assert result.returncode == 1
        message = result.stderr.decode()
        assert message.startswith(f"validate: {shown} is in use by another run (pid {holder.pid}, started "), message
        assert message.endswith(f": {' '.join(command)}); wait for it to end, or name other outputs\n"), message
        assert message.count("\n") == 1 and result.stdout == b""
        assert {path: path.read_bytes() for path in tmp_path.iterdir() if path.is_file()} == before
        assert holder.poll() is None
    finally:
        holder.kill()
        holder.wait()


def test_a_killed_run_leaves_its_outputs_to_the_next(tmp_path):
    holder, root, command = held_outputs(tmp_path)
    holder.send_signal(signal.SIGKILL)
    holder.wait()
    # The same command resumes (without the hang) and records each file once.
    result = subprocess.run([*command, "--resume"], env=child_environment(), capture_output=True)
    assert result.returncode == 2, result.stderr  # hang.pdf has bytes after its end
    paths = [r.path for r in read_jsonl(tmp_path / "out.jsonl")]
    assert sorted(paths) == sorted(str(p) for p in root.iterdir())
    assert json.loads((tmp_path / "summary.json").read_text())["files"] == 5
    assert (tmp_path / "page.html").stat().st_size > 0


def test_a_run_refused_before_its_outputs_leaves_no_file_it_made(tmp_path):
    # The outputs are taken before the resume is planned: a refusal then
    # removes those the run made.
    root = many_documents(tmp_path / "docs", 3)
    write(tmp_path / "out.csv", b"name,size\na.pdf,3\n")
    result = run(str(root), "--jsonl", str(tmp_path / "out.jsonl"), "--csv", str(tmp_path / "out.csv"),
                 "--summary", str(tmp_path / "summary.json"), "--html", str(tmp_path / "page.html"), "--resume", "-q")
    assert result.returncode == 1
    assert b"out.csv starts with another header" in result.stderr
    assert sorted(path.name for path in tmp_path.iterdir()) == ["docs", "out.csv"]


# ---------------------------------------------------------------------------
# Outputs whose settings are gone: their records say what was asked.

@pytest.mark.parametrize("first,then,problem", [
    (["--profile", "1b"], ["--profile", "2b"], "files recorded with profile 1b, not --profile 2b"),
    (["--profile", "1b", "--profile", "ua1"], ["--profile", "1b"],
     "files recorded with profiles 1b, ua1, not --profile 1b"),
    (["--profile", "1b"], ["--profile", "1b", "--profile", "ua1"],
     "files recorded with profile 1b, not --profile 1b --profile ua1"),
    ([], ["--profile", "1b"], "files recorded without a profile, not --profile 1b"),
    (["--profile", "1b"], [],
     "files without a report recorded with profile 1b, which the declared profiles would not give"),
    (["--default-profile", "1b"], ["--default-profile", "2b"],
     "files without a report recorded with profile 1b, which the declared profiles with --default-profile 2b "
     "would not give"),
    ([], ["--default-profile", "2b"], "files without a report recorded without a profile, which the declared "
                                      "profiles with --default-profile 2b would not give"),
    (["--profile", "1b", "--profile", "2b"], [],
     "a file recorded with profiles 1b, 2b, which the declared profiles never give one file"),
    (["--profile", "1b"], ["--profile", "1b"], None),
    ([], [], None),
    (["--default-profile", "2b"], ["--default-profile", "2b"], None),
], ids=["other profile", "fewer profiles", "more profiles", "declared then asked", "asked then declared",
        "other default", "default added", "two parts of one kind", "same profile", "declared", "same default"])
def test_resume_without_settings_refuses_records_of_other_profiles(tmp_path, first, then, problem):
    root = many_documents(tmp_path / "docs", 8)
    out, table = tmp_path / "out.jsonl", tmp_path / "out.csv"
    run(str(root), "--jsonl", str(out), "--csv", str(table), "-q", *first)
    for settings in tmp_path.glob("*.settings.json"):
        settings.unlink()
    before = {path: path.read_bytes() for path in (out, table)}
    result = run(str(root), "--jsonl", str(out), "--csv", str(table), "-q", "--resume", *then)
    after = {path: path.read_bytes() for path in (out, table)}
    if problem is None:
        assert b"8 files recorded by an earlier run, 0 by this one" in result.stderr, result.stderr
        assert after == before
        return
    assert result.returncode == 1
    assert result.stderr.decode() == (f"validate: cannot resume: {out} has no settings beside it ({out}.settings.json) "
                                      f"and holds {problem}; resume with the same settings, or write new outputs\n")
    assert after == before
    assert not any(tmp_path.glob("*.settings.json"))


def test_a_resume_without_settings_takes_the_last_file_cut_short(tmp_path):
    # The last file's records may be cut short by a kill: fewer profiles
    # there are no sign of other settings.
    root = many_documents(tmp_path / "docs", 4)
    out = tmp_path / "out.jsonl"
    args = [str(root), "--jsonl", str(out), "-q", "--profile", "1b", "--profile", "ua1"]
    run(*args)
    reference = comparable(read_jsonl(out))
    (tmp_path / "out.jsonl.settings.json").unlink()
    out.write_bytes(b"".join(out.read_bytes().splitlines(keepends=True)[:-1]))
    result = run(*args, "--resume")
    assert b"3 files recorded by an earlier run, 1 by this one" in result.stderr, result.stderr
    assert comparable(read_jsonl(out)) == reference
