"""Resume and the ownership of outputs: a recorded file is known however its
path is spelled, an output belongs to one run at a time, and outputs whose
settings are gone are judged by their records."""
import json
import os
import signal
import subprocess
import sys

import pytest

import pdfbuild
from test_collections import (DECLARED_1B, VALIDATE, child_environment, comparable, many_documents, read_jsonl,
                              run, stoppable_collection, wait_for, write)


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
    assert json.loads((work / "out.jsonl.settings.json").read_text())["runs"] == [
        {"first": 0, "cwd": str(work)}, {"first": 6, "cwd": str(tmp_path / "elsewhere")},
        {"first": 8, "cwd": str(work / "docs")}, {"first": 9, "cwd": str(work)},
        {"first": 10, "cwd": str(tmp_path / "elsewhere")}]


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
    assert json.loads(settings.read_text())["runs"] == [{"first": 0, "cwd": str(work)}]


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
    wait_for(lambda: os.path.exists(tmp_path / "out.csv.settings.json"))
    return holder, root, command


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
