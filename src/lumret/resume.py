"""Resuming a run: what its outputs hold, and what completes them.

The outputs hold the same files in the same order, each file's records
written to the JSON lines before the CSV; each may end with a torn line, and
its last file's records may be incomplete. The JSON lines decide what was
done when they are given (else the CSV): their files are kept, the last
one too when it is surely whole (a record for each profile asked, or the
two a document can declare); the other output is brought back to them from
where the two part (never JSON lines from CSV rows, which keep no failure
messages: files that only a CSV edited by hand holds are validated again).
A line in the middle that holds no record (fields that are not a record's
included), or a record copied by hand next to its original, costs no record
after it: it is named, and removed when the run ends; one after the last
record is named and cut with the torn line a kill may leave, which is cut
without a word. The page and --from-records read records files the same
way (``groups``), so that they count what resume counts.

A recorded file is known by its path, not by the file a link at its end
names: the path as recorded, its folder taken from the working directory
of the run that recorded it with symbolic links, ``.`` and ``..`` resolved,
its last part as spelled. Two links to one file are two files. The settings
beside an output keep, for each run that added to it, the index of its
first file, its working directory and where the output was from there; a
run whose output is no longer there (the archive moved or copied with its
outputs) is read from where its folder stands from the output now, and,
while its folder is still there, from that folder too; a path inside the
output's folder or the run's is also read inside the folder it moved to. Records without a run (an older run's,
or an output whose settings are gone) are taken from the working directory
of the run resuming them; those of a run whose folder is gone, from that
folder as it was, then from the resuming run's.

A recorded file that the run meets again is validated again when its size
or modification time differs from its record (records without a
modification time, written before it was kept, are judged by size), or
when its record says that it could not be read (no result: that record
goes when the run ends, whatever the file gives now). A
record is current unless a later record of the same path says another size
or time: that one supersedes it, and a record superseded once stays so
(a path's current records are those after its last change, even when a
file restored as it was brings back an earlier size and time). Every count of files is of current records,
and the run that ends rewrites the records superseded away from its outputs,
one output after the other: an output is put in place whole, and its
settings say, while it is rewritten, the runs of the output it replaces
(``rewrite``: how many files that one held, and its runs), so that a kill
at any moment leaves each output with the runs of what it holds. An output
behind the one resume trusts, or that differs from it (not rewritten yet
when the other was), is brought up to it from where they part.
"""
import array
import bisect
import contextlib
import csv
import fcntl
import functools
import hashlib
import io
import itertools
import json
import math
import operator
import os
import re
import signal
import stat
import sys

from .inprocess import read_failed
from .records import (CSV_FIELDS, CSV_HEADER, OLDER_CSV_FIELDS, OLDER_CSV_HEADER, PROFILE_CODES, NotARecord,
                      Record, Tally, group_bytes)


class ResumeError(Exception):
    """The outputs cannot be resumed: the message says why."""


class Stopped(Exception):
    """A stop arrived while the outputs were rewritten: each is whole, as
    it was or rewritten, and the next resume does what is left."""


FREE, TAKEN, REPLACED, SUPERSEDED = 0, 1, 2, 3
UNREAD = -2  # the size kept for a record that says its file could not be read: never as the file is


class Done:
    """The files already recorded, each known by the 64-bit digests of what
    its path names (``path_key``: one, or a few when its run's output moved),
    by its size and modification time when recorded, and by the profiles
    of its records (profile_mask). A file is done when its current records
    hold every profile it is validated under: each of ``needed`` (the bits
    of the profiles asked), or, for the declared profiles, a PDF/A and a
    PDF/UA record, or records that no line which may have been one of
    theirs borders (SHORT). The records of a path that an older run
    recorded twice (given twice), or that a line added by hand holds, are
    one file. A few dozen bytes a file, so that resuming a run of millions
    stays small. The files the run records are added as they are written
    (``recorded``), so that the records they supersede are known."""
    def __init__(self, keyed=(), sizes=(), mtimes=(), masks=(), needed=0):
        # (digest, index of the file among those kept), sorted by digest
        # then by index: equal paths are taken in the order recorded.
        order = sorted(key << 32 | index for key, index in keyed)
        self.digests = array.array("Q", (entry >> 32 for entry in order))
        self.indexes = array.array("I", (entry & 0xFFFFFFFF for entry in order))
        self.sizes = array.array("q", sizes)  # -1: none
        self.mtimes = array.array("d", mtimes)  # NaN: none
        self.masks = array.array("H", masks)
        self.needed = needed
        self.marks = bytearray(len(self.sizes))
        self.cwd = working_folder()
        # The last current records of a path -> the indexes of the others
        # before them: counted as one file.
        self.merged = {}
        for index in superseded(self.digests, self.indexes, self.sizes, self.mtimes, self.masks, self.merged):
            self.marks[index] = SUPERSEDED
        # The files this run recorded (after those kept) of paths recorded
        # before: (digest, index), and the size, time and profiles of each
        # by index.
        self.written = 0
        self.new_keyed = []
        self.new_sizes, self.new_mtimes, self.new_masks = {}, {}, {}

    def key(self, path):
        """The digest of the file a path names, as this run knows it."""
        return file_digest(path, self.cwd)

    def take(self, path, key=None):
        """Whether an earlier run recorded the file of this path (its
        digest ``key``, taken when not given) whole and it is as recorded,
        or this run took it already; a file replaced since, or whose
        records are short, has its records marked, and is validated
        again."""
        if not self.digests:
            return False
        key = file_digest(path, self.cwd) if key is None else key
        at = bisect.bisect_left(self.digests, key)
        current = []
        while at < len(self.digests) and self.digests[at] == key:
            index = self.indexes[at]
            if self.marks[index] == TAKEN:
                return True
            if self.marks[index] == REPLACED:
                return False
            if self.marks[index] == FREE:
                current.append(index)
            at += 1
        if not current:
            return False
        size, mtime = current_state(path)
        done = same_state(self.sizes, self.mtimes, current[-1], -1 if size is None else size,
                          math.nan if mtime is None else mtime) and self.whole(current)
        for index in current:
            self.marks[index] = TAKEN if done else REPLACED
        return done

    def whole(self, indexes):
        """Whether the records of these indexes, one file's, hold every
        profile it is validated under."""
        mask = 0
        for index in indexes:
            mask |= self.masks[index]
        if self.needed:
            return mask & self.needed == self.needed
        return bool(mask & PDF_A_PROFILES and mask & PDF_UA_PROFILES) or not mask & SHORT

    def recorded(self, group):
        """Notes the records of a file this run wrote after those kept:
        those of a path recorded before may supersede its records."""
        index = len(self.marks) + self.written
        self.written += 1
        if not self.holds(group[0].path):
            return
        record = group[0]
        self.new_keyed.append(file_digest(record.path, self.cwd) << 32 | index)
        self.new_sizes[index] = -1 if record.size is None else record.size
        self.new_mtimes[index] = math.nan if record.mtime is None else record.mtime
        self.new_masks[index] = profile_mask(group)

    def dropped(self):
        """The indexes of the records to rewrite away: those a later record
        of the same path supersedes (a file replaced that this run, or one
        killed before it could rewrite them, validated again), or whose
        profiles later records of the path hold, and those that say that a
        file this run met could not be read. The record of a file replaced
        that no run validated again yet stays until one does."""
        unread = ({index for index, mark in enumerate(self.marks) if mark == REPLACED and self.sizes[index] == UNREAD}
                  if UNREAD in self.sizes else set())
        if not self.new_keyed:
            return {index for index, mark in enumerate(self.marks) if mark == SUPERSEDED} | unread
        order = sorted(itertools.chain((key << 32 | index for key, index in zip(self.digests, self.indexes)),
                                       self.new_keyed))
        return superseded(array.array("Q", (entry >> 32 for entry in order)),
                          array.array("I", (entry & 0xFFFFFFFF for entry in order)),
                          Joined(self.sizes, self.new_sizes), Joined(self.mtimes, self.new_mtimes),
                          Joined(self.masks, self.new_masks)) | unread

    def holds(self, path, key=None):
        if not self.digests:
            return False
        key = file_digest(path, self.cwd) if key is None else key
        at = bisect.bisect_left(self.digests, key)
        return at < len(self.digests) and self.digests[at] == key


