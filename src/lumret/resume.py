"""Resuming a run: what its outputs hold, and what completes them.

The outputs hold the same files in the same order, each file's records
written to the JSON lines before the CSV; each may end with a torn line, and
its last file's records may be incomplete. The output holding the most files
decides what was done: its files are kept, the last one too when it is
surely whole (a record for each profile asked, or the two a document can
declare); an output that holds fewer is filled from it (never JSON lines
from CSV rows, which keep no failure messages), and no output loses a file
that another one proves was recorded.

A recorded file is known by what its path names, not by its spelling: the
path as recorded, taken from the working directory of the run that recorded
it, with its symbolic links, ``.`` and ``..`` resolved. The settings beside
an output keep, for each run that added to it, the index of its first file
and its working directory; records without them (an older run's, or an
output whose settings are gone) are taken from the working directory of
the run resuming them.
"""
import array
import bisect
import csv
import functools
import hashlib
import io
import os
import stat

from .records import CSV_FIELDS, CSV_HEADER, Record, group_bytes


class ResumeError(Exception):
    """The outputs cannot be resumed: the message says why."""


class Done:
    """The files already recorded, as sorted 64-bit digests of what their
    paths name (``file_digest``): eight bytes a file, so that resuming a run
    of millions stays small. A file recorded twice (given twice, however
    spelled) is there twice; each time the run meets it takes one."""
    def __init__(self, digests=()):
        self.digests = array.array("Q", sorted(digests))
        self.marks = bytearray(len(self.digests))  # 0 free, 1 taken by this run, 2 taken and counted
        self.cwd = working_folder()

    def _find(self, key, mark):
        at = bisect.bisect_left(self.digests, key)
        while at < len(self.digests) and self.digests[at] == key:
            if self.marks[at] == mark:
                self.marks[at] = mark + 1
                return True
            at += 1
        return False

    def take(self, path):
        """Whether an earlier run recorded the file the path names (once
        more than it was taken already)."""
        return bool(self.digests) and self._find(file_digest(path, self.cwd), 0)

    def count(self, key):
        """Whether a record of the file of this digest was taken and not
        counted yet."""
        return bool(self.digests) and self._find(key, 1)

    def holds(self, path):
        if not self.digests:
            return False
        key = file_digest(path, self.cwd)
        at = bisect.bisect_left(self.digests, key)
        return at < len(self.digests) and self.digests[at] == key


def digest(path):
    return int.from_bytes(hashlib.blake2b(os.fsencode(path), digest_size=8).digest(), "little")


def file_digest(path, cwd):
    """The digest of the file a path names, taken from the folder cwd
    (None when it is gone: then the path is taken as it is)."""
    try:
        return digest(resolved(os.path.join(cwd, path) if cwd else path))
    except (OSError, ValueError):  # ValueError: a NUL in a listed path
        return digest(path)


def working_folder():
    try:
        return os.getcwd()
    except OSError:  # removed under the run
        return None


# Files come folder by folder: a folder is resolved once, its files then
# cost one lstat each (a file may be a link itself).
_real_folder = functools.lru_cache(maxsize=4096)(os.path.realpath)


def resolved(full):
    folder, name = os.path.split(full)
    if name in ("", ".", ".."):
        return os.path.realpath(full)
    real = os.path.join(_real_folder(folder), name)
    return os.path.realpath(real) if os.path.islink(real) else real


def run_folders(runs):
    """(first file indexes, working directories) of the runs an output's
    settings list, in order; a file before the first run known (or an
    output without them) is taken from this run's working directory."""
    runs = sorted(((run["first"], run["cwd"]) for run in runs or ()), key=lambda run: run[0])
    if not runs or runs[0][0] > 0:
        runs.insert(0, (0, working_folder()))
    return [first for first, _cwd in runs], [cwd for _first, cwd in runs]


def folder_of(folders, index):
    firsts, cwds = folders
    return cwds[bisect.bisect_right(firsts, index) - 1]


class ForeignOutput(Exception):
    """The output holds something that is not this command's records."""


class Scan:
    """What an existing output holds: its files (``count``), where the last
    one starts and ends, whether that one is surely whole, and the digests
    of their paths."""
    def __init__(self, name, kind, runs=None):
        self.name, self.kind = name, kind
        self.folders = run_folders(runs)
        self.count = self.last_start = self.last_end = 0
        self.last_whole = False
        self.regular = False
        self.digests = array.array("Q")
        # What the records say the run asked: the profiles of each file but
        # the last (whose records may be cut short), the last one's, and
        # those of records without a report (the profiles asked, else the
        # default profile or none).
        self.profile_sets, self.last_profiles, self.bare_profiles = set(), (), set()

    def kept(self):
        """The files of this output that count as recorded."""
        return self.count if self.last_whole else max(0, self.count - 1)


def whole(group, profiles):
    got = sorted(record.profile or "" for record in group)
    return got == sorted(profiles) if profiles else len(got) == 2


