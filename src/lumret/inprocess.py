"""One file validated in this process, every profile asked for: what a
validating child (worker.py) and a task that runs the engine itself
(driver.py) both do, kept below both of them so that the child imports
neither the driver nor what the driver needs."""
import os
import stat
import time
from dataclasses import dataclass

from .records import CATEGORIES, PROFILE_CODES, Failure, Record, clean_text

DEFAULT_TIMEOUT = 120.0
DEFAULT_MAX_MEMORY = 2 << 30
# How the engine's error begins when the file could not be opened or read:
# the machine's fault at that moment, never a result of the file's.
READ_ERROR = "could not read input: "
NOT_REGULAR = "not a regular file"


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
        return [Record(path, None, code, "error", error=NOT_REGULAR, seconds=time.perf_counter() - start)
                for code in asked_profiles(settings)]
    size, mtime = (None, None) if status is None else (status.st_size, status.st_mtime)
    profile_type = _lumret.ValidationProfile
    default = getattr(profile_type, PROFILE_CODES[settings.default_profile]) if settings.default_profile else None
    asked = [getattr(profile_type, PROFILE_CODES[code]) for code in settings.profiles]
    limits = _lumret.SafetyLimits(**dict(settings.limits)) if settings.limits else None
    try:
        outcomes = profile_reports(path, asked, limits, default)
    except Exception as error:  # MemoryError, an internal fault: the file's record says it
        text = "out of memory" if isinstance(error, MemoryError) else f"{type(error).__name__}: {error}"
        return [Record(path, size, code, "error", error=clean_text(text), seconds=time.perf_counter() - start,
                       mtime=mtime) for code in asked_profiles(settings)]
    seconds = time.perf_counter() - start
    records = []
    for index, outcome in enumerate(outcomes):
        if isinstance(outcome, _lumret.ValidationError):
            # In place of the profile asked (or the default), or of its own
            # when each profile was validated alone.
            code = settings.profiles[index] if len(outcomes) > 1 else asked_profiles(settings)[0]
            records.append(Record(path, size, code, "error", error=error_text(outcome), seconds=seconds, mtime=mtime))
        else:
            records.append(report_record(path, size, outcome, seconds, mtime))
    return records


def profile_reports(path, members, limits=None, default_profile=None):
    """The report of the file under each profile member given or, when none
    is, under each part the document declares (a PDF/A and a PDF/UA part
    give two) or else the default; all from one inspection. A
    ValidationError stands in place of what could not be made: one
    profile's refusal does not hide the others' reports. The one-file form
    (lumret.cli, scripts/validate.py) reads a file so too."""
    import _lumret

    try:
        return _lumret.validate_pdf_profiles(path, members or None, limits,
                                             default_profile=None if members else default_profile)
    except _lumret.ValidationError as error:
        if len(members) < 2:
            return [error]
    return [outcome for member in members for outcome in profile_reports(path, [member], limits)]


# The engine's advice for a document that declares no profile names the
# one-file form's option; in a collection --default-profile is what serves.
UNDECLARED = "document does not declare a PDF/A or PDF/UA validation profile"
UNDECLARED_ADVICE = ", declare it with --profile"


def error_text(error):
    text = clean_text(str(error))
    if text == UNDECLARED + UNDECLARED_ADVICE:
        return UNDECLARED + ", give one with --default-profile (or --profile)"
    return text


def read_failed(records):
    """Whether a file's records say only that it could not be read: not a
    result (the next run or resume validates it again)."""
    return bool(records) and all(record.verdict == "error" and (record.error or "").startswith(READ_ERROR)
                                 for record in records)


def report_record(path, size, report, seconds, mtime=None):
    failures = tuple(Failure(f.rule_id, CATEGORIES[int(f.category)], f.message, object_text(f.object_id))
                     for f in report.failures)
    code = report.exit_code()
    verdict = "pass" if code == 0 else "fail" if code == 2 else "error"
    error = None
    if verdict == "error":
        error = next(f.message for f in failures if f.category == "operational")
    return Record(path, size, profile_code(report.profile), verdict, failures, error, seconds, mtime)


def profile_code(profile):
    import _lumret

    for code, name in PROFILE_CODES.items():
        if getattr(_lumret.ValidationProfile, name) == profile:
            return code
    return None


def object_text(object_id):
    return None if object_id is None else f"{object_id.object_number} {object_id.generation} R"


def file_size(path):
    return file_status(path)[0]


def file_status(path):
    """(size, modification time) of a file, or (None, None) when it cannot
    be looked at."""
    try:
        status = os.stat(path)
    except (OSError, ValueError):
        return None, None
    return status.st_size, status.st_mtime


def asked_profiles(settings):
    """The profiles of a file's records when no report names them: those
    asked for, else the default (the file's own declaration is unknown)."""
    return settings.profiles or (settings.default_profile,)