class Joined:
    """The values of the files kept (an array) and of files recorded after
    them (a dict by index), as one sequence."""
    def __init__(self, kept, added):
        self.kept, self.added = kept, added

    def __getitem__(self, index):
        return self.kept[index] if index < len(self.kept) else self.added[index]


def superseded(digests, indexes, sizes, mtimes, masks=None, merged=None):
    """The indexes of the files whose record a later record of the same path
    that says another size or time supersedes; ``digests`` (with the index
    of the file of each) are sorted by digest, then by index. Each path is
    judged by its whole history: its current records are those that follow
    the last change of size or time, so a record superseded once never
    comes back, whatever later records say (a file restored as it was).
    Given the profiles of each file's records (``masks``, profile_mask),
    so are the current records of a path whose every profile later current
    records of it hold (the file validated again since its records were
    found short, a line copied by hand far from its original); ``merged``
    is then told, for the last current records of each path that has
    others before them, those others' indexes in order: one file, whose
    records are all of theirs (merged_records)."""
    found = set()
    # equal[i]: entries i and i + 1 are of one path (found at C speed: most
    # outputs hold none).
    equal = bytes(map(operator.eq, digests, itertools.islice(digests, 1, None)))
    at = equal.find(1)
    while at >= 0:
        end = at
        while end < len(equal) and equal[end]:
            end += 1
        last = indexes[end]
        current = end
        while current > at and same_state(sizes, mtimes, indexes[current - 1], sizes[last], mtimes[last]):
            current -= 1
        found.update(indexes[other] for other in range(at, current))
        if masks is not None and current < end:
            later, kept = 0, []
            for other in range(end, current - 1, -1):
                index = indexes[other]
                mask = masks[index] & ALL_PROFILES
                if mask & ~later:
                    kept.append(index)
                else:
                    found.add(index)
                later |= mask
            if merged is not None and len(kept) > 1:
                merged[kept[0]] = kept[:0:-1]
        at = equal.find(1, end)
    return found


# The profiles of a file's records as bits (profile_mask), the first for
# records of no profile; and a bit of its own for records that border a
# line that holds none and may have been another record of their file.
PROFILE_BITS = {code: 1 << bit for bit, code in enumerate((None, *PROFILE_CODES))}
ALL_PROFILES = (1 << len(PROFILE_BITS)) - 1
PDF_UA_PROFILES = sum(bit for code, bit in PROFILE_BITS.items() if code and code.startswith("ua"))
PDF_A_PROFILES = ALL_PROFILES & ~PDF_UA_PROFILES & ~PROFILE_BITS[None]
SHORT = 1 << 15


def profile_mask(group):
    mask = 0
    for record in group:
        mask |= PROFILE_BITS.get(record.profile, 1)
    return mask


def merged_records(groups):
    """The records of one file that several of its runs of records hold
    (superseded's ``merged``): the last of each profile."""
    by_profile = {}
    for group in groups:
        for record in group:
            by_profile.pop(record.profile, None)
            by_profile[record.profile] = record
    return list(by_profile.values())


def same_state(sizes, mtimes, index, size, mtime):
    recorded = mtimes[index]
    return sizes[index] == size and (math.isnan(recorded) or math.isnan(mtime) or recorded == mtime)


def current_state(path):
    """(size, modification time) of a file as a record of it would say them
    now: (None, None) when it cannot be looked at or is not a document."""
    try:
        status = os.stat(path)
    except (OSError, ValueError):
        return None, None
    if not (stat.S_ISREG(status.st_mode) or stat.S_ISDIR(status.st_mode)):
        return None, None
    return status.st_size, status.st_mtime


_FS_ENCODING, _FS_ERRORS = sys.getfilesystemencoding(), sys.getfilesystemencodeerrors()


def digest(path):
    return int.from_bytes(hashlib.blake2b(path.encode(_FS_ENCODING, _FS_ERRORS), digest_size=8).digest(), "little")


def file_digest(path, cwd):
    """The digest of what a path names, taken from the folder cwd (None
    when it is gone: then the path is taken as it is)."""
    try:
        return digest(path_key(path, cwd))
    except (OSError, ValueError):  # ValueError: a NUL in a listed path
        return digest(path)


def working_folder():
    try:
        return os.getcwd()
    except OSError:  # removed under the run
        return None


# Files come folder by folder: a folder is resolved once, its files then
# cost nothing more.
_real_folder = functools.lru_cache(maxsize=4096)(os.path.realpath)


