"""Stops of the command at any moment, by any signal that would end it:
every record written stays whole, no output is left empty or cut, and
nothing is said but one line."""
import os
import signal
import subprocess
import sys
import time

import pytest

import _lumret
import pdfbuild
from lumret.records import Record
from test_collections import (DECLARED_1B, VALIDATE, alive, child_environment, read_jsonl, stoppable_collection,
                              wait_for, worker_log, write)


def module_loaded(pid):
    """Whether the process has loaded the validator's module (it is past
    the interpreter's start, among the command's imports or later)."""
    try:
        with open(f"/proc/{pid}/maps") as stream:
            return "_lumret" in stream.read()
    except OSError:
        return True  # it has ended


def gone_records(path, count):
    """An output of ``count`` records of files gone since: a resume keeps
    them, after reading each."""
    line = Record("gone/0.pdf", 1000, "1b", "pass").to_json().encode()
    path.write_bytes(b"".join(line.replace(b"gone/0.pdf", b"gone/%d.pdf" % i) + b"\n" for i in range(count)))


@pytest.mark.parametrize("moment", ["at once", "once the module is loaded", "during the resume's scan"])
@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP], ids=["SIGINT", "SIGTERM", "SIGHUP"])
def test_a_stop_before_the_first_file_leaves_no_empty_output_and_no_traceback(tmp_path, stop, moment):
    # The run cannot end by itself (its one file hangs); the summary and
    # page are made (empty) when the run takes its outputs, before the
    # resume reads the records, which takes a while here.
    write(tmp_path / "docs" / "hang.pdf", pdfbuild.document(metadata=DECLARED_1B))
    out, summary, page = tmp_path / "out.jsonl", tmp_path / "summary.json", tmp_path / "page.html"
    gone_records(out, 40000)
    before = out.read_bytes()
    # In a session of its own, as a command on a terminal: Ctrl-C reaches
    # the whole process group.
    process = subprocess.Popen([sys.executable, VALIDATE, str(tmp_path / "docs"), "--profile", "1b", "-q", "-j", "1",
                                "--jsonl", str(out), "--summary", str(summary), "--html", str(page), "--resume",
                                "--timeout", "120"], stderr=subprocess.PIPE,
                               env=child_environment(LUMRET_TEST_HANG_ON="hang.pdf"), start_new_session=True)
    try:
        if moment == "once the module is loaded":
            wait_for(lambda: module_loaded(process.pid))
        elif moment == "during the resume's scan":
            wait_for(lambda: summary.exists())
        os.killpg(process.pid, stop)
        stderr = process.communicate(timeout=60)[1]
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    # Killed by the signal only before the interpreter could hear it (it
    # had made nothing then; a SIGINT in the interpreter's own start shows
    # Python's KeyboardInterrupt, before any code of the command runs); else
    # stopped as by SIGTERM, in one line.
    assert process.returncode == 128 + stop or moment == "at once" and process.returncode == -stop, stderr
    if process.returncode > 0:
        assert stderr in (b"validate: interrupted\n", b"validate: interrupted; run again with --resume to go on\n")
    elif b"Traceback" in stderr:
        assert stop == signal.SIGINT and stderr.rstrip().endswith(b"\nKeyboardInterrupt"), stderr
    else:
        assert stderr == b"", stderr
    assert not summary.exists() and not page.exists()
    assert out.read_bytes().startswith(before)  # what it held stays, whole
    assert len(read_jsonl(out)) >= 40000


@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP], ids=["SIGINT", "SIGTERM", "SIGHUP"])
def test_a_stop_while_the_outputs_are_taken_leaves_none_of_them(tmp_path, stop):
    # The signal comes while the run holds its outputs' locks and has made
    # their files, before it reads or writes anything: the files it made go.
    write(tmp_path / "docs" / "a.pdf", pdfbuild.document(metadata=DECLARED_1B))
    result = subprocess.run([sys.executable, VALIDATE, "docs", "--profile", "1b", "--jsonl", "r.jsonl",
                             "--summary", "s.json", "--html", "p.html"],
                            cwd=tmp_path, capture_output=True,
                            env=child_environment(LUMRET_TEST_KILL_AT="locked",
                                                  LUMRET_TEST_KILL_WITH=signal.Signals(stop).name))
    assert (result.returncode, result.stdout, result.stderr) == (128 + stop, b"", b"validate: interrupted\n")
    assert sorted(os.listdir(tmp_path)) == ["docs"]


@pytest.mark.parametrize("moment", ["starting", "imported"])
@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT],
                         ids=["SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT"])
def test_a_stop_before_the_collection_command_takes_over_is_said_in_one_line(tmp_path, stop, moment):
    # As the script starts (its first statements), and once the collection
    # command is imported but has not read its arguments: nothing is made.
    write(tmp_path / "docs" / "a.pdf", pdfbuild.document(metadata=DECLARED_1B))
    result = subprocess.run([sys.executable, VALIDATE, "docs", "--jsonl", "r.jsonl", "--summary", "s.json"],
                            cwd=tmp_path, capture_output=True,
                            env=child_environment(LUMRET_TEST_KILL_AT=moment,
                                                  LUMRET_TEST_KILL_WITH=signal.Signals(stop).name))
    assert (result.returncode, result.stdout, result.stderr) == (128 + stop, b"", b"validate: interrupted\n")
    assert sorted(os.listdir(tmp_path)) == ["docs"]


