"""The driver: validates many files on any concurrent.futures.Executor.

``validate_files(paths, executor)`` submits the paths as tasks, a file each
by default. By default each task supervises a long-lived child process (one
per executor thread or process) that does the validating: it feeds the child one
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
import dataclasses
import errno
import heapq
import itertools
import json
import os
import queue
import select
import signal
import stat
import struct
import sys
import threading
import time
from dataclasses import dataclass

# concurrent.futures and subprocess are imported where they serve: the
# command that validates one file imports this module, and they would
# double its start.
from .inprocess import (DEFAULT_MAX_MEMORY, DEFAULT_TIMEOUT, NOT_REGULAR, READ_ERROR, Settings, asked_profiles,
                        file_size, file_status, validate_one)
from .records import LIMIT_DEFAULTS, PROFILE_CODES, Failure, Record, clean_text

DEFAULT_CHUNK = 1
# A task on Dask costs milliseconds of the client's and the scheduler's time,
# more than a typical file: it takes up to DASK_CHUNK paths and hands back
# those done once DASK_TASK_SECONDS have passed, the rest going to the next
# task, so that a file's records still reach the caller soon after it ends.
DASK_CHUNK = 16
DASK_TASK_SECONDS = 0.1
# Paths read ahead, the larger files of which go first: large enough that a
# large file rarely starts last (its time then is the run's tail), small
# enough to keep memory flat whatever the number of paths.
READ_AHEAD = 4096
READ_AHEAD_STEP = 64
# Before the first dispatch the window fills for up to this long (the
# workers start meanwhile), so that the largest files of a short list go
# first wherever they are listed.
FIRST_FILL = 0.1
BLIND_NOTES = 20  # folders (or their parents) and files named, the others counted
STOP_POLL_MS = 50  # how often a running task looks for a stop request
# How long leaving the records waits for the tasks running on a caller's
# pool to see the stop (they end within a poll), so that none starts a
# file once they are left.
STOP_WAIT = 0.5
START_ALLOWANCE = 120.0  # seconds a validating child may take to start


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
                   timeout=DEFAULT_TIMEOUT, max_memory=DEFAULT_MAX_MEMORY, isolated=True, chunk_size=None,
                   limits=None, waiting=None):
    """The records of every path (str or path-like), one per file and
    profile, in the order the files finish; the records of one file come
    together. ``paths`` is consumed lazily, in a thread of its own, so that
    a list that arrives slowly (a pipe fed by a watcher) never holds back
    the records of the files already done, and each path starts as soon as
    it arrives and a worker is free: a window of a few thousand paths is
    read ahead (the larger files of it go first, so that no large file
    starts last while the other workers idle), so an iterator over millions
    of paths keeps memory flat.

    What it returns is an iterator over the records and a context manager:
    ``with validate_files(paths) as records:`` stops the run on leaving the
    block, however it is left. Its ``by_file()`` yields each file's records
    together, as a list, as soon as the file ends.

    ``executor`` runs the tasks, a chunk of ``chunk_size`` paths each (one
    by default: a worker takes the next file as soon as it is free, and each
    file's records come back as it ends; on Dask, whose tasks cost more, up
    to 16, of which a task validates those it can start within a tenth of a
    second, so that the records come back that soon); by default a thread pool of
    ``jobs`` supervisors (one per core), each with its validating child
    process. ``jobs`` is how many tasks run at once (default: the executor's
    worker count when it tells, on a Dask client's executor the cluster's
    thread count as workers join and leave, else the number of cores).

    Closing the records early (or an exception in the caller, such as
    KeyboardInterrupt, raised while it waits) stops the run: the tasks not
    started are cancelled and the running ones stop their files within a
    fraction of a second and start nothing more (Dask workers on other
    machines too: each is told); closing returns once they have (half a
    second at most on a pool in this machine's processes; a validating
    process that reads its next file only later does not take it), so that
    no file starts once it is left. A task that the executor could not
    cancel and starts later, however late, returns at once. A file stopped
    in its middle gets no record. Records kept unclosed (a loop left with break)
    let the tasks in flight go on validating until they are closed or
    collected.

    A task that the executor loses (a Dask worker or scheduler gone, a broken
    process pool) gives its files no record: they were not validated. Once
    the other files are done, or at once when the executor cannot go on,
    ``ClusterError`` says how many and why (every file given without a
    record: the list is read to its end to count them). A file that could
    not be read gets its error record when this process cannot read it
    either; on Dask one that this process reads goes to the other workers,
    waits a minute for others to join when every worker has failed it, and
    then gets no record. A read error is never a result: resume validates
    its file again. On Dask, tasks go only to the workers that can run them
    (each is probed as it joins: the package imports, and is the build this
    process runs); when only workers that cannot have joined for a minute,
    the run ends so.

    ``limits`` maps fields of the engine's SafetyLimits to the values every
    validation uses. ``waiting(count, seconds)`` is called once, when
    ``count`` files that every Dask worker failed begin to wait for others,
    so that the wait is said."""
    for code in (*profiles, default_profile):
        if code is not None and code not in PROFILE_CODES:
            raise ValueError(f"unknown profile code {code!r}")
    if timeout is not None and not timeout >= 0:
        raise ValueError(f"invalid timeout {timeout!r}")
    # No time limit: None, 0 or infinity.
    settings = Settings(tuple(profiles), default_profile, None if not timeout or timeout == float("inf") else timeout,
                        max_memory or None, isolated, limit_pairs(limits))
    own = executor is None
    if own:
        jobs = jobs or cpu_count()
    run = Run(executor, _capacity(executor, jobs), settings, chunk_size)
    run.waiting = waiting
    if own:
        # Made once the first paths are read: no more supervisors than
        # files, and their children start while the rest are read.
        def start(count):
            import concurrent.futures

            run.executor = concurrent.futures.ThreadPoolExecutor(max(1, min(jobs, count)),
                                                                 thread_name_prefix="lumret-supervisor")
            if isolated:
                run.workers_ready.clear()
                start_supervisors(run.executor, settings, min(jobs, count), run.worker_ready, run.stop_file)

        run.on_first_paths = start
    return Records(run, _run_groups(run, paths, own))


def _run_groups(run, paths, own):
    finished = False
    try:
        yield from run.records(iter(paths))
        finished = True
    finally:
        if not finished:
            run.stop()
        if own and run.executor is not None:
            if not finished:  # the files in flight are not waited for
                kill_children(set(run.executor._threads))
            run.executor.shutdown(wait=True, cancel_futures=True)
            close_children()
        elif not finished:
            run.wait_running(STOP_WAIT)
        if not finished:
            run.settle()


class Records:
    """What validate_files returns: an iterator over the records, one per
    file and profile, and a context manager that stops the run when left."""
    def __init__(self, run, groups):
        self._run, self._groups, self._group = run, groups, iter(())

    def __iter__(self):
        return self

    def __next__(self):
        while True:
            record = next(self._group, None)
            if record is not None:
                return record
            self._group = iter(next(self._groups))

    def by_file(self):
        """Yields each file's records together, as a list, as soon as the
        file ends: every profile it gets is in by then."""
        rest = list(self._group)
        self._group = iter(())
        if rest:
            yield rest
        yield from self._groups

    def close(self):
        """Stops the run: the tasks not started are cancelled, the files in
        flight stopped and their workers killed."""
        self.stop()

    def stop(self):
        """Stops the run as close does, and returns the records of the files
        that had ended before but were not handed out yet (a list a file),
        so that a caller who must stop at once still keeps them."""
        self._groups.close()
        return self._run.made

    def __enter__(self):
        return self

    def __exit__(self, *_exception):
        self.close()


class ClusterError(Exception):
    """The executor lost tasks, or its workers could not open or read files
    that this process reads (their fault, not the files'): those files got
    no record. ``lost`` is how many files; the message says why, ``notes``
    name the folders that workers could not open and the files that no
    worker could read."""
    def __init__(self, message, lost, notes=()):
        super().__init__(message)
        self.lost = lost
        self.notes = tuple(notes)


def none_validated(error, paths):
    """The ClusterError of a run that could validate none of ``paths`` (the
    cluster refused at its start): every path counted, read to its end."""
    count = sum(1 for _path in paths)
    return ClusterError(f"{error}; {count} files were not validated", count, error.notes)


def cpu_count():
    count = getattr(os, "process_cpu_count", os.cpu_count)()
    return count or 1


class Run:
    """The tasks of one validate_files call in flight, and the stop request
    that its running tasks watch: a file that exists once the run is
    stopped, so that tasks in other processes of this machine see it too."""
    def __init__(self, executor, capacity, settings, chunk_size):
        self.executor, self.settings = executor, settings
        self.stop_file = os.path.join(temporary_folder(), f"lumret-stop-{os.getpid()}-{os.urandom(8).hex()}")
        self.pending = {}  # future -> its chunk, as read-ahead entries
        self.finished = queue.SimpleQueue()
        self.client = dask_client(executor)
        # On Dask, the workers that can run the tasks, probed as they join.
        self.workers = DaskWorkers(self.client, self.finished.put) if self.client is not None else None
        self.capacity = capacity or self.workers.threads
        self.chunk_size = max(1, chunk_size or (DASK_CHUNK if self.client is not None else DEFAULT_CHUNK))
        self.on_first_paths = None  # called with how many files are known, once some are read
        self.workers_ready = threading.Event()  # a worker can take a file now
        self.workers_ready.set()  # an executor's own workers are taken as ready
        self.reader = None
        self.ready = collections.deque()  # records of files done, a list a file, not handed out yet
        self.made = []  # what ready and the tasks done held when the run stopped
        # Dask workers may run in another folder: they get absolute paths.
        self.folder = os.getcwd() if self.client is not None else None
        self.ahead = []  # the paths read and not dispatched, a heap of (-size, arrival, path)
        self.lost, self.cause = 0, None  # files whose tasks the executor lost, and why
        self.blind = {}  # (worker, folder) -> why it cannot open the files there
        self.blind_to = {}  # folder -> the workers that could not open a file of it
        # A file's arrival -> (the workers that could not read it though they
        # open its folder, why the last of them could not).
        self.denied = {}
        self.retry = {}  # the workers that cannot read them -> such files, for the others
        # While files wait that every worker able to run the tasks has
        # failed: (since when, those workers), for the workers that may join.
        self.stranded = None
        self.waiting = None  # called once as files begin to wait so (validate_files)
        self.restricted = {}  # future -> the workers it may run on
        self.sighting = {}  # future of folders_out_of_sight -> (its worker, the paths it judges)
        self.unseen = 0  # files left without a record because no worker could open their folder
        self.unread = []  # (path, why) of the files left so because no worker could read them

    def records(self, paths):
        """Yields the records of each file, a list a file, as each ends."""
        import concurrent.futures

        ahead = self.ahead  # heap of (-size, arrival, path)
        arrival = itertools.count()
        exhausted = False
        first_fill = time.monotonic() + FIRST_FILL
        self.reader = PathReader(paths, self.finished.put)
        if self.workers is not None:
            self.workers.refresh()  # probed while the first paths are read
        while True:
            # Taken off before each is handed out: what a stop finds here
            # was made and never handed out.
            while self.ready:
                yield self.ready.popleft()
            jobs = self.capacity()
            if not exhausted and len(ahead) < READ_AHEAD:
                taken, exhausted = self.reader.take(READ_AHEAD - len(ahead))
                for size, path in taken:
                    heapq.heappush(ahead, (-size, next(arrival), path))
            if first_fill is not None:
                # Before the first dispatch the window fills while the
                # workers start, so that the largest files of a short list
                # go first wherever they are listed.
                now = time.monotonic()
                if self.on_first_paths is not None and (exhausted or len(ahead) >= READ_AHEAD_STEP
                                                        or now >= first_fill):
                    self.on_first_paths(len(ahead) if exhausted else READ_AHEAD)
                    self.on_first_paths = None
                if not (exhausted or len(ahead) >= READ_AHEAD
                        or (now >= first_fill and self.workers_ready.is_set())):
                    self.wait_for_news(min(0.5, max(0.001, first_fill - now)))
                    continue
                first_fill = None
            if self.client is not None:
                self.requeue_stranded()
            while len(self.pending) < 2 * jobs and (ahead or self.retry):
                where = self.dispatch_to()
                if where is False:  # no worker that can run the tasks yet
                    break
                if self.retry and self.submit_retry(where):
                    continue
                if not ahead:  # what waits, waits for other workers
                    break
                # The tail is split finer, so that every worker gets a share.
                size = self.chunk_size if not exhausted else max(1, min(self.chunk_size, -(-len(ahead) // (2 * jobs))))
                chunk = []
                while ahead and len(chunk) < size:
                    entry = heapq.heappop(ahead)
                    if not (self.blind_to or self.denied) or self.for_others(entry):
                        chunk.append(entry)
                if chunk:
                    self.submit(chunk, where)
            if self.ready:
                continue
            if not self.pending and exhausted and not (ahead or self.retry):
                break
            future = self.wait_for_news(0.5)
            if future is None:
                self.check_executor()
                continue
            if future in self.sighting:
                self.judge_sight(future)
                continue
            chunk = self.pending.pop(future, None)
            self.restricted.pop(future, None)
            if chunk is None:
                continue
            error = concurrent.futures.CancelledError() if future.cancelled() else future.exception()
            if error is None:
                if self.client is not None:  # the paths it did not start wait for the next task
                    done, groups, unseen, worker = future.result()
                    for entry in chunk[done:]:
                        heapq.heappush(ahead, entry)
                    groups = groups + self.judge_unseen(worker, chunk[:done], unseen)
                else:
                    groups, unseen = future.result()
                    groups = groups + self.judge_unseen(None, chunk, unseen)
                self.ready.extend(groups)
                continue
            self.lost += len(chunk)
            self.cause = self.cause or error_text(error)
            self.check_executor()
        for future in self.sighting:
            future.cancel()
        # What the paths raised comes once every path taken before it has
        # its records.
        if self.reader.error is not None:
            raise self.reader.error from (self.cluster_error() if self.unvalidated() else None)
        if self.unvalidated():
            raise self.cluster_error()

    # A Dask worker may not see every file that this process reads (a
    # machine without one of the shares, a stale negative lookup, a link
    # that resolves elsewhere there). A file that a worker could not take as
    # a regular file it reads, and this process can, goes to the other
    # workers: that is the worker's view, not the file's. When the worker
    # could not open the file's folder, so do the other files of that
    # folder from then on; any other error is that file's alone. A worker
    # is judged only by the folders it has failed: however the list is
    # ordered, every other file reaches it. Once every worker that can run
    # the tasks has failed a file, it waits for other workers to join as
    # long as a run waits for its first worker, and then gets no record (a
    # read error is never a result) and is counted.

    def judge_unseen(self, worker, done, unseen):
        """The records of the files of ``done`` that the task could not take
        and that are theirs all the same (what this process sees at their
        path is no regular file it reads either), a list a file; the others
        go to the other workers, or are counted as not validated."""
        # What the workers before this one could not read, of the files
        # that came back now: kept only for those that fail again.
        tried = {entry[1]: self.denied.pop(entry[1]) for entry in done if entry[1] in self.denied} \
            if self.denied else {}
        kept = []
        for index, (why, folder_wide), records in unseen:
            entry = done[index]
            path = entry[2] if self.folder is None else os.path.join(self.folder, entry[2])
            # This process fares no better: no worker is to blame, and the
            # error is the file's record (a resume validates it again).
            if worker is None or own_view(path) is not None:
                kept.append(records)
                continue
            if folder_wide:
                if entry[1] in tried:
                    self.denied[entry[1]] = tried[entry[1]]
                if self.judge_blind(worker, folder_of(path), why):
                    self.look_ahead(worker)
            else:
                self.denied[entry[1]] = (tried.get(entry[1], (frozenset(),))[0] | {worker}, why)
            self.for_others(entry)
        return kept

    def judge_blind(self, worker, folder, why):
        """Notes that the worker cannot open the folder; whether it was
        not known."""
        if (worker, folder) in self.blind:
            return False
        self.blind[worker, folder] = why
        self.blind_to.setdefault(folder, set()).add(worker)
        return True

    def look_ahead(self, worker):
        """Asks a worker that failed a folder, in one task, which other
        folders of the files waiting it cannot open either, so that a list
        of many such folders costs a task per window of paths, not a failed
        task per folder and worker."""
        if worker in (asked for asked, _paths in self.sighting.values()):
            return
        folders = {}
        for entry in itertools.chain(self.ahead, *self.retry.values()):
            path = os.path.join(self.folder, entry[2])
            folder = folder_of(path)
            if folder not in folders and worker not in self.blind_to.get(folder, ()):
                folders[folder] = path
        if not folders:
            return
        paths = list(folders.values())
        try:
            future = self.executor.submit(folders_out_of_sight, paths, workers=[worker], allow_other_workers=False)
        except Exception:  # noqa: BLE001  the files themselves find out
            return
        self.sighting[future] = (worker, paths)
        future.add_done_callback(self.finished.put)

    def judge_sight(self, future):
        worker, paths = self.sighting.pop(future)
        if future.cancelled() or future.exception() is not None:
            return
        _worker, hidden = future.result()
        for index, why in hidden:
            if folder_problem(paths[index]) is None:  # else gone meanwhile: its files say so
                self.judge_blind(worker, folder_of(paths[index]), why)

    def shunned(self, entry):
        """The workers that cannot take the file: blind to its folder, or
        failed by the file itself."""
        workers = self.blind_to.get(folder_of(os.path.join(self.folder, entry[2])), set()) if self.blind_to else set()
        denied = self.denied.get(entry[1])
        return workers | denied[0] if denied is not None else workers

    def for_others(self, entry):
        """Whether the file may go to any worker; else it waits for the
        workers that have not failed it."""
        shunned = self.shunned(entry)
        if not shunned:
            return True
        self.retry.setdefault(frozenset(shunned), []).append(entry)
        return False

    def submit_retry(self, where):
        """Submits files that some workers cannot take to the others, a
        chunk of those shunned by the same workers; whether it did (else
        every file waiting here waits for workers that may join: once they
        have waited as long as a run waits for its first worker, they are
        given up)."""
        usable = where if where is not None else frozenset()
        shunned = next((workers for workers in self.retry if not usable <= workers), None)
        if shunned is None:
            now = time.monotonic()
            if self.stranded is None or self.stranded[1] != usable:
                self.stranded = (now, usable)
                if self.waiting is not None and dask_wait() > 0:
                    said, self.waiting = self.waiting, None
                    said(sum(len(files) for files in self.retry.values()), dask_wait())
            if now - self.stranded[0] >= dask_wait():
                self.stranded = None
                for workers in list(self.retry):
                    self.give_up(self.retry.pop(workers))
                return True
            return False
        self.stranded = None
        waiting = self.retry[shunned]
        taken = waiting[-self.chunk_size:]
        del waiting[-self.chunk_size:]
        if not waiting:
            del self.retry[shunned]
        chunk = []
        for entry in taken:
            # More workers may have failed its folder since it waits here.
            if self.shunned(entry) == shunned:
                chunk.append(entry)
            elif self.for_others(entry):
                heapq.heappush(self.ahead, entry)
        if chunk:
            self.submit(chunk, usable - shunned)
        return True

    def give_up(self, entries):
        """Files that every worker able to run the tasks failed: counted,
        with why for those that no worker could read though it opened their
        folder."""
        for entry in entries:
            denied = self.denied.pop(entry[1], None)
            if denied is not None:
                self.unread.append((entry[2], denied[1]))
            else:
                self.unseen += 1

    def dispatch_to(self):
        """The workers the next task may run on: None for any (and on Dask
        when none has joined, so that the task waits for the first, as a
        cluster that grows on demand needs), False while none of those
        joined is known to run the tasks."""
        if self.workers is None:
            return None
        usable = self.workers.usable()
        if usable:
            return usable
        return None if not self.workers.joined else False

    def requeue_stranded(self):
        """Takes back the tasks held for workers that have all left since
        (Dask would keep them waiting for those workers)."""
        if not self.restricted and not self.sighting:
            return
        joined = self.workers.joined
        for future, workers in list(self.restricted.items()):
            if not workers & joined.keys() and future.cancel():
                del self.restricted[future]
                for entry in self.pending.pop(future):
                    heapq.heappush(self.ahead, entry)
        for future, (worker, _paths) in list(self.sighting.items()):
            if worker not in joined and future.cancel():
                del self.sighting[future]

    def unvalidated(self):
        """How many files the run has given up so far."""
        return self.lost + self.unseen + len(self.unread)

    def cluster_error(self):
        """The ClusterError of a run that lost files' tasks, or left the
        files that no worker could open or read."""
        reasons = []
        if self.lost:
            reasons.append(f"the executor lost their tasks ({self.cause})")
        if self.unseen:
            reasons.append("their Dask workers cannot open them")
        if self.unread:
            reasons.append("no Dask worker can read them")
        count = self.unvalidated()
        return ClusterError(f"{count} files were not validated: {' and '.join(reasons)}", count, self.notes())

    def notes(self):
        """The lines that name what kept files from being validated: the
        folders that workers cannot open, by their common parents, and the
        files that no worker could read."""
        notes = blind_notes(self.blind)
        notes += named_files(self.unread, "no Dask worker can read {path}, which this command reads: {why}",
                             "and {count} more files that no Dask worker can read")
        return notes

    def wait_for_news(self, seconds):
        """The next task done, or a wake-up (paths arrived, a worker
        ready): None when nothing came within ``seconds``."""
        try:
            return self.finished.get(timeout=seconds)
        except queue.Empty:
            return None

    def worker_ready(self):
        self.workers_ready.set()
        self.finished.put(WAKE)

    def submit(self, chunk, workers=None):
        paths = [path for _size, _arrival, path in chunk]
        try:
            if self.client is not None:
                # Joined, not normalised: "link/.." must mean what it means here.
                absolute = [os.path.join(self.folder, path) for path in paths]
                where = {} if workers is None else {"workers": sorted(workers), "allow_other_workers": False}
                future = self.executor.submit(validate_while, absolute, self.settings, self.stop_file,
                                              DASK_TASK_SECONDS, None if absolute == paths else paths, **where)
                if workers is not None:
                    self.restricted[future] = workers
            else:
                future = self.executor.submit(validate_files_of, paths, self.settings, self.stop_file)
        except Exception as error:  # a broken or closed pool
            count = self.unrecorded() + len(chunk)
            raise ClusterError(f"the executor cannot run tasks: {error_text(error)}; {count} files were not "
                               "validated", count) from None
        self.pending[future] = chunk
        future.add_done_callback(self.finished.put)

    def check_executor(self):
        """Ends the run when the executor can run nothing more: a Dask client
        that lost its scheduler cancels every task and then waits in vain;
        workers that cannot run the tasks, none beside them for as long as
        the command waits for one at its start, would be waited for in vain
        too."""
        if self.client is None:
            return
        if self.client.status != "running":
            count = self.unrecorded()
            raise ClusterError(f"lost the connection to the Dask scheduler; {count} files were not validated", count,
                               self.notes())
        unusable = self.workers.unusable_for()
        if unusable is not None and unusable >= dask_wait():
            count = self.unrecorded()
            raise ClusterError(f"no Dask worker can run the tasks: {self.workers.problems_text()}; {count} files "
                               "were not validated", count, self.notes())

    def in_flight(self):
        """The files of the tasks not done (a Dask task has several)."""
        return sum(len(chunk) for chunk in self.pending.values())

    def unrecorded(self):
        """Every file given that has no record and gets none now: those of
        the tasks lost and in flight, those read ahead or waiting for
        other workers, those no worker could open or read, and the rest of
        the list (read to its end, and counted)."""
        return (self.lost + self.in_flight() + len(self.ahead) + sum(len(files) for files in self.retry.values())
                + self.unseen + len(self.unread)
                + (self.reader.count_rest() if self.reader is not None else 0))

    def stop(self):
        """Asks the running tasks to stop and cancels those not started.
        Dask workers may be on other machines, where the stop file is not
        seen: each worker is told instead, in its memory. What was made
        before, and not handed out, is kept in ``made``."""
        self.made = [*self.ready, *self.groups_done()]
        self.ready.clear()
        if self.reader is not None:
            self.reader.stop()
        try:
            os.close(os.open(self.stop_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
        except Exception:  # noqa: BLE001  also when the interpreter is ending
            pass
        if self.client is not None:
            if self.client.status == "running":  # else cancelling would only fail to reach the scheduler
                tell_workers(self.client, self.stop_file, [*self.pending, *self.sighting])
            return
        for future in self.pending:
            future.cancel()

    def wait_running(self, patience):
        """Waits, ``patience`` seconds at most, for the tasks of a stopped
        run that the pool had started to end: each ends within a poll of
        the stop request, killing its file in flight. A Dask task is not
        waited for: its workers were told."""
        import concurrent.futures

        running = [future for future in self.pending if not future.done()]
        if self.client is None and running:
            concurrent.futures.wait(running, timeout=patience)

    def groups_done(self, patience=2.0):
        """The records of the tasks that have ended well and were not taken
        yet, a list a file. A Dask task's records are fetched from its
        worker, each in a round trip: what ``patience`` seconds do not bring
        (a cluster too busy to answer, or gone) is left for a resume, so
        that a stop still ends at once."""
        done = [future for future in self.pending if future.done() and not future.cancelled()]
        if self.client is None:
            return [group for future in done if future.exception() is None for group in future.result()[0]]
        fetched = []

        def fetch():
            for future in done:
                if future.exception() is None:
                    fetched.append(future.result()[1])

        thread = threading.Thread(target=quietly, args=(fetch,), daemon=True, name="lumret-stop-fetch")
        try:
            thread.start()
        except RuntimeError:  # the interpreter is ending
            return []
        thread.join(patience)
        return [group for groups in list(fetched) for group in groups]

    def settle(self):
        """Removes the stop request once no task of the run can start any
        more: a pool may start a task it could not cancel (a process pool
        queues a few ahead of its workers) at any time later, and that task
        must still see it. Returns at once; what is left at exit goes then.
        A cancelled Dask task is done here while it may still run on its
        worker: the request stays until this process ends."""
        left = [future for future in self.pending if not future.done()]
        if self.client is not None:
            _stop_files.add(self.stop_file)
            return
        if not left:
            remove_stop_file(self.stop_file)
            return
        _stop_files.add(self.stop_file)
        count, lock = [len(left)], threading.Lock()

        def ended(_future):
            with lock:
                count[0] -= 1
                last = count[0] == 0
            if last:
                remove_stop_file(self.stop_file)

        for future in left:
            future.add_done_callback(ended)


WAKE = object()  # put among the tasks done: there is news of another kind


class PathReader:
    """Reads the paths, with each one's size, in a thread of its own, so that
    neither a list that arrives slowly nor a slow file system holds back the
    records of the files already done. At most READ_AHEAD paths wait here;
    ``wake`` is called when paths arrive where none waited, and at the end."""
    def __init__(self, paths, wake):
        self.paths, self.wake = paths, wake
        self.entries = collections.deque()  # (size, path)
        self.ended = self.stopped = False
        self.counting = False  # the run cannot go on: the rest is only counted
        self.counted = 0
        self.error = None  # what reading the paths raised
        self.room = threading.Condition()
        threading.Thread(target=self.read, daemon=True, name="lumret-paths").start()

    def read(self):
        try:
            for path in self.paths:
                if self.counting:
                    self.counted += 1
                    continue
                path = os.fspath(path)
                entry = (file_size(path) or 0, path)
                with self.room:
                    while len(self.entries) >= READ_AHEAD and not (self.stopped or self.counting):
                        self.room.wait()
                    if self.stopped:
                        return
                    if self.counting:
                        self.counted += 1
                        continue
                    self.entries.append(entry)
                    first = len(self.entries) == 1
                if first:
                    self.wake(WAKE)
        except BaseException as error:  # noqa: BLE001  raised again where the paths are taken
            self.error = error
        with self.room:
            self.ended = True
            self.room.notify_all()
        self.wake(WAKE)

    def take(self, most):
        """Up to ``most`` of the paths arrived, and whether the list ended
        with them."""
        with self.room:
            taken = [self.entries.popleft() for _ in range(min(most, len(self.entries)))]
            # The reader is woken once a step's room is free, not for
            # each path taken: a thread switch a file cost more than the
            # rest of a missing file's handling.
            if taken and len(self.entries) <= READ_AHEAD - READ_AHEAD_STEP:
                self.room.notify()
            return taken, self.ended and not self.entries

    def count_rest(self):
        """How many paths wait here and are left in the list, which is read
        to its end for this (without looking at the files); none is taken
        any more."""
        with self.room:
            self.counting = True
            self.room.notify()
            while not (self.ended or self.stopped):
                self.room.wait()
            count = len(self.entries) + self.counted
            self.entries.clear()
            return count

    def stop(self):
        """Takes no more paths (one being read is read to its end)."""
        with self.room:
            self.stopped = True
            self.room.notify()


_stop_files = set()  # stop requests that wait for their run's last task


def remove_stop_file(path):
    _stop_files.discard(path)
    try:
        os.unlink(path)
    except OSError:
        pass


def end_of_process():
    """What this process leaves behind as it ends: its validating children
    are stopped and its stop requests removed."""
    close_children(every=True)
    for path in list(_stop_files):
        remove_stop_file(path)


atexit.register(end_of_process)


def temporary_folder():
    # As tempfile would choose, without the tenth of a second its import
    # costs a command's start on a loaded machine.
    for folder in (os.environ.get("TMPDIR"), os.environ.get("TEMP"), os.environ.get("TMP"), "/tmp", "/var/tmp"):
        if folder and os.access(folder, os.W_OK | os.X_OK):
            return folder
    return os.getcwd()


def _capacity(executor, jobs):
    """How many tasks should run at once, asked before each dispatch; None
    on Dask without ``jobs``: the threads of the workers that can run the
    tasks, as they join and leave."""
    if jobs:
        return lambda: jobs
    if dask_client(executor) is not None:
        return None
    count = getattr(executor, "_max_workers", None) or cpu_count()
    return lambda: count


def dask_client(executor):
    """The Dask client behind ``client.get_executor()``, else None."""
    if type(executor).__module__.startswith("distributed."):
        return getattr(executor, "_client", None)
    return None


def probe():
    """What a Dask probe runs: the imports that every task needs, and the
    build they are (build_id)."""
    import _lumret  # noqa: F401
    from . import worker  # noqa: F401
    return build_id()


_build = []


def build_id():
    """A digest of what this process runs of lumret: the package's sources
    and the extension module, read once. A task is only as good as the code
    at both ends: a worker of another build, however alike its version,
    would unpack and run a task of another shape. For the tests only:
    LUMRET_TEST_BUILD names the build in place of the digest."""
    if not _build:
        import hashlib

        import _lumret

        named = os.environ.get("LUMRET_TEST_BUILD")
        if named:
            _build.append(named)
            return named
        here = os.path.dirname(os.path.abspath(__file__))
        files = sorted(os.path.join(here, name) for name in os.listdir(here) if name.endswith(".py"))
        digest = hashlib.blake2b(digest_size=8)
        module = os.path.abspath(_lumret.__file__)
        # The module's own build-id, which the linker derives from all of
        # it, saves reading tens of megabytes at each start.
        linked = elf_build_id(module)
        if linked is not None:
            digest.update(b"build-id\0" + linked)
        else:
            files.append(module)
        for path in files:
            with open(path, "rb") as stream:
                data = stream.read()
            digest.update(os.path.basename(path).encode() + b"\0" + len(data).to_bytes(8, "little") + data)
        _build.append(digest.hexdigest())
    return _build[0]


def elf_build_id(path):
    """The GNU build-id note of an ELF file, else None."""
    try:
        with open(path, "rb") as stream:
            head = stream.read(64)
            if len(head) < 52 or head[:4] != b"\x7fELF" or head[4] not in (1, 2):
                return None
            wide, order = head[4] == 2, "<" if head[5] == 1 else ">"
            table_at = struct.unpack_from(order + ("Q" if wide else "I"), head, 32 if wide else 28)[0]
            entry_size, entries = struct.unpack_from(order + "HH", head, 54 if wide else 42)
            stream.seek(table_at)
            table = stream.read(min(entry_size * entries, 1 << 16))
            for start in range(0, len(table) - entry_size + 1, max(entry_size, 1)):
                if struct.unpack_from(order + "I", table, start)[0] != 4:  # PT_NOTE
                    continue
                at, size = (struct.unpack_from(order + "QQ", table, start + 8)[0],
                            struct.unpack_from(order + "Q", table, start + 32)[0]) if wide else (
                    struct.unpack_from(order + "I", table, start + 4)[0],
                    struct.unpack_from(order + "I", table, start + 16)[0])
                stream.seek(at)
                notes = stream.read(min(size, 1 << 16))
                offset = 0
                while offset + 12 <= len(notes):
                    name_size, data_size, kind = struct.unpack_from(order + "III", notes, offset)
                    data_at = offset + 12 + (name_size + 3) // 4 * 4
                    if kind == 3 and notes[offset + 12:offset + 12 + name_size] == b"GNU\0":  # NT_GNU_BUILD_ID
                        return notes[data_at:data_at + data_size]
                    offset = data_at + (data_size + 3) // 4 * 4
    except (OSError, struct.error):
        return None
    return None


DASK_WAIT = 60.0  # seconds the command waits for a Dask worker that can run the tasks


def dask_wait():
    # For the tests of the wait only: LUMRET_TEST_DASK_WAIT sets it shorter.
    return float(os.environ.get("LUMRET_TEST_DASK_WAIT", DASK_WAIT))


def probe_workers(client, workers):
    """{worker: None when it can run the tasks, else why not}."""
    results = client.run(probe, workers=list(workers), on_error="return")
    return {worker: probe_problem(results.get(worker, NO_ANSWER)) for worker in workers}


NO_ANSWER = object()


def probe_problem(answer):
    """Why a process whose probe answered so cannot run the tasks, else
    None."""
    if answer is NO_ANSWER:
        return "it did not answer"
    if isinstance(answer, BaseException):
        return error_text(answer)
    if answer == build_id():
        return None
    # An older package's probe said only True: that it imports.
    other = "an older one" if answer is True else clean_text(str(answer))
    return f"it runs another build of lumret ({other}; this command runs {build_id()})"


def problems_text(problems):
    return "; ".join(f"{worker}: {problem}" for worker, problem in sorted(problems.items()))


def check_dask(client, waiting=None, unusable=None):
    """Probes that the Dask scheduler and workers can run the tasks (a
    scheduler or worker whose Python cannot import this package fails every
    task it touches). Returns once a worker that can has joined;
    ``unusable(worker, problem)`` is called for each that cannot as it
    joins. Raises ClusterError when the scheduler cannot, or when no worker
    that can has joined within dask_wait() seconds (one may join just after
    one that cannot). ``waiting(patience, joined)`` is called once when none
    that can has joined yet (``joined``: some that cannot have), so that the
    wait is said."""
    patience = dask_wait()
    try:
        answer = client.run_on_scheduler(probe)
    except OSError:  # the scheduler is gone: it cannot be reached
        raise
    except Exception as error:  # noqa: BLE001  whatever it raised, it cannot
        answer = error
    problem = probe_problem(answer)
    if problem is not None:
        raise ClusterError(f"the Dask scheduler cannot run the tasks: {problem}", 0)
    deadline = time.monotonic() + patience
    problems = {}  # worker address -> None when it can
    while True:
        workers = set(client.scheduler_info()["workers"])
        new = sorted(workers - problems.keys())
        if new:
            found = probe_workers(client, new)
            problems.update(found)
            for worker in new:
                if found[worker] is not None and unusable is not None:
                    unusable(worker, found[worker])
        if any(problems[worker] is None for worker in workers):
            return
        if time.monotonic() >= deadline:
            if problems:
                raise ClusterError(f"no Dask worker can run the tasks: {problems_text(problems)}", 0)
            raise ClusterError(f"no Dask worker joined within {patience:g} s", 0)
        if waiting is not None:
            waiting(patience, bool(workers))
            waiting = None
        time.sleep(0.5)


def blind_notes(blind):
    """The lines that name the folders Dask workers cannot open (``blind``:
    (worker, folder) -> why): each folder when they are few, else their
    common parents (common_parents), each with its workers and why; a
    folder is counted once however many workers failed it."""
    folders = {}  # folder -> (its workers, why)
    for (worker, folder), why in sorted(blind.items()):
        folders.setdefault(folder, (set(), why))[0].add(worker)
    notes = []
    for key, members in sorted(common_parents(list(folders), BLIND_NOTES).items()):
        workers = sorted(set().union(*(folders[member][0] for member in members)))
        why = collections.Counter(folders[member][1] for member in members).most_common(1)[0][0]
        named = f"the Dask worker {workers[0]}" if len(workers) == 1 else f"the Dask workers {listed(workers)}"
        where = members[0] if len(members) == 1 else f"{len(members)} folders under {key}"
        notes.append(f"{named} cannot open the files in {where} ({why}), which this command reads")
    return notes


def common_parents(folders, most):
    """{parent: the folders under it (or it)}: at most ``most`` groups,
    each named by the deepest folder its folders share; from the one group
    of them all, the largest group that can be split into the groups of
    its subfolders without passing ``most`` is split, until none can."""
    def shared(members):
        try:
            return os.path.commonpath(members)
        except ValueError:  # absolute and relative paths: none in common
            return ""

    def split(key, members):
        parts = {}
        for member in members:
            below = member[len(key):].lstrip(os.sep).split(os.sep)[0] if member != key else None
            parts.setdefault(below, []).append(member)
        return {shared(part): part for part in parts.values()}

    groups = {shared(folders): folders} if folders else {}
    while True:
        for key, members in sorted(groups.items(), key=lambda group: -len(group[1])):
            parts = split(key, members) if len(members) > 1 else {}
            if len(parts) > 1 and len(groups) - 1 + len(parts) <= most:
                del groups[key]
                groups.update(parts)
                break
        else:
            return groups


def listed(names, most=4):
    """Names as "a, b and c", the first ``most`` of many and the count of the others."""
    if len(names) > most:
        names = [*names[:most - 1], f"{len(names) - most + 1} others"]
    return names[0] if len(names) == 1 else f"{', '.join(names[:-1])} and {names[-1]}"


def named_files(files, line, more):
    """A line for each of the first BLIND_NOTES (path, why) of ``files`` by
    path, then one that counts the others."""
    notes = [line.format(path=path, why=why) for path, why in sorted(files)[:BLIND_NOTES]]
    if len(files) > BLIND_NOTES:
        notes.append(more.format(count=len(files) - BLIND_NOTES))
    return notes


class DaskWorkers:
    """The workers of a Dask cluster and those of them that can run the
    tasks, asked at most once a second. Each worker is probed as it joins,
    in a thread of its own, so that one that does not answer holds nothing
    back; until it has answered it is given no task."""
    def __init__(self, client, wake):
        self.client, self.wake = client, wake
        self.joined = {}  # worker address -> its thread count
        self.problems = {}  # worker address -> None when it can run the tasks, else why not
        self.can = frozenset()  # the joined workers that can run the tasks
        self.cannot = False  # whether some joined worker cannot
        self.asked_at = -1e9
        self.probing = False
        self.none_usable_since = None  # while only workers that cannot run the tasks have joined
        self.lock = threading.Lock()

    def refresh(self):
        now = time.monotonic()
        if now - self.asked_at < 1.0 or self.client.status != "running":
            return
        self.asked_at = now
        try:
            self.joined = dict(self.client.nthreads())
        except Exception:  # noqa: BLE001  the scheduler is gone: check_executor says so
            return
        with self.lock:
            for address in self.problems.keys() - self.joined.keys():
                del self.problems[address]  # probed again should it join again
            self.sort()
            new = sorted(self.joined.keys() - self.problems.keys())
            if not new or self.probing:
                return
            self.probing = True
        try:
            threading.Thread(target=self.probe, args=(new,), daemon=True, name="lumret-probe").start()
        except RuntimeError:  # the interpreter is ending
            self.probing = False

    def probe(self, workers):
        found = {}
        try:
            found = probe_workers(self.client, workers)
        except Exception:  # noqa: BLE001  asked again at the next refresh
            pass
        with self.lock:
            self.problems.update(found)
            self.probing = False
            self.sort()
        self.asked_at = -1e9  # workers that joined meanwhile are probed at once
        self.wake(WAKE)

    def sort(self):
        """Sorts the joined workers by their probes (under the lock)."""
        self.can = frozenset(worker for worker in self.joined
                             if worker in self.problems and self.problems[worker] is None)
        self.cannot = any(self.problems.get(worker) is not None for worker in self.joined)

    def usable(self):
        """The workers that can run the tasks."""
        self.refresh()
        usable = self.can
        if usable or not self.cannot:
            self.none_usable_since = None
        elif self.none_usable_since is None:
            self.none_usable_since = time.monotonic()
        return usable

    def unusable_for(self):
        """Seconds for which only workers that cannot run the tasks have
        been joined, else None."""
        self.usable()
        return None if self.none_usable_since is None else time.monotonic() - self.none_usable_since

    def problems_text(self):
        with self.lock:
            return problems_text({worker: problem for worker, problem in self.problems.items() if problem is not None})

    def threads(self):
        """How many tasks should run at once: the threads of the workers
        that can run them (of those joined while none is known to)."""
        usable = self.usable()
        return max(1, sum(count for worker, count in self.joined.items() if worker in usable or not usable))


def error_text(error):
    """The error as "Type: message". An exception that Dask could not
    rebuild where it arrived (its module is missing there) comes as
    Exception('Type("message")'): it is said as the original."""
    text = str(error)
    if type(error) is Exception:
        import ast
        import re

        wrapped = re.fullmatch(r"(\w+(?:Error|Exception))\((['\"].*['\"])\)", text, re.DOTALL)
        if wrapped:
            try:
                return clean_text(f"{wrapped[1]}: {ast.literal_eval(wrapped[2])}")
            except (ValueError, SyntaxError):
                pass
    return clean_text(f"{type(error).__name__}: {text}" if text else type(error).__name__)


# The runs stopped, as told to this process by its Dask scheduler
# (stop_tasks): the latest few, so that a long-lived worker keeps little.
_stopped_runs = {}
STOPPED_RUNS_KEPT = 256


def stop_tasks(stop_file):
    """Runs on every Dask worker when a run stops: its tasks, running or
    yet to start, end without validating more."""
    _stopped_runs[stop_file] = True
    while len(_stopped_runs) > STOPPED_RUNS_KEPT:
        _stopped_runs.pop(next(iter(_stopped_runs)), None)
    return True


def tell_workers(client, stop_file, futures=(), patience=0.75):
    """Tells every Dask worker that the run stopped and cancels the
    ``futures`` of its tasks, side by side; waits ``patience`` seconds at
    most, whatever the scheduler and the workers answer or fail to (a
    worker that is not told in time still has its tasks cancelled, only its
    running file ends by itself; each call to Dask waits for its answer)."""
    def tell():
        client.run(stop_tasks, stop_file, on_error="ignore")

    def cancel():
        for future in futures:
            future.cancel()

    deadline = time.monotonic() + patience
    threads = [threading.Thread(target=quietly, args=(call,), daemon=True, name=f"lumret-stop-{call.__name__}")
               for call in (tell, cancel)]
    for thread in threads:
        try:
            thread.start()
        except RuntimeError:  # the interpreter is ending
            return
    for thread in threads:
        thread.join(max(0.0, deadline - time.monotonic()))


def quietly(call):
    """Calls ``call``, for a thread whose failure nobody waits to hear of
    (the scheduler gone, the client closed meanwhile)."""
    try:
        call()
    except Exception:  # noqa: BLE001
        pass


def stop_requested(stop_file):
    return stop_file is not None and (stop_file in _stopped_runs or os.path.exists(stop_file))


def validate_chunk(paths, settings, stop_file=None):
    """The task: the records of each path of the chunk, in order. Never
    raises for a file: whatever happens to one becomes its record. Once
    ``stop_file`` exists the run was stopped: the task returns at once and
    starts no worker (what it returns is read by nobody)."""
    records = []
    for path in paths:  # one at a time: a file that could not be read keeps its place
        _done, groups, unseen, _worker = validate_while([path], settings, stop_file, float("inf"))
        records += [record for group in groups + [found for _index, _problem, found in unseen] for record in group]
    return records


def validate_files_of(paths, settings, stop_file=None):
    """The task of a local pool: (the records of the files, a list a file,
    so that the driver knows where each file's records end; the files that
    could not be read as (their index, view_problem's answer, their
    records)). On this machine the task sees what the command sees."""
    _done, groups, unseen, _worker = validate_while(paths, settings, stop_file, float("inf"))
    return groups, unseen


def validate_while(paths, settings, stop_file, seconds, shown=None):
    """The Dask task: (how many paths were done, their records, a list a
    file, the files it could not take as regular files it reads as (their
    index, view_problem's answer, their records), the Dask worker that ran
    it), taking the paths one after another while less than ``seconds``
    have passed (the first always). A file stopped in its middle is not
    done. The records name each file as ``shown`` (default: ``paths``)."""
    started = time.monotonic()
    groups, unseen = [], []
    for done, path in enumerate(paths):
        if stop_requested(stop_file) or (done and time.monotonic() - started >= seconds):
            return done, groups, unseen, worker_address()
        found = (child_validate(_child_for(settings), path, settings, stop_file) if settings.isolated
                 else validate_one(path, settings))
        if not found and stop_requested(stop_file):  # stopped in its middle
            return done, groups, unseen, worker_address()
        if not found:
            continue
        if shown is not None:
            found = [dataclasses.replace(record, path=shown[done]) for record in found]
        problem = view_problem(path, found)
        if problem is not None:
            unseen.append((done, problem, found))
        else:
            groups.append(found)
    return len(paths), groups, unseen, worker_address()


def folders_out_of_sight(paths):
    """The Dask task that judges many folders at once: (the worker that ran
    it, the index and reason of each path, one a folder, whose folder it
    cannot open)."""
    hidden = []
    for index, path in enumerate(paths):
        problem = folder_problem(path)
        if problem is not None:
            hidden.append((index, problem))
    return worker_address(), hidden


def view_problem(path, records):
    """(why, whether the file's folder cannot be opened) when the records
    say only that this process could not take the path as a regular file
    it reads (cannot open, look at or read it, or finds no regular file
    there); else None: the records are the file's. Whatever the error, it
    is this process's view of the file: the folder is judged unseen only
    when it cannot be opened."""
    if not records or not all(record.verdict == "error" for record in records):
        return None
    said = records[0].error or ""
    if not (said.startswith(READ_ERROR) or said == NOT_REGULAR):
        return None
    try:
        os.stat(path)
    except OSError:
        folder = folder_problem(path)
        if folder is not None:
            return folder, True
    except ValueError:  # a NUL in the path: no machine opens it
        pass
    return said.removeprefix(READ_ERROR), False


def folder_problem(path):
    """Why this process cannot open the folder of a file, else None."""
    try:
        os.close(os.open(folder_of(path) or os.curdir, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC))
    except OSError as error:
        return error.strerror or str(error)
    except ValueError:
        return None
    return None


def folder_of(path):
    """The folder of a file, as judged for a worker's sight."""
    return os.path.dirname(os.path.normpath(path))


def own_view(path):
    """Why this process cannot take the path as a regular file it reads
    (never blocking on a FIFO), else None."""
    try:
        status = os.stat(path)
        if not stat.S_ISREG(status.st_mode):
            return os.strerror(errno.EISDIR) if stat.S_ISDIR(status.st_mode) else NOT_REGULAR
        os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC))
    except OSError as error:
        return error.strerror or str(error)
    except ValueError as error:
        return str(error)
    return None


def worker_address():
    """The address of the Dask worker running this task, else None."""
    if "distributed" not in sys.modules:
        return None
    try:
        from distributed import get_worker

        return get_worker().address
    except Exception:  # noqa: BLE001  not on a Dask worker
        return None


# ---------------------------------------------------------------------------
# The supervised child. One per thread that runs tasks, kept between tasks:
# starting an interpreter costs far more than validating a typical file.
#
# From the child first a line "ready", once it can validate. To it: a 4-byte
# big-endian length and the path's bytes, then a NUL and the run's stop
# request, if any. From it: one line of JSON per path, the list of its
# records' dicts without the path, empty when the run stopped before it took
# the file (see worker.py).

@dataclass
class Child:
    settings: Settings
    process: "subprocess.Popen | None" = None
    stdout: bytearray = None
    stderr: bytearray = None
    ready: bool = False  # it said "ready"


_children = {}  # the thread that supervises it -> Child
_children_lock = threading.Lock()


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


def start_supervisors(executor, settings, count, on_ready=lambda: None, stop_file=None):
    """Has ``count`` threads of the driver's own pool each start its child
    at once, side by side while the paths are read, rather than on its
    first file: a child's start costs more than a typical file. ``on_ready``
    is called as each child can take a file (or could not start); once
    ``stop_file`` exists, a child that is starting is stopped."""
    if count < 1:
        on_ready()
        return
    barrier = threading.Barrier(count)
    for _ in range(count):
        executor.submit(_start_own_child, settings, barrier, on_ready, stop_file)


def _start_own_child(settings, barrier, on_ready, stop_file):
    child = _child_for(settings)
    try:
        try:
            if child.process is None:
                start_child(child)
        finally:
            # Each waits for the others, so that each starts on a thread of
            # its own (the thread's end kills its child).
            try:
                barrier.wait(timeout=10)
            except threading.BrokenBarrierError:
                pass
        if child.process is not None and not child.ready:
            # Read here, so that the run knows when a file can start.
            child.ready = _read_line(child, child.process, time.monotonic() + START_ALLOWANCE, stop_file) == b"ready"
            if not child.ready:
                stop_child(child)
    except Exception:  # noqa: BLE001  the first file's task starts it again and records why it cannot
        stop_child(child)
    finally:
        on_ready()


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
    import subprocess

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
    child.ready = False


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


def child_validate(child, path, settings, stop_file=None):
    """The records of one path, validated by the child (started, or started
    again, as needed); none when the run was stopped meanwhile."""
    start = time.monotonic()
    # A record the child cannot make (timeout, crash) says what the file was
    # as it was handed out: one replaced meanwhile was never validated, and a
    # resume must see that it changed.
    status = file_status(path)
    try:
        if child.process is not None and child.process.poll() is not None:
            stop_child(child)  # it ended while idle: nothing of this file's
        if child.process is None:
            if stop_requested(stop_file):
                return []
            start_child(child)
        if not child.ready:
            # The time limit is the file's: the interpreter's start, slow on
            # a loaded machine, is not charged to it.
            ready = _read_line(child, child.process, time.monotonic() + START_ALLOWANCE, stop_file)
            if ready is STOPPED:
                stop_child(child)
                return []
            if ready != b"ready":
                child.process.kill()
                return _outside_records(path, settings, "crashed", _death_text(child, child.process),
                                        time.monotonic() - start, status)
            child.ready = True
            start = time.monotonic()
            status = file_status(path)  # as handed out, after the child's start
        if stop_requested(stop_file):  # the last moment before the child takes the file
            return []
        process = child.process
        # The child looks for the stop request too, as it takes the file: one
        # handed out just before a stop and read later (a loaded machine) is
        # not started once the run is left.
        encoded = os.fsencode(path) + (b"\0" + os.fsencode(stop_file) if stop_file is not None else b"")
        try:
            process.stdin.write(struct.pack(">I", len(encoded)) + encoded)
            process.stdin.flush()
            line = _read_line(child, process, None if settings.timeout is None else start + settings.timeout,
                              stop_file)
        except BrokenPipeError:
            line = b""
        if line is STOPPED:
            stop_child(child)
            return []
        if line is None:
            stop_child(child)
            return _outside_records(path, settings, "timeout",
                                    f"the validation exceeded the time limit of {settings.timeout:g} s",
                                    time.monotonic() - start, status)
        if not line and stop_requested(stop_file):  # killed by the stop: nobody waits for its record
            stop_child(child)
            return []
        if not line:
            return _outside_records(path, settings, "crashed", _death_text(child, process),
                                    time.monotonic() - start, status)
        return [Record(path, item["size"], item["profile"], item["verdict"],
                       tuple(Failure(**f) for f in item["failures"]), item["error"], item["seconds"], item.get("mtime"))
                for item in json.loads(line)]
    except Exception as error:  # a task must not fail: the file gets the error
        stop_child(child)
        return _outside_records(path, settings, "error", clean_text(f"the worker failed: {type(error).__name__}: "
                                                                    f"{error}"), time.monotonic() - start, status)


def _outside_records(path, settings, verdict, text, seconds, status):
    size, mtime = status
    return [Record(path, size, code, verdict, error=text, seconds=seconds, mtime=mtime)
            for code in asked_profiles(settings)]


STOPPED = object()
POLL_MOST = 86400.0  # seconds


def _read_line(child, process, deadline, stop_file=None):
    """The child's next line; None when the deadline passed first, b"" when
    the child ended, STOPPED when the run was stopped. Its stderr is drained
    meanwhile (its tail explains a death)."""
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
            # poll takes milliseconds in a C int: a far deadline is waited
            # for a day at a time.
            wait = max(1, int(min(wait, POLL_MOST) * 1000) + 1)
        if stop_file is not None:
            if stop_requested(stop_file):
                return STOPPED
            wait = STOP_POLL_MS if wait is None else min(wait, STOP_POLL_MS)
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
    import subprocess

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