def path_key(path, cwd):
    """The absolute path a path names from the folder cwd: its folder with
    links, ``.`` and ``..`` resolved, its last part as spelled (a link
    there is a file of its own, whatever it points to). A path that ends
    in ``/``, ``.`` or ``..`` is a folder, resolved, when it names one;
    else it keeps that ending (``a.pdf/`` is not ``a.pdf``)."""
    # os.path.join and os.path.split, spelled out for POSIX paths: this
    # runs for every file recorded and every file met.
    full = path if not cwd or path.startswith("/") else f"{cwd}{path}" if cwd.endswith("/") else f"{cwd}/{path}"
    cut = full.rfind("/") + 1
    folder, name = full[:cut], full[cut:]
    if name in ("", ".", ".."):
        if os.path.isdir(full):
            return os.path.realpath(full)
        # A spelling the system opens as no file ("a.pdf/", "link.pdf/."):
        # a file of its own spelling, never the file before its slash.
        parts, rest = full.split("/"), []
        while parts and parts[-1] in ("", ".", ".."):
            rest.append(parts.pop())
        stem = "/".join(parts)
        if not stem.strip("/"):
            return os.path.realpath(full)
        return path_key(stem, None) + "/" + "/".join(part for part in reversed(rest) if part)
    if folder != "/" * len(folder):
        folder = folder.rstrip("/")
    folder = _real_folder(folder or os.curdir)
    return f"{folder}{name}" if folder.endswith("/") else f"{folder}/{name}"


class RunPlace:
    """Where the paths of one run's records are read from: ``folders``, the
    first the run's working directory as it stands now; ``moves``, (folder
    then, folder now) of the folders that moved with the run's output (the
    output's, the run's); ``entry``, the run as the settings said it (None
    for records without one)."""
    def __init__(self, folders, moves=(), entry=None):
        self.folders, self.moves, self.entry = folders, moves, entry


def run_place(run, output, here):
    """The place of a run its settings list, for the output of this name.
    A run's folder that is gone is still where its paths were (a path with
    ``..`` may lead out of it), and the resuming run's folder is tried
    after it."""
    cwd, where = run["cwd"], run.get("output")
    there = os.path.isdir(cwd)
    folders, moves = [cwd], ()
    if isinstance(where, str) and output:
        recorded = os.path.normpath(os.path.join(cwd, where))
        if not same_file(recorded, output):
            # The output moved, and the files beside it with it: the run's
            # folder is where it stands from the output now (and where it
            # was, while it is there), and what was in the output's folder
            # or the run's is now in the folder each moved to.
            then, now = os.path.dirname(recorded), os.path.dirname(os.path.realpath(output))
            mapped = os.path.normpath(os.path.join(now, os.path.relpath(cwd, then)))
            folders = [mapped, cwd] if there else [mapped]
            moves = tuple((old, new) for old, new in ((then, now), (cwd, mapped)) if old != new and old != os.sep)
    if not there:
        folders.append(here)
    return RunPlace(tuple(dict.fromkeys(folder for folder in folders if folder is not None)) or (None,), moves, run)


def same_file(one, other):
    try:
        return os.path.samefile(one, other)
    except (OSError, ValueError):
        return False


def run_folders(runs, output=None):
    """(first file indexes, places) of the runs an output's settings list,
    in order; a file before the first run known (or an output without
    them) is taken from this run's working directory."""
    runs = sorted(runs or (), key=lambda run: run["first"])
    here = working_folder()
    places = [(run["first"], run_place(run, output, here)) for run in runs]
    if not places or places[0][0] > 0:
        places.insert(0, (0, RunPlace((here,))))
    return [first for first, _place in places], [place for _first, place in places]


def read_runs(name):
    """The runs the settings beside an output list, or None when they cannot
    be read."""
    try:
        with open(name + ".settings.json", encoding="utf-8") as stream:
            settings = json.load(stream)
        runs = valid_runs(settings.get("runs"))
    except (OSError, ValueError, AttributeError, TypeError):
        return None
    if settings.get("rewrite") is not None:
        try:
            with open(name, "rb") as stream:
                first = stream.readline()
        except OSError:
            return runs
        runs = runs_held(name, records_kind(first), runs, settings["rewrite"])
    return runs


def records_kind(first):
    """The kind of the records of a file whose first line this is: CSV
    after this command's header, else JSON lines."""
    return "csv" if first in (CSV_HEADER, OLDER_CSV_HEADER) else "jsonl"


def folder_of(folders, index):
    """The place of the run that recorded the file of this index."""
    firsts, places = folders
    return places[bisect.bisect_right(firsts, index) - 1]


def record_digests(path, place):
    """The digests of what a recorded path may name: from each folder its
    run may stand in, and, when it names something inside a folder that
    moved, inside the folder it moved to."""
    if len(place.folders) == 1 and not place.moves:
        try:
            return (digest(path_key(path, place.folders[0])),)
        except (OSError, ValueError):
            return (digest(path),)
    keys = []
    for folder in place.folders:
        try:
            keys.append(path_key(path, folder))
        except (OSError, ValueError):
            keys.append(path)
    for old, new in place.moves:
        keys += [new + key[len(old):] for key in keys if key.startswith(old + os.sep)]
    return dict.fromkeys(digest(key) for key in keys)


def output_place(name, cwd):
    """Where an output is from the folder cwd, as a run's settings keep it."""
    if cwd is None:
        return {}
    try:
        return {"output": os.path.relpath(os.path.realpath(name), cwd)}
    except (OSError, ValueError):
        return {}


class Strays:
    """The lines that hold no record around each file's records, as groups
    tells of them (``add``, before the records of the file before them
    come), and whether one may have been a record of a file (``border``,
    told each file's records in turn)."""
    MOST = 64  # paths kept between two files; past them, any file's

    def __init__(self):
        self.before, self.since = [], []

    def add(self, _number, named):
        if named is not None:
            self.since.append(named if len(self.since) < self.MOST else ANY_FILE)

    def border(self, group):
        """Whether a line before, among or after these records (those told
        since the file before them came) may have been another of their
        file's: one naming their path, or naming none. A file without a
        report gets one record, and never misses another."""
        if not self.since and not self.before:
            return False  # no such line near: most outputs hold none
        lines, self.before, self.since = self.before + self.since, self.since, []
        if all(record.verdict not in ("pass", "fail") and not record.failures for record in group):
            return False
        return any(named is ANY_FILE or named == group[0].path for named in lines)


class ForeignOutput(Exception):
    """The output holds something that is not this command's records."""


SKIPPED_SHOWN = 10


