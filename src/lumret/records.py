"""The record of one file validated against one profile, and the summary of a run.

A record is one JSON line (``Record.to_json``) or one CSV row
(``Record.csv_row``). Paths are kept exactly: in memory a path is a ``str``
decoded with the file system encoding and its error handler (surrogateescape
on POSIX), so undecodable bytes survive. JSON and CSV text must be valid
UTF-8, so a path that is not valid UTF-8 is written twice: ``path`` shows it
with each undecodable byte replaced by U+FFFD, and ``path_bytes`` holds its
exact bytes in base64. ``path_bytes`` is present (in CSV: not empty) only for
such paths; readers that want the exact path decode it when it is there.

``mtime`` is the file's modification time when it was validated (seconds
since the epoch, as the file system gives it), by which a resume tells a
file replaced since from the one recorded. Records written before it was
kept have none (``null``; a CSV of those runs has no such column): their
files are told apart by size alone.
"""
import base64
import binascii
import csv
import io
import json
import os
from dataclasses import dataclass, field

# Short codes of the command line, in the order the help lists them, and the
# ValidationProfile member each one names.
PROFILE_CODES = {
    "1b": "PDF_A_1B", "1a": "PDF_A_1A", "2b": "PDF_A_2B", "2a": "PDF_A_2A", "2u": "PDF_A_2U",
    "3b": "PDF_A_3B", "3a": "PDF_A_3A", "3u": "PDF_A_3U", "4": "PDF_A_4", "4e": "PDF_A_4E",
    "4f": "PDF_A_4F", "ua1": "PDF_UA_1", "ua2": "PDF_UA_2",
}
VERDICTS = ("pass", "fail", "error", "timeout", "crashed")
CATEGORIES = ("operational", "parser", "metadata", "conformance")
# The engine's safety limits (the fields of _lumret.SafetyLimits, in their
# order) and their defaults; the *_size ones are in bytes.
LIMIT_DEFAULTS = {
    "max_input_size": 268435456, "max_decoded_stream_size": 33554432, "max_total_decoded_content_size": 268435456,
    "max_object_count": 1000000, "max_reference_depth": 256, "max_xref_revisions": 1024,
}
CSV_FIELDS = ("path", "path_bytes", "size", "profile", "verdict", "failures", "rules", "error", "seconds", "mtime")
# The columns of the CSV of runs that kept no modification time; still read.
OLDER_CSV_FIELDS = CSV_FIELDS[:-1]


@dataclass(frozen=True)
class Failure:
    rule: str
    category: str
    message: str
    object: str | None = None  # "12 0 R" when the failure names an object

    def as_dict(self):
        return {"rule": self.rule, "category": self.category, "message": self.message, "object": self.object}


@dataclass
class Record:
    """One file against one profile. ``verdict`` is pass or fail for a
    report (error when the report holds an operational failure, which stops
    the judgement), error for a validation that ended without a report,
    timeout or crashed when the worker validating it overran the time limit
    or died. ``profile`` is None when it is unknown (no report, and no
    profile was asked for). ``seconds`` is the time the file's validation
    took; the records of a file validated against several profiles at once
    each carry that one time. ``size`` and ``mtime`` are the file's when it
    was validated (None when it could not be looked at, or is not a regular
    file)."""
    path: str
    size: int | None
    profile: str | None
    verdict: str
    failures: tuple[Failure, ...] = ()
    error: str | None = None
    seconds: float = 0.0
    mtime: float | None = None

    def as_dict(self):
        shown, exact = path_fields(self.path)
        out = {"path": shown}
        if exact is not None:
            out["path_bytes"] = exact
        out.update(size=self.size, mtime=self.mtime, profile=self.profile, verdict=self.verdict,
                   failures=[f.as_dict() for f in self.failures], error=self.error,
                   seconds=round(self.seconds, 6))
        return out

    def to_json(self):
        """One line of JSON (no newline), valid UTF-8 whatever the path."""
        return json.dumps(self.as_dict(), ensure_ascii=False, separators=(",", ":"))

    @classmethod
    def from_dict(cls, data):
        failures = tuple(Failure(f["rule"], f["category"], f["message"], f.get("object"))
                         for f in data.get("failures") or ())
        mtime = data.get("mtime")
        return cls(path_from_fields(data["path"], data.get("path_bytes")), data.get("size"), data.get("profile"),
                   data["verdict"], failures, data.get("error"), float(data.get("seconds") or 0.0),
                   None if mtime is None else float(mtime))

    @classmethod
    def from_json(cls, line):
        return cls.from_dict(json.loads(line))

    def rules(self):
        """The distinct rule identifiers that failed, in report order."""
        return list(dict.fromkeys(f.rule for f in self.failures))

    def csv_row(self):
        shown, exact = path_fields(self.path)
        return [shown, exact or "", "" if self.size is None else self.size, self.profile or "", self.verdict,
                len(self.failures), " ".join(self.rules()), self.error or "", round(self.seconds, 6),
                "" if self.mtime is None else repr(self.mtime)]

    @classmethod
    def from_csv_row(cls, row):
        """The fields a CSV row keeps: the failures keep their rule
        identifiers only (one per distinct rule). A row of an older CSV has
        no modification time."""
        path, exact, size, profile, verdict, _count, rules, error, seconds, *rest = row
        if len(rest) > 1:
            raise ValueError("not a row of records")
        mtime = rest[0] if rest else ""
        failures = tuple(Failure(rule, "", "") for rule in rules.split())
        return cls(path_from_fields(path, exact or None), None if size in ("", None) else int(size), profile or None, verdict,
                   failures, error or None, float(seconds or 0.0), float(mtime) if mtime else None)