def scan_output(name, kind, profiles, runs=None):
    """What the output holds; ``runs`` are those its settings list."""
    found = Scan(name, kind, runs)
    try:
        found.regular = stat.S_ISREG(os.stat(name).st_mode)
        if not found.regular:
            return found  # nothing to read back (a FIFO would block)
        with open(name, "rb") as stream:
            for start, end, group in groups(stream, kind):
                if found.count:
                    found.profile_sets.add(found.last_profiles)
                found.count += 1
                found.last_start, found.last_end = start, end
                found.last_whole = whole(group, profiles)
                found.last_profiles = tuple(sorted(record.profile or "" for record in group))
                found.bare_profiles.update(record.profile for record in group
                                           if record.verdict not in ("pass", "fail") and not record.failures)
                found.digests.append(file_digest(group[0].path, folder_of(found.folders, found.count - 1)))
            # A file's records go out in one write, so an output that ends
            # right after its last record was not cut there; without asked
            # profiles, that is what says the last file is whole.
            if found.count and not profiles and found.last_end == os.fstat(stream.fileno()).st_size:
                found.last_whole = True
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
        self.source = max(scans, key=lambda scan: (scan.count, scan.kind == "jsonl"))
        if jsonl is not None and self.source.count > jsonl.count:
            raise ResumeError(f"cannot resume: {self.source.name} holds {self.source.count} files, {jsonl.name} "
                           f"{jsonl.count}, and JSON lines cannot be rebuilt from CSV rows (they keep no failure "
                           "messages): resume without --jsonl, or write new outputs")
        self.keep = self.source.kept()
        del self.source.digests[self.keep:]
        self.done = Done(self.source.digests)
        for scan in scans:
            scan.digests = None

    def apply(self, outputs):
        """Cuts each output back to the files it keeps and fills it from
        the source up to the files the source keeps."""
        behind = []
        for output in outputs:
            scan = self.scans.get(output.name) if output.owned else None
            if scan is None or not scan.regular:
                if output.kind == "csv" and (scan is None or not scan.count):
                    output.write(CSV_HEADER)
                continue
            kept = min(scan.kept(), self.keep)
            offset = 0 if not scan.count else scan.last_end if kept == scan.count else scan.last_start
            try:
                os.ftruncate(output.stream.fileno(), offset)
            except OSError as error:
                raise ResumeError(f"cannot resume {output.name}: {error.strerror or error}") from None
            if output.kind == "csv" and offset == 0:
                output.write(CSV_HEADER)
            if kept < self.keep:
                behind.append((kept, output))
        if behind:
            for index, group in enumerate(self.source_groups()):
                for kept, output in behind:
                    if index >= kept:
                        output.write(group_bytes(group, output.kind))

    def runs(self, cwd):
        """The runs of the outputs once this one, from the folder cwd,
        adds its files after those kept."""
        firsts, cwds = self.source.folders
        kept = [{"first": first, "cwd": folder} for first, folder in zip(firsts, cwds) if first < self.keep]
        if kept and kept[-1]["cwd"] == cwd:
            return kept
        return [*kept, {"first": self.keep, "cwd": cwd}]

    def source_groups(self):
        """The records of the files the source keeps, file by file."""
        try:
            with open(self.source.name, "rb") as stream:
                for index, (_start, _end, group) in enumerate(groups(stream, self.source.kind)):
                    if index >= self.keep:
                        return
                    yield group
        except OSError as error:
            raise ResumeError(f"cannot read {self.source.name}: {error.strerror or error}") from None

    def tally_taken(self, tally):
        """Adds to the tally the earlier records of the files this run was
        given (other files' records stay in the outputs, uncounted); returns
        how many files that is."""
        if not self.keep:
            return 0
        counted = 0
        for index, group in enumerate(self.source_groups()):
            if self.done.count(file_digest(group[0].path, folder_of(self.source.folders, index))):
                tally.add_file(group)
                counted += 1
        return counted


def groups(stream, kind):
    """(offset of the first record, offset after the last, records) of each
    file recorded in the output, up to the first torn or unreadable record;
    raises ForeignOutput when what comes first is complete but no record of
    ours."""
    offset = 0
    group, start = [], 0
    lines = iter(stream.readline, b"")
    if kind == "csv":
        header = next(lines, b"")
        if header != CSV_HEADER:
            if header.endswith(b"\n") or not CSV_HEADER.startswith(header):
                raise ForeignOutput("starts with another header than this command's CSV")
            return  # torn while its header was written
        offset = len(header)
    first = True
    for line, length in logical_lines(lines, kind == "csv"):
        try:
            record = parse(line, kind)
        except (ValueError, KeyError, TypeError, AttributeError):
            if first:
                raise ForeignOutput("holds no records of this command") from None
            break
        first = False
        if group and (record.path != group[0].path or any(r.profile == record.profile for r in group)):
            yield start, offset, group
            group = []
        if not group:
            start = offset
        group.append(record)
        offset += length
    if group:
        yield start, offset, group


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
    text = line.decode("utf-8")
    if kind == "jsonl":
        return Record.from_json(text)
    rows = list(csv.reader(io.StringIO(text)))
    if len(rows) != 1 or len(rows[0]) != len(CSV_FIELDS):
        raise ValueError("not one row")
    return Record.from_csv_row(rows[0])