class Scan:
    """What an existing output holds: its files (``count``), where the last
    one starts and ends, whether that one is surely whole, the digests of
    their paths (with the index of the file of each) and the sizes, times
    and profiles (profile_mask) of their records."""
    def __init__(self, name, kind, runs=None, profiles=()):
        self.name, self.kind, self.profiles = name, kind, profiles
        self.folders = run_folders(runs, name)
        self.count = self.last_start = self.last_end = 0
        self.last_whole = False
        self.regular = False
        self.older_csv = False  # a CSV of runs that kept no modification time
        self.digests, self.files = array.array("Q"), array.array("I")
        self.sizes, self.mtimes = array.array("q"), array.array("d")
        self.masks = array.array("H")
        self.prints = array.array("q")  # what each file's records say, to compare outputs by
        self.starts, self.ends = array.array("Q"), array.array("Q")  # where each file's records are
        # The summary's counts of every file but the last, and the last
        # file's records (counted when it is whole).
        self.tally, self.last_group = Tally(), None
        # What the records say the run asked: the profiles of each file but
        # the last (whose records may be cut short), the last one's, and
        # those of records without a report (the profiles asked, else the
        # default profile or none).
        self.profile_sets, self.last_profiles, self.bare_profiles = set(), (), set()
        # The lines passed over that records follow: how many, the first
        # few (line number, why); and the first few of those after the last
        # record, which go with the cut that follows it.
        self.skipped, self.skipped_lines, self.trailing_lines = 0, [], []

    def skip(self, number, why):
        self.skipped += 1
        if len(self.skipped_lines) < SKIPPED_SHOWN:
            self.skipped_lines.append((number, why))

    def skip_trailing(self, number, why):
        # A torn last line is what a kill leaves: cut without a word.
        if why != TORN and len(self.trailing_lines) < SKIPPED_SHOWN:
            self.trailing_lines.append((number, why))

    def kept(self):
        """The files of this output that count as recorded."""
        return self.count if self.last_whole else max(0, self.count - 1)

    def same_places(self, other):
        """Whether the files of this output and the other's are read from
        the same places, index for index."""
        return self.folders[0] == other.folders[0] and [(place.folders, place.moves) for place in self.folders[1]] \
            == [(place.folders, place.moves) for place in other.folders[1]]

    def current(self):
        """How many files it holds, each counted once by its current record."""
        order = sorted(key << 32 | index for key, index in zip(self.digests, self.files))
        return self.count - len(superseded(array.array("Q", (entry >> 32 for entry in order)),
                                           array.array("I", (entry & 0xFFFFFFFF for entry in order)),
                                           self.sizes, self.mtimes, self.masks))


def fingerprint(group):
    """A hash of what a file's records say that JSON lines and CSV rows
    both keep: two outputs hold the same file when these agree (compared
    within one process only)."""
    first = group[0]
    return hash((first.path, first.size, first.mtime, frozenset((r.profile, r.verdict) for r in group)))


def whole(group, profiles):
    got = sorted(record.profile or "" for record in group)
    return got == sorted(profiles) if profiles else len(got) == 2


def scan_output(name, kind, profiles, runs=None, like=None):
    """What the output holds; ``runs`` are those its settings list. The
    digests of the files it holds as ``like`` (the scan of another output)
    does, at the same places, are taken from that one."""
    found = Scan(name, kind, runs, profiles)
    reuse = like is not None and len(like.digests) == like.count and found.same_places(like)
    try:
        found.regular = stat.S_ISREG(os.stat(name).st_mode)
        if not found.regular:
            return found  # nothing to read back (a FIFO would block)
        with open(name, "rb") as stream:
            found.older_csv = kind == "csv" and stream.readline() == OLDER_CSV_HEADER
            stream.seek(0)
            strays = Strays()
            for start, end, group in groups(stream, kind, found.skip, found.skip_trailing, strays.add):
                if found.count:
                    found.profile_sets.add(found.last_profiles)
                found.count += 1
                found.last_start, found.last_end = start, end
                found.last_profiles = tuple(sorted(record.profile or "" for record in group))
                found.bare_profiles.update(record.profile for record in group
                                           if record.verdict not in ("pass", "fail") and not record.failures)
                index = found.count - 1
                said = fingerprint(group)
                if reuse and index < like.count and like.prints[index] == said:
                    found.digests.append(like.digests[index])
                    found.files.append(index)
                else:
                    for key in record_digests(group[0].path, folder_of(found.folders, index)):
                        found.digests.append(key)
                        found.files.append(index)
                found.sizes.append(UNREAD if read_failed(group) else -1 if group[0].size is None else group[0].size)
                found.mtimes.append(math.nan if group[0].mtime is None else group[0].mtime)
                found.masks.append(profile_mask(group) | (SHORT if strays.border(group) else 0))
                found.prints.append(said)
                found.starts.append(start)
                found.ends.append(end)
                if found.last_group is not None:
                    found.tally.add_file(found.last_group)
                found.last_group = group
            # A file's records go out in one write, so an output that ends
            # right after its last record (or after whole lines that hold
            # none, a copy of it) was not cut there; without asked
            # profiles, that is what says the last file is whole.
            found.last_whole = found.count > 0 and whole(found.last_group, profiles)
            size = os.fstat(stream.fileno()).st_size
            if found.count and not profiles and (found.last_end == size or
                                                 os.pread(stream.fileno(), 1, size - 1) == b"\n"):
                found.last_whole = True
            if found.last_whole:
                found.tally.add_file(found.last_group)
            found.last_group = None
    except FileNotFoundError:
        found.regular = True  # made by the run
    except OSError as error:
        raise ResumeError(f"cannot resume: cannot read {name}: {error.strerror or error}") from None
    except ForeignOutput as error:
        raise ResumeError(f"cannot resume: {name} {error}: not touched; name another file") from None
    return found