# What scripts/validate starts the interpreter through: the stops blocked.
START_BLOCKED = os.path.join(os.path.dirname(_lumret.__file__), "start-blocked")


def held_writer(fifo, process):
    """The FIFO opened for writing, once the process waits on it for a
    reader; None when the process ended first."""
    while process.poll() is None:
        try:
            return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:  # ENXIO: not there yet
            time.sleep(0.01)
    return None


@pytest.mark.parametrize("form", ["one file", "collection"])
@pytest.mark.parametrize("stop", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP], ids=["SIGINT", "SIGTERM", "SIGHUP"])
def test_a_stop_before_the_handlers_are_set_waits_for_them(tmp_path, stop, form):
    # Started as scripts/validate starts it, the command is held before it
    # sets its handlers (as the interpreter's own start would be); the stop
    # comes then. Unblocked, it would kill the command or end in the
    # interpreter's KeyboardInterrupt; blocked, it waits and is taken as the
    # handlers are set: the command's own stop, nothing made.
    write(tmp_path / "docs" / "a.pdf", pdfbuild.document(metadata=DECLARED_1B))
    fifo = tmp_path / "hold"
    os.mkfifo(fifo)
    args = ["docs/a.pdf"] if form == "one file" else ["docs", "--jsonl", "r.jsonl", "--summary", "s.json"]
    process = subprocess.Popen([START_BLOCKED, sys.executable, "-S", VALIDATE, *args], cwd=tmp_path,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=child_environment(LUMRET_TEST_HOLD_START=str(fifo)))
    try:
        writer = held_writer(fifo, process)
        assert writer is not None, process.communicate()
        os.kill(process.pid, stop)
        os.close(writer)
        stdout, stderr = process.communicate(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    assert (process.returncode, stdout, stderr) == (128 + stop, b"", b"validate: interrupted\n")
    assert sorted(os.listdir(tmp_path)) == ["docs", "hold"]


def test_a_closed_terminal_stops_the_run_as_sigterm_does(tmp_path):
    # The command on a terminal of its own, its session's controlling
    # process: closing the terminal sends it SIGHUP, and what it would say
    # then has nowhere to go.
    import pty
    import termios

    paths = stoppable_collection(tmp_path / "docs", 3)
    out, log = tmp_path / "out.jsonl", tmp_path / "log"
    summary, page = tmp_path / "summary.json", tmp_path / "page.html"
    master, terminal = pty.openpty()
    take_terminal = ("import fcntl, os, sys, termios; fcntl.ioctl(0, termios.TIOCSCTTY, 0); "
                     "os.execv(sys.executable, [sys.executable, *sys.argv[1:]])")
    assert termios.TIOCSCTTY
    process = subprocess.Popen([sys.executable, "-c", take_terminal, VALIDATE, str(tmp_path / "docs"), "-j", "1",
                                "--jsonl", str(out), "--summary", str(summary), "--html", str(page),
                                "--timeout", "120", "-q"],
                               stdin=terminal, stdout=terminal, stderr=terminal, start_new_session=True,
                               env=child_environment(LUMRET_TEST_LOG=str(log), LUMRET_TEST_HANG_ON="hang.pdf"))
    os.close(terminal)
    try:
        wait_for(lambda: paths[0] in worker_log(log)[1])  # hang.pdf, the largest, goes first
        os.close(master)
        process.wait(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    assert process.returncode == 128 + signal.SIGHUP
    assert not summary.exists() and not page.exists()
    assert read_jsonl(out) == [] and out.read_bytes() == b""
    # The worker validating the hanging file is gone with the run.
    wait_for(lambda: not alive(int(dict(worker_log(log, pids=True)[1])[paths[0]])), 10)


@pytest.mark.parametrize("stop", [signal.SIGTERM, signal.SIGINT], ids=["SIGTERM", "SIGINT"])
def test_a_stop_that_comes_while_a_finalizer_runs_still_stops_the_run(capsys, stop):
    # Python prints and swallows an exception raised in a finalizer: a stop
    # that came while one ran (a Dask future released as its task ends)
    # was lost, and the run waited on for a scheduler that answered nothing.
    from lumret.cli import Interrupts

    class Finalized:
        def __del__(self):
            os.kill(os.getpid(), stop)
            for _ in range(10_000):  # the handler runs here, in the finalizer
                pass

    interrupts = Interrupts()
    interrupts.install()
    try:
        with pytest.raises(KeyboardInterrupt) as stopped:
            Finalized()
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:  # the run goes on, and meets the stop
                time.sleep(0.01)
    finally:
        interrupts.restore()
    assert stopped.value.signal == stop
    assert "Exception ignored" not in capsys.readouterr().err
