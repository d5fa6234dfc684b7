"""The validating child process that a supervising task feeds (driver.py).

    python -m lumret.worker MAX_MEMORY PROFILES DEFAULT_PROFILE PARENT_PID LIMITS

Says "ready" on a line of its own once it can validate, then reads frames
from stdin (a 4-byte big-endian length, then a path's bytes),
validates each path in this process and answers with one line of JSON: the
list of its records' dicts, without the path. A frame may name, after the
path and a NUL, the run's stop request: once that file exists, the path is
not taken and the answer is an empty list. Ends at the end of its input.
MAX_MEMORY (bytes, 0 for none) becomes this process's address-space limit,
so a file that needs more ends as an error record rather than taking the
machine's memory; PROFILES is a comma-separated list of short codes, LIMITS
one of NAME=VALUE pairs of the engine's SafetyLimits.

For the tests of the supervisor only: LUMRET_TEST_CRASH_ON and
LUMRET_TEST_HANG_ON name a file (its base name) on which this process kills
itself or sleeps for an hour; LUMRET_TEST_HOG_ON one for which it tries to
take more memory than its limit; LUMRET_TEST_DELAY is a number of seconds
it waits before each file, so that a test can stop a run in its middle
(LUMRET_TEST_START_DELAY before it says ready, and LUMRET_TEST_TAKE_DELAY
after it reads a path and before it takes the file, as a loaded machine
would);
LUMRET_TEST_LOG names a file to which it appends "start PID" when it starts
and "file PID PATH" as it takes each file, so that a test sees what was started.
"""
import json
import os
import struct
import sys
import time

from .inprocess import Settings, asked_profiles, file_status, validate_one
from .records import Record


def main():
    memory, profiles, default, parent, limits = sys.argv[1:6]
    die_with_parent(int(parent))
    limits = tuple((name, int(value)) for name, _, value in (pair.partition("=") for pair in limits.split(",") if pair))
    settings = Settings(tuple(code for code in profiles.split(",") if code), default or None, isolated=False,
                        limits=limits)
    if int(memory):
        import resource

        resource.setrlimit(resource.RLIMIT_AS, (int(memory), int(memory)))
    faults = {os.environ.get(f"LUMRET_TEST_{name}_ON"): name for name in ("CRASH", "HANG", "HOG")}
    faults.pop(None, None)
    delay = float(os.environ.get("LUMRET_TEST_DELAY", 0))
    take_delay = float(os.environ.get("LUMRET_TEST_TAKE_DELAY", 0))
    log = os.environ.get("LUMRET_TEST_LOG")
    if log:
        note(log, f"start {os.getpid()}")
    import _lumret  # noqa: F401  before saying ready: a file's time limit is not spent on this

    time.sleep(float(os.environ.get("LUMRET_TEST_START_DELAY", 0)))

    source, sink = sys.stdin.buffer, sys.stdout.buffer
    sink.write(b"ready\n")
    sink.flush()
    while True:
        head = source.read(4)
        if len(head) < 4:
            return
        (length,) = struct.unpack(">I", head)
        path, _, stop_file = os.fsdecode(source.read(length)).partition("\0")
        if take_delay:
            time.sleep(take_delay)
        if stop_file and os.path.exists(stop_file):  # the run stopped meanwhile
            sink.write(b"[]\n")
            sink.flush()
            continue
        started = time.perf_counter()
        status = file_status(path)  # the file as taken, should it exhaust the memory
        if log:
            note(log, f"file {os.getpid()} {path}")
        if delay:
            time.sleep(delay)
        try:
            if faults:
                inject(faults.get(os.path.basename(path)), int(memory))
            records = validate_one(path, settings)
        except MemoryError:
            records = out_of_memory(path, settings, int(memory), time.perf_counter() - started, status)
        items = [{"size": r.size, "mtime": r.mtime, "profile": r.profile, "verdict": r.verdict,
                  "failures": [f.as_dict() for f in r.failures], "error": r.error, "seconds": r.seconds}
                 for r in records]
        sink.write(json.dumps(items).encode("ascii") + b"\n")
        sink.flush()


def die_with_parent(parent):
    """A supervisor that is killed cannot kill its child: the kernel does it
    instead, or a file that hangs would keep its process forever."""
    try:
        import ctypes
        import signal

        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError, ImportError):
        return
    if os.getppid() != parent:  # it died before the request took effect
        sys.exit(0)


def note(log, line):
    descriptor = os.open(log, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(descriptor, os.fsencode(line) + b"\n")
    finally:
        os.close(descriptor)


def inject(fault, memory):
    if fault == "CRASH":
        import signal

        os.kill(os.getpid(), signal.SIGKILL)
    elif fault == "HANG":
        time.sleep(3600)
    elif fault == "HOG":
        bytearray(2 * memory or 1 << 40)


def out_of_memory(path, settings, memory, seconds, status):
    text = "out of memory" + (f" (the worker's limit is {memory} bytes)" if memory else "")
    size, mtime = status
    return [Record(path, size, code, "error", error=text, seconds=seconds, mtime=mtime)
            for code in asked_profiles(settings)]


if __name__ == "__main__":
    main()