def profiles_problem(scan, profiles, default_profile):
    """What in the records contradicts the profiles this run asks (a list of
    codes, empty for the declared ones, and the default profile), or None.
    Records say it where their settings are gone: a run that asks profiles
    gives each file a record for each, report or not; one that asks the
    declared profiles gives a file one PDF/A and one PDF/UA record at most,
    and a file without a report a record of the default profile (or of
    none). The declared profiles and the default profile of files that have
    reports are the documents' to say: records of them prove nothing."""
    def shown(codes):
        names = sorted(code for code in codes if code)
        text = ("profile " if len(names) == 1 else "profiles ") + ", ".join(names) if names else ""
        return f"{text} and without a profile" if text and "" in codes else text or "without a profile"

    if profiles:
        asked = tuple(sorted(profiles))
        other = {codes for codes in scan.profile_sets if codes != asked}
        if scan.count and not set(scan.last_profiles) <= set(asked):
            other.add(scan.last_profiles)
        if other:
            return f"files recorded {with_(shown(set().union(*other)))}, not " + " ".join(
                f"--profile {code}" for code in profiles)
        return None
    asked = "the declared profiles" + (f" with --default-profile {default_profile}" if default_profile else "")
    for codes in (*scan.profile_sets, scan.last_profiles):
        parts = [code.startswith("ua") for code in codes if code]
        if len(parts) != len(set(parts)) or "" in codes and len(codes) > 1:
            return f"a file recorded {with_(shown(codes))}, which {asked} never give one file"
    other = {code or "" for code in scan.bare_profiles} - {default_profile or ""}
    if other:
        return f"files without a report recorded {with_(shown(other))}, which {asked} would not give"
    return None


def with_(text):
    return text if text.startswith("without") else "with " + text


class ResumePlan:
    def __init__(self, scans):
        self.scans = {scan.name: scan for scan in scans}
        jsonl = next((scan for scan in scans if scan.kind == "jsonl"), None)
        # Files are counted by their current records: an output that a kill
        # left before its rewrite holds the records the other lost in it.
        # The JSON lines decide when they are given: a kill leaves them
        # ahead of the CSV or level with it, and CSV rows keep no failure
        # messages to rebuild them from. A CSV that holds more (edited by
        # hand: a row doubled, a line of the JSON lines removed or cut) is
        # brought back to them from where they part, and the files only it
        # held are validated again when the run meets them.
        current = {scan.name: scan.current() for scan in scans}
        self.source = jsonl or max(scans, key=lambda scan: current[scan.name])
        self.notes = []
        for scan in scans:
            if current[scan.name] > current[self.source.name]:
                more = current[scan.name] - current[self.source.name]
                self.notes.append(f"{scan.name} holds {more} more {'file' if more == 1 else 'files'} than "
                                  f"{self.source.name}: it is brought back to {self.source.name} from where they "
                                  "part, and the files recorded only in it are validated again")
        self.keep = self.source.kept()
        source = self.source
        # How many first files each output holds as the source does: past
        # them, an output is filled from the source.
        self.agreed = {}
        for scan in scans:
            agreed = 0
            for mine, theirs in zip(scan.prints, source.prints):
                if mine != theirs:
                    break
                agreed += 1
            self.agreed[scan.name] = agreed
        self.done = Done(((key, index) for key, index in zip(source.digests, source.files) if index < self.keep),
                         source.sizes[:self.keep], source.mtimes[:self.keep], source.masks[:self.keep],
                         sum(PROFILE_BITS[code] for code in set(source.profiles)))
        for scan in scans:
            scan.digests = scan.files = scan.sizes = scan.mtimes = scan.masks = scan.prints = None
        self.taken = None  # the count (a Tally) of the earlier records of the files this run took

    def apply(self, outputs):
        """Cuts each output back to the files it keeps (those it holds as the
        source does) and fills it from the source up to the files the source
        keeps."""
        behind = []
        for output in outputs:
            scan = self.scans.get(output.name) if output.owned else None
            if scan is None or not scan.regular:
                if output.kind == "csv" and (scan is None or not scan.count):
                    output.write(CSV_HEADER)
                continue
            kept = min(scan.kept(), self.keep, self.agreed[scan.name])
            if not scan.count:
                offset = 0
            elif kept == scan.count:
                offset = scan.last_end
            elif kept == scan.count - 1:
                offset = scan.last_start
            else:
                offset = file_offset(scan.name, scan.kind, kept)
            try:
                os.ftruncate(output.stream.fileno(), offset)
            except OSError as error:
                raise ResumeError(f"cannot resume {output.name}: {error.strerror or error}") from None
            if output.kind == "csv" and offset == 0:
                output.write(CSV_HEADER)
            if kept < self.keep:
                behind.append((kept, output))
        if behind:
            for index, group in self.source_groups():
                for kept, output in behind:
                    if index >= kept:
                        output.write(group_bytes(group, output.kind))

    def runs(self, cwd, name):
        """The runs that the settings of the output ``name`` list once this
        one, from the folder cwd, adds its files after those kept: the
        source's own as its settings said them (so that a folder that moved
        is found again the next time), each other output's as they stand
        now."""
        kept = []
        for first, place in zip(*self.source.folders):
            if first >= self.keep:
                break
            if name == self.source.name and place.entry is not None:
                kept.append(place.entry)
            elif place.folders[0] is not None:
                kept.append({"first": first, "cwd": place.folders[0], **output_place(name, place.folders[0])})
        this = {"first": self.keep, "cwd": cwd, **output_place(name, cwd)}
        if kept and {**kept[-1], "first": self.keep} == this:
            return kept
        return [*kept, this]

    def finish(self, names, swap, write_runs, stopped=lambda: False):
        """Rewrites the outputs of these names without the records that
        later ones supersede, and an older CSV with this command's columns.
        ``swap(name, fd)`` is given the descriptor, locked, of each file put
        in place of an output; ``write_runs(name, runs, rewrite)`` writes
        the runs of its settings (with, while it is rewritten, how many
        files it held and their runs). Gives how many files' records went.
        Raises Stopped once ``stopped()`` says a stop arrived: a kill at
        that moment would leave what it leaves, which the next resume
        completes."""
        self.count_taken(stopped)  # while the source holds them where they were found
        dropped = self.done.dropped()
        order = sorted(dropped)
        cwd = working_folder()
        rewritten = []
        for name in names:
            scan = self.scans.get(name)
            if scan is None or not scan.regular or not (dropped or scan.skipped or scan.older_csv and scan.count):
                continue
            runs = self.runs(cwd, name)

            def ready(files, name=name, runs=runs):
                if dropped:
                    write_runs(name, shifted(runs, order), {"files": files, "runs": runs})

            swap(name, rewrite(name, scan.kind, dropped, ready, stopped))
            stop_here_for_tests(f"rewritten {os.path.basename(name)}")
            rewritten.append((name, runs))
        if dropped:
            for name, runs in rewritten:
                if stopped():
                    raise Stopped
                write_runs(name, shifted(runs, order), None)
        return len(dropped)

    def source_groups(self):
        """The records of the files the source keeps, file by file, with
        the index of each among them."""
        try:
            with open(self.source.name, "rb") as stream:
                for index, (_start, _end, group) in zip(range(self.keep), groups(stream, self.source.kind)):
                    yield index, group
        except OSError as error:
            raise ResumeError(f"cannot read {self.source.name}: {error.strerror or error}") from None

    def count_taken(self, stopped=lambda: False):
        """Counts the earlier records of the kept files this run took, where
        the scan found them in the source (before a rewrite moves them):
        those files' records, when they are the fewer, else the scan's count
        of every kept file less the records of the others. Each file's
        records are read and counted in turn, none held, so that a run given
        a part of a large archive holds no more than one given all of it;
        a file whose records several runs of lines hold (Done.merged) is
        counted once, at its last. Raises Stopped once ``stopped()`` says
        so."""
        if self.taken is not None:
            return
        marks, source, merged = self.done.marks, self.source, self.done.merged
        into = {earlier for earliers in merged.values() for earlier in earliers}
        taken = marks.count(TAKEN)
        adding = taken <= self.keep - taken
        count = Tally()
        if not adding:
            add_tally(count, source.tally)
        moment = f"counting {os.path.basename(source.name)}"
        try:
            with open(source.name, "rb") if self.keep else contextlib.nullcontext() as stream:
                def read(index):
                    start = source.starts[index]
                    return records_in(os.pread(stream.fileno(), source.ends[index] - start, start), source.kind)

                for index in range(self.keep):
                    counted = marks[index] == TAKEN and index not in into
                    if not (counted if adding else not counted or index in merged):
                        continue
                    stop_here_for_tests(moment)
                    if stopped():
                        raise Stopped
                    group = read(index)
                    if not adding:
                        remove_file(count, group)
                    if counted:
                        if index in merged:
                            group = merged_records([*map(read, merged[index]), group])
                        count.add_file(group)
        except (OSError, StopIteration, ForeignOutput) as error:
            raise ResumeError(f"cannot read {source.name}: {getattr(error, 'strerror', None) or error}") from None
        self.taken = count

    def tally_taken(self, tally, stopped=lambda: False):
        """Adds to the tally the earlier records of the files this run was
        given (other files' records stay in the outputs, uncounted); returns
        how many files that is. Raises Stopped once ``stopped()`` says so."""
        if not self.keep:
            return 0
        self.count_taken(stopped)
        stop_here_for_tests(f"counting {os.path.basename(self.source.name)}")
        if stopped():
            raise Stopped
        add_tally(tally, self.taken)
        return self.taken.files


