"""The driver: validates many files on any concurrent.futures.Executor.

``validate_files(paths, executor)`` submits chunks of paths as tasks. By
default each task supervises a long-lived child process of its own (one per
executor thread or process) that does the validating: it feeds the child one
path at a time, kills it when a file overruns the time limit, notices when it
dies, records the file as timeout or crashed, and starts a new child for the
next path. The executor's own workers therefore never run the engine, so the
same isolation holds on a thread pool, a process pool or the workers of a
Dask cluster (``client.get_executor()``), where a task that killed its worker
would be retried on others and kill them too. The memory cap is the child's
address-space limit.

With ``isolated=False`` the tasks validate in the executor's own threads or
processes instead: cheaper, for files one trusts (the engine releases the
interpreter lock and is safe from many threads at once), but without time
limit or memory cap.
"""
import atexit
import collections
import concurrent.futures
import json
import os
import select
import signal
import stat
import struct
import subprocess
import sys
import threading
import time
from dataclasses import dataclass

from .records import LIMIT_DEFAULTS, PROFILE_CODES, CATEGORIES, Failure, Record, clean_text

DEFAULT_TIMEOUT = 120.0
DEFAULT_MAX_MEMORY = 2 << 30
DEFAULT_CHUNK = 32


@dataclass(frozen=True)
class Settings:
    """What every task needs; plain and picklable, so it travels to any
    executor. ``profiles`` are short codes ("1b", "ua1"); empty means the
    profiles the document declares, each of them, else ``default_profile``.
    ``timeout`` in seconds and ``max_memory`` in bytes: None or 0 is
    unlimited. ``limits`` are (name, value) pairs of the engine's
    SafetyLimits that differ from their defaults, sorted by name."""
    profiles: tuple = ()
    default_profile: str | None = None
    timeout: float | None = DEFAULT_TIMEOUT
    max_memory: int | None = DEFAULT_MAX_MEMORY
    isolated: bool = True
    limits: tuple = ()


def limit_pairs(limits):
    """The (name, value) pairs of a mapping of SafetyLimits fields that
    differ from the defaults, sorted; raises ValueError for another name."""
    pairs = []
    for name, value in dict(limits or {}).items():
        if name not in LIMIT_DEFAULTS:
            raise ValueError(f"unknown limit {name!r} (one of {', '.join(LIMIT_DEFAULTS)})")
        if not isinstance(value, int) or not 0 <= value < 1 << 64:
            raise ValueError(f"invalid value {value!r} for the limit {name}")
        if value != LIMIT_DEFAULTS[name]:
            pairs.append((name, value))
    return tuple(sorted(pairs))


def validate_files(paths, executor=None, *, jobs=None, profiles=(), default_profile=None,
                   timeout=DEFAULT_TIMEOUT, max_memory=DEFAULT_MAX_MEMORY, isolated=True, chunk_size=DEFAULT_CHUNK,
                   limits=None):
    """Yields the records of every path (str or path-like), one per file and
    profile, in the order the files finish; the records of one file come
    together. ``paths`` is consumed lazily: at most a few chunks per worker
    are read ahead, so an iterator over millions of paths keeps memory flat.

    ``executor`` runs the tasks; by default a thread pool of ``jobs``
    supervisors (one per core), each with its validating child process.
    ``jobs`` is how many tasks run at once (default: the executor's worker
    count when it tells, else the number of cores). ``limits`` maps fields
    of the engine's SafetyLimits to the values every validation uses."""
    for code in (*profiles, default_profile):
        if code is not None and code not in PROFILE_CODES:
            raise ValueError(f"unknown profile code {code!r}")
    settings = Settings(tuple(profiles), default_profile, timeout or None, max_memory or None, isolated,
                        limit_pairs(limits))
    own = executor is None
    jobs = jobs or getattr(executor, "_max_workers", None) or cpu_count()
    if own:
        executor = concurrent.futures.ThreadPoolExecutor(jobs, thread_name_prefix="lumret-supervisor")
    finished = False
    try:
        yield from _run(iter(paths), executor, jobs, settings, chunk_size)
        finished = True
    finally:
        if own:
            if not finished:  # stopped early: the files in flight are not waited for
                kill_children(set(executor._threads))
            executor.shutdown(wait=True, cancel_futures=True)
            close_children()


def cpu_count():
    count = getattr(os, "process_cpu_count", os.cpu_count)()
    return count or 1