def path_fields(path):
    """(text shown, base64 of the exact bytes or None when the text is exact)."""
    try:
        path.encode("utf-8")
        return path, None
    except UnicodeEncodeError:
        raw = os.fsencode(path)
        return raw.decode("utf-8", "replace"), base64.b64encode(raw).decode("ascii")


def path_from_fields(shown, exact):
    if exact:
        try:
            return os.fsdecode(base64.b64decode(exact, validate=True))
        except (binascii.Error, ValueError):
            pass
    return shown


def clean_text(text):
    """Text that encodes as UTF-8: an error message may carry undecodable
    bytes of a path."""
    try:
        text.encode("utf-8")
        return text
    except UnicodeEncodeError:
        return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def csv_line(row):
    out = io.StringIO()
    csv.writer(out, lineterminator="\n").writerow(row)
    return out.getvalue()


CSV_HEADER = csv_line(CSV_FIELDS).encode("utf-8")
OLDER_CSV_HEADER = csv_line(OLDER_CSV_FIELDS).encode("utf-8")


def group_bytes(group, kind):
    """The bytes of one file's records in an output of this kind (jsonl or csv)."""
    if kind == "jsonl":
        return "".join(record.to_json() + "\n" for record in group).encode("utf-8")
    return "".join(csv_line(record.csv_row()) for record in group).encode("utf-8")


def exit_code(counts):
    """0 when every file complies, 1 when one ended in an error (no judgement:
    error, timeout, crashed), else 2 when one does not comply."""
    if counts.get("error", 0) or counts.get("timeout", 0) or counts.get("crashed", 0):
        return 1
    return 2 if counts.get("fail", 0) else 0


@dataclass
class Tally:
    """What a summary counts, kept as records arrive: memory stays bounded by
    the number of distinct rules, not of files."""
    files: int = 0
    records: int = 0
    bytes: int = 0
    verdicts: dict = field(default_factory=lambda: dict.fromkeys(VERDICTS, 0))
    rules: dict = field(default_factory=dict)  # rule id -> records in which it failed

    def add_file(self, records):
        self.files += 1
        self.bytes += records[0].size or 0 if records else 0
        for record in records:
            self.records += 1
            self.verdicts[record.verdict] = self.verdicts.get(record.verdict, 0) + 1
            for rule in record.rules():
                self.rules[rule] = self.rules.get(rule, 0) + 1

    def summary(self, seconds, run_files, run_bytes, top=10, resumed=0):
        """The summary as a JSON-ready dict. Counts cover every record of
        the output (those of an earlier run when resumed); the rates cover
        the files validated by this run."""
        top_rules = sorted(self.rules.items(), key=lambda item: (-item[1], item[0]))[:top]
        return {
            "files": self.files, "records": self.records, **self.verdicts,
            "top_rules": [{"rule": rule, "records": count} for rule, count in top_rules],
            "megabytes": round(self.bytes / 1e6, 3),
            "resumed_files": resumed,
            "run_files": run_files,
            "run_megabytes": round(run_bytes / 1e6, 3),
            "seconds": round(seconds, 3),
            "files_per_second": round(run_files / seconds, 2) if seconds > 0 else None,
            "megabytes_per_second": round(run_bytes / 1e6 / seconds, 3) if seconds > 0 else None,
            "exit_code": exit_code(self.verdicts),
        }


def files_text(count):
    return f"{count} file" if count == 1 else f"{count} files"


def summary_text(summary):
    counts = ", ".join(f"{summary[v]} {v}" for v in VERDICTS)
    files = files_text(summary["files"])
    if summary["records"] != summary["files"]:
        files += f" ({summary['records']} records)"
    lines = [f"{files}: {counts}"]
    if summary["resumed_files"]:
        lines.append(f"{files_text(summary['resumed_files'])} recorded by an earlier run, "
                     f"{summary['run_files']} by this one")
    if summary["top_rules"]:
        shown = ", ".join(f"{item['rule']} ({item['records']})" for item in summary["top_rules"])
        lines.append(f"most failed rules: {shown}")
    rate = ""
    if summary["files_per_second"] is not None:
        rate = f": {summary['files_per_second']:.1f} files/s, {summary['megabytes_per_second']:.1f} MB/s"
    lines.append(f"{summary['run_megabytes']:.1f} MB in {summary['seconds']:.1f} s{rate}")
    if summary.get("limits"):
        lines.append("limits: " + ", ".join(f"{name}={value}" for name, value in summary["limits"].items()))
    return "\n".join(lines) + "\n"