def records_in(data, kind):
    """The records of one file, from its bytes in an output."""
    return next(groups(io.BytesIO((CSV_HEADER if kind == "csv" else b"") + data), kind))[2]


def add_tally(tally, other):
    tally.files += other.files
    tally.records += other.records
    tally.bytes += other.bytes
    for verdict, count in other.verdicts.items():
        tally.verdicts[verdict] = tally.verdicts.get(verdict, 0) + count
    for rule, count in other.rules.items():
        tally.rules[rule] = tally.rules.get(rule, 0) + count


def remove_file(tally, records):
    """Takes a file's records out of the tally (Tally.add_file undone)."""
    tally.files -= 1
    tally.bytes -= records[0].size or 0
    for record in records:
        tally.records -= 1
        tally.verdicts[record.verdict] -= 1
        for rule in record.rules():
            tally.rules[rule] -= 1
            if not tally.rules[rule]:
                del tally.rules[rule]


def shifted(runs, dropped):
    """The runs of settings once the files of these indexes (sorted) are gone."""
    out = []
    for run in runs:
        run = {**run, "first": run["first"] - bisect.bisect_left(dropped, run["first"])}
        if out and out[-1]["first"] == run["first"]:
            out.pop()  # every file of that run went
        out.append(run)
    return out


def rewrite(name, kind, dropped=frozenset(), ready=None, stopped=lambda: False):
    """Writes the output anew beside it without the files of these indexes
    (the rows of an older CSV get the column they lack) and puts it in the
    output's place in one step, so that a stop at any moment leaves one or
    the other whole; ``ready(files)`` is told how many files the output
    held, once the new one is written and before it takes its place. The
    new file keeps the output's owner and mode. Gives the new file's
    descriptor, locked before it takes the name, so that no other run takes
    the output in between. Raises Stopped, the output as it was and nothing
    left beside it, as soon as ``stopped()`` says a stop arrived."""
    real = os.path.realpath(name)
    base = os.path.basename(name)
    try:
        descriptor, temporary = make_temporary(real)
    except OSError as error:
        raise ResumeError(f"cannot rewrite {name}: {error.strerror or error}") from None
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX)
        files = 0
        with open(real, "rb") as source, open(descriptor, "wb", closefd=False) as target:
            take_over(descriptor, os.fstat(source.fileno()))
            if kind == "csv":
                target.write(CSV_HEADER)
            for index, (start, end, _group) in enumerate(groups(source, kind)):
                stop_here_for_tests(f"copying {base}")
                if stopped():
                    raise Stopped
                files += 1
                if index in dropped:
                    continue
                data = os.pread(source.fileno(), end - start, start)
                target.write(with_mtime_column(data) if kind == "csv" else data)
            target.flush()
            stop_here_for_tests(f"rewriting {base}")
            os.fsync(descriptor)
        if stopped():
            raise Stopped
        if ready is not None:
            ready(files)
        os.replace(temporary, real)
    except BaseException as error:
        os.close(descriptor)
        try:
            os.unlink(temporary)
        except OSError:
            pass
        if isinstance(error, (OSError, ForeignOutput)):
            raise ResumeError(f"cannot rewrite {name}: {getattr(error, 'strerror', None) or error}") from None
        raise
    return descriptor


def file_offset(name, kind, index):
    """Where the records of the file of this index start in an output."""
    with open(name, "rb") as stream:
        for number, (start, _end, _group) in enumerate(groups(stream, kind)):
            if number == index:
                return start
    raise ResumeError(f"cannot resume {name}: it changed while it was read")


def file_count(name, kind):
    """How many files an output holds, or None when it cannot be read."""
    try:
        with open(name, "rb") as stream:
            return sum(1 for _group in groups(stream, kind))
    except (OSError, ForeignOutput):
        return None


