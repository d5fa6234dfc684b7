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

What a record's fields may hold is checked in one place (``Record.from_dict``
for JSON, ``Record.from_csv_row`` for CSV, both by ``FIELD_CHECKS``): what
the writer writes, and nothing else. Fields of any other shape make the
line one that holds no record (``NotARecord`` says why), never an error of
the reader.
"""
import base64
import binascii
import csv
import io
import json
import os
import sys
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
        """The record of a dict as ``as_dict`` writes it (``mtime`` may be
        missing: records written before it was kept). Raises NotARecord,
        saying which field is not a record's."""
        if type(data) is not dict or not data.keys() <= JSON_FIELDS or not REQUIRED_FIELDS <= data.keys():
            raise NotARecord(fields_problem(data))
        failures = data["failures"]
        if type(failures) is not list:
            raise NotARecord(f"failures {shown(failures)}: not a list of failures")
        size, profile, verdict, error, seconds, mtime = checked_fields(RECORD_CHECKS, (
            data["size"], data["profile"], data["verdict"], data["error"], data["seconds"], data.get("mtime")))
        return cls(checked_path(data["path"], data.get("path_bytes")), size, profile, verdict,
                   tuple(map(failure_from_dict, failures)), error, float(seconds),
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
        no modification time. The row may be as csv_row gives it, its
        numbers not yet text. Raises NotARecord as from_dict does."""
        if len(row) not in (len(CSV_FIELDS), len(OLDER_CSV_FIELDS)):
            raise NotARecord(f"{len(row)} fields, not {len(CSV_FIELDS)}")
        path, exact, size, profile, verdict, count, rules, error, seconds, *rest = row
        rules = rules.split()
        count = csv_number(count, "failures", int)
        if count is None or count < len(rules):
            raise NotARecord(f"failures {shown(count)}: not the number of failures of its rules")
        size, profile, verdict, error, seconds, mtime = checked_fields(RECORD_CHECKS, (
            csv_number(size, "size", int), profile or None, verdict, error or None,
            csv_number(seconds, "seconds", float), csv_number(rest[0] if rest else "", "mtime", float)))
        return cls(checked_path(path, exact or None), size, profile, verdict,
                   tuple(Failure(*checked_fields(RULE_CHECKS, (rule,), "a failure's "), "", "") for rule in rules),
                   error, float(seconds), mtime)


class NotARecord(ValueError):
    """Fields that are not a record's; the message says which, as the user
    is told of the line that holds them."""


# The fields of a record in JSON; path_bytes only for paths that are not
# UTF-8, mtime missing in records written before it was kept.
JSON_FIELDS = frozenset(("path", "path_bytes", "size", "mtime", "profile", "verdict", "failures", "error", "seconds"))
REQUIRED_FIELDS = JSON_FIELDS - {"path_bytes", "mtime"}
FIELD_ORDER = ("path", "path_bytes", "size", "mtime", "profile", "verdict", "failures", "error", "seconds")
FAILURE_FIELDS = frozenset(("rule", "category", "message", "object"))
REQUIRED_FAILURE_FIELDS = FAILURE_FIELDS - {"object"}


def text(value):
    """A string field as written: the bytes of a path that a message may
    carry (surrogate escapes) as U+FFFD; anything else is invalid (a lone
    surrogate that stands for no byte cannot be written)."""
    if type(value) is str and value.isascii():
        return value
    try:
        return clean_text(value) if type(value) is str else invalid()
    except UnicodeEncodeError:
        return invalid()


class Invalid(Exception):
    """A field holds what no record does."""


def invalid():
    raise Invalid


LARGEST = sys.float_info.max  # numbers beyond are no time: a float of them is infinite

# How the value of each field is kept (invalid() when it holds what no
# record does), and what it is said to be then.
FIELD_CHECKS = {
    "size": (lambda value: value if value is None or type(value) is int and 0 <= value < 1 << 63 else invalid(),
             "not a number of bytes"),
    "profile": (lambda value: value if value is None or type(value) is str and value in PROFILE_CODES else invalid(),
                "not a profile code"),
    "verdict": (lambda value: value if type(value) is str and value in VERDICTS else invalid(),
                f"not one of {', '.join(VERDICTS)}"),
    "error": (lambda value: value if value is None else text(value), "not a message"),
    "seconds": (lambda value: value if type(value) in (int, float) and 0 <= value < LARGEST else invalid(),
                "not a number of seconds"),
    "mtime": (lambda value: value if value is None or type(value) in (int, float) and -LARGEST < value < LARGEST
              else invalid(), "not a modification time"),
    # Identifiers of the rule catalogue: a CSV row keeps them apart by spaces.
    "rule": (lambda value: value if type(value) is str and value.isascii() and value.isprintable() and value
             and " " not in value else invalid(), "not a rule identifier"),
    "category": (lambda value: value if type(value) is str and value in CATEGORIES else invalid(),
                 f"not one of {', '.join(CATEGORIES)}"),
    "message": (text, "not a message"),
    "object": (lambda value: value if value is None else text(value), "not an object reference"),
}


def field_checks(*names):
    return names, tuple(FIELD_CHECKS[name][0] for name in names)


RECORD_CHECKS = field_checks("size", "profile", "verdict", "error", "seconds", "mtime")
FAILURE_CHECKS = field_checks("rule", "category", "message", "object")
RULE_CHECKS = field_checks("rule")


def checked_fields(checks, values, said=""):
    """The values of these fields as a record keeps them; raises
    NotARecord for the first that holds what no record does."""
    names, converters = checks
    try:
        return [convert(value) for convert, value in zip(converters, values)]
    except Invalid:
        for name, value in zip(names, values):
            try:
                FIELD_CHECKS[name][0](value)
            except Invalid:
                raise NotARecord(f"{said}{name} {shown(value)}: {FIELD_CHECKS[name][1]}") from None
        raise


def fields_problem(data):
    """What keeps a JSON value from having a record's fields."""
    if type(data) is not dict:
        return "JSON that is not a record of this command"
    for name in data.keys() - JSON_FIELDS:
        return f"a field {shown(name)} that records do not have"
    missing = [name for name in FIELD_ORDER if name in REQUIRED_FIELDS - data.keys()]
    return f"without the field{'s' if len(missing) > 1 else ''} {', '.join(missing)}"


def failure_from_dict(data):
    if type(data) is not dict or not data.keys() <= FAILURE_FIELDS or not REQUIRED_FAILURE_FIELDS <= data.keys():
        raise NotARecord(f"a failure {shown(data)}: not a failure's fields")
    return Failure(*checked_fields(FAILURE_CHECKS, (data["rule"], data["category"], data["message"], data.get("object")),
                                   "a failure's "))


def checked_path(path, exact):
    """The path that the path and path_bytes fields name."""
    try:
        if type(path) is not str:
            raise TypeError
        if not path.isascii():
            os.fsencode(path)  # a lone surrogate that stands for no byte names no file
    except (TypeError, UnicodeEncodeError):
        raise NotARecord(f"path {shown(path)}: not a path") from None
    if exact is None:
        return path
    try:
        if type(exact) is str and exact:
            return os.fsdecode(base64.b64decode(exact, validate=True))
    except (binascii.Error, ValueError):
        pass
    raise NotARecord(f"path_bytes {shown(exact)}: not base64")


def csv_number(text, name, kind):
    """The number (of this kind: int or float) that a CSV field holds, None
    for an empty one; the row may be as csv_row gives it."""
    if type(text) in (int, float):
        return text
    if not text:
        return None
    try:
        return kind(text)
    except ValueError:
        raise NotARecord(f"{name} {shown(text)}: not a number") from None


def shown(value, most=40):
    """A field's value as said to the user: its JSON, cut short."""
    try:
        text = json.dumps(value, ensure_ascii=False).encode("utf-8", "backslashreplace").decode("utf-8")
    except ValueError:  # a number of more digits than are turned into text
        text = "a number"
    except RecursionError:
        text = "a value nested too deeply"
    return text if len(text) <= most else text[:most] + "\u2026"


def path_fields(path):
    """(text shown, base64 of the exact bytes or None when the text is exact)."""
    try:
        path.encode("utf-8")
        return path, None
    except UnicodeEncodeError:
        raw = os.fsencode(path)
        return raw.decode("utf-8", "replace"), base64.b64encode(raw).decode("ascii")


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