def _run(paths, executor, jobs, settings, chunk_size):
    pending = {}  # future -> its chunk
    ahead = collections.deque()
    exhausted = False
    window = max(1, jobs) * chunk_size * 2
    try:
        while True:
            while len(pending) < 2 * jobs:
                if not exhausted and len(ahead) < window:
                    for path in paths:
                        ahead.append(os.fspath(path))
                        if len(ahead) >= window:
                            break
                    else:
                        exhausted = True
                if not ahead:
                    break
                # The tail is split finer, so that every worker gets a share.
                size = chunk_size if not exhausted else max(1, min(chunk_size, -(-len(ahead) // (2 * jobs))))
                chunk = [ahead.popleft() for _ in range(min(size, len(ahead)))]
                pending[executor.submit(validate_chunk, chunk, settings)] = chunk
            if not pending:
                return
            done, _ = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                chunk = pending.pop(future)
                try:
                    records = future.result()
                except Exception as error:  # the executor lost the task (a cluster worker gone, ...)
                    text = clean_text(f"the task validating the file failed: {type(error).__name__}: {error}")
                    records = [record for path in chunk
                               for record in _outside_records(path, settings, "error", text, 0.0)]
                yield from records
    finally:
        for future in pending:
            future.cancel()


def validate_chunk(paths, settings):
    """The task: the records of each path of the chunk, in order. Never
    raises for a file: whatever happens to one becomes its record."""
    records = []
    if not settings.isolated:
        for path in paths:
            records.extend(validate_one(path, settings))
        return records
    child = _child_for(settings)
    for path in paths:
        records.extend(child_validate(child, path, settings))
    return records


# ---------------------------------------------------------------------------
# In-process validation: one file, every profile asked for.

def validate_one(path, settings):
    """The records of one file validated in this process."""
    import _lumret

    start = time.perf_counter()
    try:
        status = os.stat(path)
    except (OSError, ValueError):
        status = None  # the engine says why
    if status is not None and not (stat.S_ISREG(status.st_mode) or stat.S_ISDIR(status.st_mode)):
        # A FIFO without a writer blocks the read for ever, a device may
        # never end: neither is a document, and neither is opened.
        return [Record(path, None, code, "error", error="not a regular file", seconds=time.perf_counter() - start)
                for code in settings.profiles or (None,)]
    size = None if status is None else status.st_size
    profile_type = _lumret.ValidationProfile
    default = getattr(profile_type, PROFILE_CODES[settings.default_profile]) if settings.default_profile else None
    asked = [getattr(profile_type, PROFILE_CODES[code]) for code in settings.profiles]
    limits = _lumret.SafetyLimits(**dict(settings.limits)) if settings.limits else None
    try:
        if len(asked) == 1:
            reports = [_lumret.validate_pdf(path, asked[0], limits)]
        else:
            reports = _lumret.validate_pdf_profiles(path, asked or None, limits, default_profile=default)
    except _lumret.ValidationError as error:
        if len(asked) < 2:
            code = settings.profiles[0] if asked else None
            return [Record(path, size, code, "error", error=clean_text(str(error)),
                           seconds=time.perf_counter() - start)]
        # One profile's refusal must not hide the others' reports.
        return [record for code in settings.profiles
                for record in validate_one(path, Settings((code,), None, isolated=False, limits=settings.limits))]
    except Exception as error:  # MemoryError, an internal fault: the file's record says it
        text = "out of memory" if isinstance(error, MemoryError) else f"{type(error).__name__}: {error}"
        return [Record(path, size, code, "error", error=clean_text(text), seconds=time.perf_counter() - start)
                for code in settings.profiles or (None,)]
    seconds = time.perf_counter() - start
    return [report_record(path, size, report, seconds) for report in reports]


def report_record(path, size, report, seconds):
    failures = tuple(Failure(f.rule_id, CATEGORIES[int(f.category)], f.message, object_text(f.object_id))
                     for f in report.failures)
    code = report.exit_code()
    verdict = "pass" if code == 0 else "fail" if code == 2 else "error"
    error = None
    if verdict == "error":
        error = next(f.message for f in failures if f.category == "operational")
    return Record(path, size, profile_code(report.profile), verdict, failures, error, seconds)


def profile_code(profile):
    import _lumret

    for code, name in PROFILE_CODES.items():
        if getattr(_lumret.ValidationProfile, name) == profile:
            return code
    return None


def object_text(object_id):
    return None if object_id is None else f"{object_id.object_number} {object_id.generation} R"


def file_size(path):
    try:
        return os.stat(path).st_size
    except (OSError, ValueError):
        return None


# ---------------------------------------------------------------------------
# The supervised child. One per thread that runs tasks, kept between tasks:
# starting an interpreter costs far more than validating a typical file.
#
# To the child: a 4-byte big-endian length and the path's bytes. From it:
# one line of JSON per path, the list of its records' dicts without the path
# (see worker.py).

@dataclass
class Child:
    settings: Settings
    process: subprocess.Popen | None = None
    stdout: bytearray = None
    stderr: bytearray = None


_children = {}  # the thread that supervises it -> Child
_children_lock = threading.Lock()
atexit.register(lambda: close_children(every=True))


def _child_for(settings):
    thread = threading.current_thread()
    with _children_lock:
        child = _children.get(thread)
        if child is not None and child.settings != settings:
            stop_child(child)
            child = None
        if child is None:
            child = _children[thread] = Child(settings)
    return child


def kill_children(threads):
    """Kills the children that these threads supervise, so that their tasks
    end at once (each file in flight is recorded as crashed)."""
    with _children_lock:
        processes = [child.process for thread, child in _children.items() if thread in threads]
    for process in processes:
        try:
            if process is not None:
                process.kill()
        except OSError:
            pass


def close_children(every=False):
    """Stops the children whose supervising thread has ended (every child
    with ``every``). Idle children also exit by themselves when their
    supervisor's process ends."""
    with _children_lock:
        ended = [thread for thread in _children if every or not thread.is_alive()]
        children = [_children.pop(thread) for thread in ended]
    for child in children:
        stop_child(child)


def start_child(child):
    import lumret
    import _lumret

    # The child finds both packages where this process found them, whatever
    # put them on its path.
    roots = [os.path.dirname(os.path.dirname(os.path.abspath(lumret.__file__))),
             os.path.dirname(os.path.abspath(_lumret.__file__))]
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(dict.fromkeys([*roots, *filter(None, env.get("PYTHONPATH", "").split(os.pathsep))]))
    memory = str(child.settings.max_memory or 0)
    child.process = subprocess.Popen(
        [sys.executable, "-S", "-m", "lumret.worker", memory, ",".join(child.settings.profiles),
         child.settings.default_profile or "", str(os.getpid()),
         ",".join(f"{name}={value}" for name, value in child.settings.limits)],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
        close_fds=True, start_new_session=True)
    child.stdout = bytearray()
    child.stderr = bytearray()


def stop_child(child):
    process = child.process
    child.process = None
    if process is None:
        return
    try:
        process.kill()
    except OSError:
        pass
    process.wait()
    for stream in (process.stdin, process.stdout, process.stderr):
        try:
            stream.close()
        except OSError:
            pass


def child_validate(child, path, settings):
    """The records of one path, validated by the child (started, or started
    again, as needed)."""
    start = time.monotonic()
    try:
        if child.process is not None and child.process.poll() is not None:
            stop_child(child)  # it ended while idle: nothing of this file's
        if child.process is None:
            start_child(child)
        process = child.process
        encoded = os.fsencode(path)
        try:
            process.stdin.write(struct.pack(">I", len(encoded)) + encoded)
            process.stdin.flush()
            line = _read_line(child, process, None if settings.timeout is None else start + settings.timeout)
        except BrokenPipeError:
            line = b""
        if line is None:
            stop_child(child)
            return _outside_records(path, settings, "timeout",
                                    f"the validation exceeded the time limit of {settings.timeout:g} s",
                                    time.monotonic() - start)
        if not line:
            return _outside_records(path, settings, "crashed", _death_text(child, process),
                                    time.monotonic() - start)
        return [Record(path, item["size"], item["profile"], item["verdict"],
                       tuple(Failure(**f) for f in item["failures"]), item["error"], item["seconds"])
                for item in json.loads(line)]
    except Exception as error:  # a task must not fail: the file gets the error
        stop_child(child)
        return _outside_records(path, settings, "error", clean_text(f"the worker failed: {type(error).__name__}: "
                                                                    f"{error}"), time.monotonic() - start)


def _outside_records(path, settings, verdict, text, seconds):
    size = file_size(path)
    return [Record(path, size, code, verdict, error=text, seconds=seconds) for code in settings.profiles or (None,)]


def _read_line(child, process, deadline):
    """The child's next line; None when the deadline passed first, b"" when
    the child ended. Its stderr is drained meanwhile (its tail explains a
    death)."""
    out, err = process.stdout.fileno(), process.stderr.fileno()
    poller = select.poll()
    poller.register(out, select.POLLIN)
    poller.register(err, select.POLLIN)
    while True:
        end = child.stdout.find(b"\n")
        if end >= 0:
            line = bytes(child.stdout[:end])
            del child.stdout[:end + 1]
            return line
        wait = None
        if deadline is not None:
            wait = deadline - time.monotonic()
            if wait <= 0:
                return None
            wait = max(1, int(wait * 1000) + 1)
        events = poller.poll(wait)
        for fd, _event in events:
            data = os.read(fd, 1 << 16)
            if fd == err:
                if data:
                    child.stderr += data
                    del child.stderr[:-4096]
                continue
            if not data:
                return b""
            child.stdout += data


def _death_text(child, process):
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:  # it closed its output but lives on
        process.kill()
        process.wait()
    # Whatever the child said last before dying is still in the pipe.
    try:
        while True:
            data = os.read(process.stderr.fileno(), 1 << 16)
            if not data:
                break
            child.stderr += data
            del child.stderr[:-4096]
    except OSError:
        pass
    tail = child.stderr.decode("utf-8", "replace").strip().splitlines()[-3:]
    stop_child(child)
    code = process.returncode
    if code is not None and code < 0:
        try:
            cause = f"signal {-code} ({signal.Signals(-code).name})"
        except ValueError:
            cause = f"signal {-code}"
    else:
        cause = f"exit status {code}"
    text = f"the worker validating the file died: {cause}"
    if tail:
        text += ": " + " / ".join(tail)
    return clean_text(text)