def runs_held(name, kind, runs, pending):
    """The runs of an output's settings as they stand for what it holds: a
    kill while it was rewritten may have left it as it was, with the files
    and runs its settings keep in ``pending`` (``rewrite``)."""
    if isinstance(pending, dict) and type(pending.get("files")) is int and isinstance(pending.get("runs"), list):
        if file_count(name, kind) == pending["files"]:
            return valid_runs(pending["runs"])
    return runs


def valid_runs(runs):
    return [run for run in runs or () if isinstance(run, dict) and type(run.get("first")) is int
            and isinstance(run.get("cwd"), str)]


def temporary_pattern(path):
    """The names of the temporary files written beside this file in place
    of it: ``.NAME.lumret-PID-TOKEN.tmp``, the pid of the run that made it
    and 16 random hex digits. Nothing else is taken for one of ours: a
    user's ``.NAME.mybackup.tmp`` or ``.NAME.20261217.tmp`` is never
    removed."""
    return re.compile(re.escape(f".{os.path.basename(path)}.lumret-") + r"[1-9][0-9]{0,9}-[0-9a-f]{16}\.tmp")


def make_temporary(real):
    """(descriptor, path) of a new empty file beside the file ``real``,
    named as temporary_pattern knows it, readable by its owner only until
    it is given the mode of what it replaces."""
    folder, base = os.path.split(real)
    while True:
        path = os.path.join(folder, f".{base}.lumret-{os.getpid()}-{os.urandom(8).hex()}.tmp")
        try:
            return os.open(path, os.O_RDWR | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o600), path
        except FileExistsError:
            continue


def take_over(descriptor, status):
    """Gives the file open at ``descriptor`` the owner, group and mode of
    the file whose status is given, as far as this process may: a file
    put in place of another keeps what its owner set. The mode goes last,
    since a change of owner clears the set-id bits."""
    for owner in ((status.st_uid, status.st_gid), (-1, status.st_gid)):
        try:
            os.fchown(descriptor, *owner)
            break
        except OSError:
            continue
    os.fchmod(descriptor, stat.S_IMODE(status.st_mode))


def remove_temporaries(name):
    """Removes the temporary files that a run killed while it rewrote this
    output or its settings left beside them (the run holds the output):
    regular files of our own names only."""
    for path in (name, name + ".settings.json"):
        try:
            real = os.path.realpath(path)
            folder = os.path.dirname(real)
            pattern = temporary_pattern(real)
            with os.scandir(folder) as entries:
                leftovers = [entry.path for entry in entries
                             if pattern.fullmatch(entry.name) and entry.is_file(follow_symlinks=False)]
        except (OSError, ValueError):
            continue
        for leftover in leftovers:
            try:
                os.unlink(leftover)
            except OSError:
                pass


_moments = {}
_wanted_moment = os.environ.get("LUMRET_TEST_KILL_AT")  # read once: asked for each file rewritten


def stop_here_for_tests(moment):
    """For the tests of a kill or a stop at each moment of a run:
    LUMRET_TEST_KILL_AT names a moment ("rewriting r.csv", "copying r.jsonl"
    (each file), "rewritten r.jsonl", "settings r.jsonl.settings.json",
    ...), with "#N" the Nth time it comes; the process sends itself
    SIGKILL there, or the signal LUMRET_TEST_KILL_WITH names ("SIGTERM"),
    and goes on."""
    if not _wanted_moment:
        return
    name, _hash, count = _wanted_moment.partition("#")
    if name == moment:
        _moments[moment] = _moments.get(moment, 0) + 1
        if _moments[moment] == int(count or 1):
            os.kill(os.getpid(), getattr(signal, os.environ.get("LUMRET_TEST_KILL_WITH", "SIGKILL")))


def with_mtime_column(rows):
    """CSV rows of a file, those of an older CSV with an empty last column."""
    out = []
    for line, _length in logical_lines(iter(io.BytesIO(rows).readline, b""), True):
        if len(next(csv.reader(io.StringIO(line.decode("utf-8"))))) == len(OLDER_CSV_FIELDS):
            line = line[:-1] + b",\n"
        out.append(line)
    return b"".join(out)


# A CSV row of this command is far shorter: a quote still open past this
# many bytes is a stray one, not a row spanning lines.
LONGEST_ROW = 1 << 20


def groups(stream, kind, skipped=None, trailing=None, stray=None):
    """(offset of the first record, offset after the last, records) of each
    file recorded in the output, up to a torn last line (what a kill
    leaves). This is the one reader of records files: resume, the page
    and --from-records read them so. A line that holds no record (an
    empty line, a note, a record cut short, a stray quote in a CSV, fields
    that are not a record's) is passed over with the records after it
    kept; ``skipped(line number, why)`` is told of each such line that
    records follow, ``trailing(line number, why)`` of those after the
    last record (why TORN for a torn last line). ``stray(line number,
    file)`` is told of each complete one as it is met, before the records
    before it, with the file whose record it may have been (named_by).
    Raises ForeignOutput when the output holds complete lines but no record
    of ours."""
    group, start, numbers = [], 0, []
    for offset, length, number, record in output_records(stream, kind, skipped, trailing, stray):
        # A record equal to one of its file's just before it is that one
        # copied by hand: a run validates each file once, and a file
        # validated again since has another size or time. Not so a record
        # that says its file could not be read, which a resume validates
        # again whatever it holds, and whose new record may say the same.
        copied = None
        if group and group[0].path == record.path and not read_failed((record,)):
            copied = next((seen for seen, earlier in zip(numbers, group) if earlier == record), None)
        if copied is not None:
            if skipped is not None:
                skipped(number, f"a copy of line {copied}")
            continue
        if group and not same_validation(group, record):
            yield start, end, group
            group, numbers = [], []
        if not group:
            start = offset
        group.append(record)
        numbers.append(number)
        end = offset + length
    if group:
        yield start, end, group


def output_records(stream, kind, skipped=None, trailing=None, stray=None):
    """(offset, length, line number, record) of each record of the output,
    as groups says them."""
    lines = physical_lines(stream)
    if kind == "csv":
        header = next(lines, (0, 0, b""))[2]
        if header not in (CSV_HEADER, OLDER_CSV_HEADER):
            if header.endswith(b"\n") or not CSV_HEADER.startswith(header):
                raise ForeignOutput("starts with another header than this command's CSV")
            return  # torn while its header was written
    passed = []  # (line number, why) of the lines since the last record that hold none
    found = foreign = False
    if kind == "jsonl":  # a record a line
        for offset, number, line in lines:
            if not line.endswith(b"\n"):
                passed.append((number, TORN))
                break
            try:
                record = parse(line, kind)
            except (ValueError, RecursionError) as error:
                foreign = foreign or not found and not passed
                passed.append((number, why_not_a_record(line, kind, error)))
                if stray is not None:
                    stray(number, named_by(line, kind, error))
                continue
            if passed:
                tell(skipped, passed)
                passed = []
            found = True
            yield offset, len(line), number, record
        if foreign and not found:
            raise ForeignOutput("holds no records of this command")
        tell(trailing, passed)
        return
    back = []  # lines to read again, the next one last
    pending, quotes, size = [], 0, 0  # the lines of a CSV row that spans lines, so far
    while True:
        line = back.pop() if back else next(lines, None)
        if line is None or not line[2].endswith(b"\n"):
            # The end, or a torn last line. A row still open there is a
            # torn row, or a stray quote with records after it: its first
            # line is passed over and the others read again.
            if not pending:
                if line is not None:
                    passed.append((line[1], TORN))
                break
            passed.append((pending[0][1], "a quote that is never closed"))
            if stray is not None:
                stray(pending[0][1], ANY_FILE)
            back.extend(reversed([*pending[1:], *([line] if line is not None else [])]))
            pending, quotes, size = [], 0, 0
            continue
        pending.append(line)
        if kind == "csv":
            quotes += line[2].count(b'"')
            size += len(line[2])
            if quotes % 2 and size < LONGEST_ROW:
                continue
        text = b"".join(part for _offset, _number, part in pending) if len(pending) > 1 else line[2]
        try:
            record = parse(text, kind)
        except (ValueError, RecursionError) as error:
            foreign = foreign or not found and not passed
            passed.append((pending[0][1], why_not_a_record(text, kind, error)))
            if stray is not None:
                stray(pending[0][1], named_by(text, kind, error))
            back.extend(reversed(pending[1:]))
            pending, quotes, size = [], 0, 0
            continue
        tell(skipped, passed)
        passed = []
        found = True
        yield pending[0][0], len(text), pending[0][1], record
        pending, quotes, size = [], 0, 0
    if foreign and not found:
        raise ForeignOutput("holds no records of this command")
    tell(trailing, passed)


TORN = "cut short: no end of line"


def tell(skipped, passed):
    if skipped is not None:
        for number, why in passed:
            skipped(number, why)


def physical_lines(stream):
    """(offset, line number from 1, bytes) of each line of the stream."""
    offset = 0
    for number, line in enumerate(iter(stream.readline, b""), 1):
        yield offset, number, line
        offset += len(line)


def why_not_a_record(text, kind, error):
    """Why a complete line (or CSV row) holds no record, as said to the user."""
    if not text.strip():
        return "an empty line"
    if isinstance(error, UnicodeDecodeError):
        return "not UTF-8 text"
    if isinstance(error, (NotARecord, RowShape)):
        return str(error)
    if isinstance(error, json.JSONDecodeError):
        # Some of the decoder's messages end in "at" already ("Unterminated
        # string starting at").
        return f"not JSON: {error.msg.removesuffix(' at')} at character {error.pos + 1}"
    if isinstance(error, RecursionError):
        return "not JSON: nested too deeply"
    return "JSON that is not a record of this command" if kind == "jsonl" else "not a row of records"


# A line that may have held a record of any file (named_by).
ANY_FILE = object()
RECORD_START = re.compile(rb'\{"path":("(?:[^"\\]|\\.)*")')


def named_by(text, kind, error):
    """The file whose record a complete line that holds none (``error``
    says why) may have been: the path it names; ANY_FILE for text that
    names none (a note, an empty line, a record cut inside its path),
    which may have been a record of the file before or after it; None for
    JSON or rows of another shape, which no run wrote."""
    if isinstance(error, (UnicodeDecodeError, RecursionError)) or not text.strip():
        return ANY_FILE if not isinstance(error, RecursionError) else None
    if kind == "jsonl":
        if isinstance(error, json.JSONDecodeError):
            start = RECORD_START.match(text)
            try:
                return exact_path(json.loads(start.group(1))) if start else ANY_FILE
            except ValueError:
                return ANY_FILE
        if isinstance(error, NotARecord):
            try:
                data = json.loads(text)
            except (ValueError, RecursionError):
                return None
            return exact_path(data.get("path")) if type(data) is dict and type(data.get("path")) is str else None
        return None
    if isinstance(error, (NotARecord, RowShape)):
        try:
            row = next(csv.reader(io.StringIO(text.decode("utf-8"))), [])
        except (csv.Error, UnicodeDecodeError):
            return None
        return exact_path(row[0]) if len(row) > 1 else ANY_FILE
    return None


def exact_path(path):
    """A path as a record keeps it, or ANY_FILE when it is shown with U+FFFD
    (its bytes were in path_bytes)."""
    return ANY_FILE if "\ufffd" in path else path


class RowShape(ValueError):
    """A CSV row of another number of fields than records have."""


def same_validation(group, record):
    """Whether a record is one more of the file whose records the group
    holds: the same path, another profile, and the size and time that the
    one look at the file before its validation gave them all (a file
    validated again once replaced has its new records right after its old
    ones when it was the last file kept)."""
    first = group[0]
    return (record.path == first.path and (record.size, record.mtime) == (first.size, first.mtime)
            and all(r.profile != record.profile for r in group))


def logical_lines(lines, quoted):
    """Complete lines (a CSV row may span lines inside quotes); a last line
    without its newline is torn and ends the reading."""
    pending = b""
    for line in lines:
        if not line.endswith(b"\n"):
            return
        pending += line
        if quoted and pending.count(b'"') % 2:
            continue
        yield pending, len(pending)
        pending = b""


def parse(line, kind):
    """The record of a line (or CSV row); raises ValueError or
    RecursionError (JSON nested too deeply) when it holds none."""
    text = line.decode("utf-8")
    if kind == "jsonl":
        return Record.from_json(text)
    try:
        rows = list(csv.reader(io.StringIO(text)))
    except csv.Error as error:  # a field longer than the csv module takes
        raise RowShape(f"not a row of records: {error}") from None
    if len(rows) != 1:
        raise RowShape("a quote that is never closed" if len(rows) == 1 else "not one row")
    if len(rows[0]) not in (len(CSV_FIELDS), len(OLDER_CSV_FIELDS)):
        raise RowShape(f"{len(rows[0])} fields, not {len(CSV_FIELDS)}" if rows[0] else "an empty line")
    return Record.from_csv_row(rows[0])
