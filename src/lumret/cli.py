"""The command: validate one PDF, or whole collections of them.

``main(argv)`` returns the exit code. With one file and none of the
collection options, scripts/validate prints the report itself (text, or JSON
with --json) without importing this module; everything else comes here.
"""
import argparse
import array
import bisect
import csv
import hashlib
import io
import json
import os
import sys
import threading
import time

from . import driver, paths as inputs
from .records import CSV_FIELDS, PROFILE_CODES, Record, Tally, csv_line, summary_text

DESCRIPTION = "Validate PDFs against PDF/A or PDF/UA: one file, or whole collections on every core."
EPILOG = """\
One file without the collection options prints its report (text, or JSON
with --json), as always. Any other run writes one record per file and
profile as a JSON line (to standard output unless --jsonl or --csv name
files) and ends, when it saw more than one file, with a summary on standard
error. Folders are searched for *.pdf (any case); symbolic links are
followed, each folder walked once.

A file whose path is not valid UTF-8 gets a "path" with U+FFFD for each
undecodable byte and a "path_bytes" with its exact bytes in base64.

Exit status: 0 every file complies, 2 one does not, 1 one ended in an error
(no report, a time limit overrun or a crashed worker) or the run failed.
"""
SIZE_UNITS = {"": 1, "K": 1 << 10, "M": 1 << 20, "G": 1 << 30, "T": 1 << 40}


def memory_size(text):
    number = text.strip().upper().removesuffix("B").removesuffix("I")
    unit = number[-1:] if number[-1:] in SIZE_UNITS else ""
    try:
        value = float(number[:len(number) - len(unit)])
    except ValueError:
        raise argparse.ArgumentTypeError(f"invalid size: '{text}' (e.g. 2G, 512M, 0 for none)") from None
    if value < 0:
        raise argparse.ArgumentTypeError(f"invalid size: '{text}'")
    return int(value * SIZE_UNITS[unit])


def seconds(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"invalid number of seconds: '{text}'") from None
    if value < 0 or value != value:
        raise argparse.ArgumentTypeError(f"invalid number of seconds: '{text}'")
    return value


def positive(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"invalid count: '{text}' (at least 1)")
    return value


def build_parser(prog=None):
    codes = ", ".join(PROFILE_CODES)
    # A fixed width, so that the usage line is the one scripts/validate
    # prints for its own usage errors.
    parser = argparse.ArgumentParser(prog=prog, description=DESCRIPTION, epilog=EPILOG,
                                     formatter_class=lambda prog: argparse.RawDescriptionHelpFormatter(prog, width=80))
    parser.add_argument("paths", nargs="*", metavar="path",
                        help="PDF files and folders; - reads a list of paths from standard input")
    parser.add_argument("--profile", metavar="CODE", action="append", choices=PROFILE_CODES,
                        help=f"profile short code ({codes}); repeat for several; default: the profiles "
                             "the document declares (a PDF/A and a PDF/UA part get a record each)")
    parser.add_argument("--default-profile", metavar="CODE", choices=PROFILE_CODES,
                        help="the profile for documents that declare none")
    parser.add_argument("--json", action="store_true",
                        help="one file: print the compact JSON form of its report")
    group = parser.add_argument_group("collections")
    group.add_argument("--from", dest="list_file", metavar="FILE",
                       help="read paths to validate from FILE, one per line (- for standard input)")
    group.add_argument("-0", "--null", action="store_true",
                       help="the lists of paths are NUL-separated (find -print0)")
    group.add_argument("--jsonl", metavar="OUT", help="write the records as JSON lines to OUT (- for standard output)")
    group.add_argument("--csv", metavar="OUT", help="write the records as CSV rows to OUT (- for standard output)")
    group.add_argument("--summary", metavar="FILE", help="write the summary as JSON to FILE")
    group.add_argument("--resume", action="store_true",
                       help="skip the files already recorded in --jsonl/--csv and append the others")
    group.add_argument("-j", "--jobs", type=positive, metavar="N",
                       help="validate N files at once (default: one per core; with --dask, the cluster's threads)")
    group.add_argument("--timeout", type=seconds, metavar="SECONDS",
                       help=f"time limit per file, 0 for none (default: {driver.DEFAULT_TIMEOUT:g})")
    group.add_argument("--max-memory", type=memory_size, metavar="SIZE",
                       help="memory limit per worker process, e.g. 512M, 0 for none (default: 2G)")
    group.add_argument("--dask", metavar="ADDRESS",
                       help="run on the Dask cluster whose scheduler is at ADDRESS (e.g. tcp://host:8786), "
                            "or on a local cluster started for the run with 'local'")
    group.add_argument("-q", "--quiet", action="store_true", help="no progress bar")
    group.add_argument("--html", metavar="FILE",
                       help="write a report page of the run to FILE, drawn from the records of --jsonl or --csv")
    group.add_argument("--from-records", metavar="RECORDS",
                       help="with --html: draw the page from RECORDS (a --jsonl or --csv output) and validate nothing")
    return parser


def main(argv=None, prog=None):
    parser = build_parser(prog)
    try:
        args = parser.parse_args(argv)
    except SystemExit as stop:
        # argparse exits 2 on a usage error; 2 means "does not comply" here.
        return 1 if stop.code == 2 else stop.code
    if args.from_records is not None or args.html is not None:
        problem = html_arguments_problem(args)
        if problem:
            parser.print_usage(sys.stderr)
            print(f"{parser.prog}: error: {problem}", file=sys.stderr)
            return 1
        if args.from_records is not None:
            return write_html(parser.prog, args.html, args.from_records)
    if not args.paths and args.list_file is None:
        parser.print_usage(sys.stderr)
        print(f"{parser.prog}: error: the following arguments are required: path", file=sys.stderr)
        return 1
    if args.resume and not (real_file(args.jsonl) or real_file(args.csv)):
        parser.print_usage(sys.stderr)
        print(f"{parser.prog}: error: --resume needs --jsonl or --csv naming a file", file=sys.stderr)
        return 1
    if one_file(args):
        return validate_one_file(args.paths[0], args.profile[0] if args.profile else None, args.json)
    if args.timeout is None:
        args.timeout = driver.DEFAULT_TIMEOUT
    if args.max_memory is None:
        args.max_memory = driver.DEFAULT_MAX_MEMORY
    try:
        return run(args, parser.prog)
    except KeyboardInterrupt:
        print(f"{parser.prog}: interrupted; run again with --resume to go on", file=sys.stderr)
        return 130
    except RunError as error:
        print(f"{parser.prog}: {error}", file=sys.stderr)
        return 1


def one_file(args):
    """Whether this is the one-file run: one path, not a folder nor a list,
    and none of the collection options."""
    collection = (args.default_profile, args.list_file, args.jsonl, args.csv, args.summary, args.jobs,
                  args.timeout, args.max_memory, args.dask)
    return (len(args.paths) == 1 and args.paths[0] != "-" and not os.path.isdir(args.paths[0])
            and all(value is None for value in collection) and len(args.profile or ()) < 2
            and not (args.null or args.resume or args.quiet))


def validate_one_file(path, code, as_json):
    """The report in its text (or JSON) form, and its exit code; what
    scripts/validate prints for one file."""
    import _lumret

    profile = getattr(_lumret.ValidationProfile, PROFILE_CODES[code]) if code else None
    try:
        report = _lumret.validate_pdf(path, profile)
    except _lumret.ValidationError as error:
        print(error, file=sys.stderr)
        return 1
    text = report.to_json() + "\n" if as_json else str(report)
    try:
        sys.stdout.flush()
        sys.stdout.buffer.write(text.encode("utf-8"))
        sys.stdout.buffer.flush()
    except OSError as error:
        print(f"cannot write the report: {error.strerror or error}", file=sys.stderr)
        return 1
    return report.exit_code()


class RunError(Exception):
    pass


def real_file(name):
    return name is not None and name != "-"


def run(args, prog):
    separator = b"\0" if args.null else b"\n"
    if real_file(args.list_file):
        try:
            open(args.list_file, "rb").close()
        except OSError as error:
            raise RunError(f"cannot read {args.list_file}: {error.strerror or error}") from None
    outputs = open_outputs(args)
    done, tally = set_up_resume(outputs) if args.resume else (Done(), Tally())
    resumed = tally.files
    progress = None
    if not args.quiet and sys.stderr.isatty():
        progress = Progress(sys.stderr)
        if "-" not in args.paths and args.list_file != "-":
            threading.Thread(target=progress.count, daemon=True,
                             args=(args.paths, args.list_file, separator, resumed)).start()
    todo = (path for path in inputs.expand(args.paths, args.list_file, separator) if path not in done)
    executor, jobs, closing = make_executor(args)
    started = time.monotonic()
    run_files = run_bytes = 0
    records = None
    try:
        records = driver.validate_files(
            todo, executor, jobs=jobs, profiles=args.profile or (), default_profile=args.default_profile,
            timeout=args.timeout, max_memory=args.max_memory)
        for group in by_file(records):
            write_group(outputs, group)
            tally.add_file(group)
            run_files += 1
            run_bytes += group[0].size or 0
            if progress:
                progress.advance(run_files)
    finally:
        if records is not None:
            records.close()  # stops the tasks still running
        if progress:
            progress.clear()
        closing()
        for output in outputs:
            output.close()
    summary = tally.summary(time.monotonic() - started, run_files, run_bytes, resumed=resumed)
    if tally.files != 1 or resumed:
        sys.stderr.write(summary_text(summary))
    if args.summary:
        try:
            with open(args.summary, "w", encoding="utf-8") as stream:
                json.dump(summary, stream, indent=1)
                stream.write("\n")
        except OSError as error:
            raise RunError(f"cannot write the summary: {error}") from None
    if args.html:
        status = write_html(prog, args.html, args.jsonl if real_file(args.jsonl) else args.csv, summary)
        if status:
            return status
    return summary["exit_code"]


def html_arguments_problem(args):
    if args.html is None:
        return "--from-records needs --html naming the page to write"
    if args.from_records is not None:
        if args.paths or args.list_file is not None:
            return "--from-records validates nothing: give no paths"
        return None
    if not (real_file(args.jsonl) or real_file(args.csv)):
        return "--html needs --jsonl or --csv naming a file: the page is drawn from it"
    return None


def write_html(prog, page, records, summary=None):
    """Writes the report page; 0, or 1 with the reason on stderr."""
    from . import html_report

    try:
        html_report.write_page_from_file(page, records, summary)
    except OSError as error:
        if error.filename == records:
            print(f"{prog}: cannot read {records}: {error.strerror or error}", file=sys.stderr)
        else:
            print(f"{prog}: cannot write the report page {page}: {error.strerror or error}", file=sys.stderr)
        return 1
    return 0


def by_file(records):
    """Groups the driver's records by file (those of one file come together)."""
    group = []
    for record in records:
        if group and record.path != group[0].path:
            yield group
            group = []
        group.append(record)
    if group:
        yield group


# ---------------------------------------------------------------------------
# Outputs. Each file's records are written and flushed together, so that a
# run stopped at any moment loses at most the files in flight.

class Output:
    def __init__(self, name, kind, stream, owned):
        self.name, self.kind, self.stream, self.owned = name, kind, stream, owned

    def write(self, data):
        try:
            self.stream.write(data)
            self.stream.flush()
        except OSError as error:
            if not self.owned:
                # The unwritten bytes would fail again when the interpreter
                # flushes at exit; they go nowhere instead.
                devnull = os.open(os.devnull, os.O_WRONLY)
                os.dup2(devnull, self.stream.fileno())
                os.close(devnull)
            raise RunError(f"cannot write {self.name}: {error.strerror or error}") from None

    def close(self):
        if self.owned:
            self.stream.close()


def open_outputs(args):
    wanted = [(args.jsonl, "jsonl"), (args.csv, "csv")]
    if args.jsonl is None and args.csv is None:
        wanted = [("-", "jsonl")]
    outputs = []
    for name, kind in wanted:
        if name is None:
            continue
        if name == "-":
            outputs.append(Output("standard output", kind, sys.stdout.buffer, False))
            continue
        try:
            stream = open(name, "r+b" if args.resume and os.path.exists(name) else "wb")
        except OSError as error:
            raise RunError(f"cannot open {name}: {error.strerror or error}") from None
        outputs.append(Output(name, kind, stream, True))
    for output in outputs:
        if output.kind == "csv" and not (args.resume and output.owned):
            output.write(csv_line(CSV_FIELDS).encode("utf-8"))
    return outputs


def write_group(outputs, group):
    for output in outputs:
        if output.kind == "jsonl":
            data = "".join(record.to_json() + "\n" for record in group)
        else:
            data = "".join(csv_line(record.csv_row()) for record in group)
        output.write(data.encode("utf-8"))


# ---------------------------------------------------------------------------
# Resume. The outputs hold the same files in the same order; each may end
# with a torn line, and its last file's records may be incomplete. So the
# files both hold, the last one excepted, are kept; the rest is cut away
# and validated again.

class Done:
    """The files already recorded, as sorted 64-bit digests of their paths:
    eight bytes a file, so that resuming a run of millions stays small."""
    def __init__(self, digests=()):
        self.digests = array.array("Q", sorted(digests))

    def __contains__(self, path):
        if not self.digests:
            return False
        key = digest(path)
        at = bisect.bisect_left(self.digests, key)
        return at < len(self.digests) and self.digests[at] == key


def digest(path):
    return int.from_bytes(hashlib.blake2b(os.fsencode(path), digest_size=8).digest(), "little")


def set_up_resume(outputs):
    files = [output for output in outputs if output.owned]
    keep = max(0, min(sum(1 for _ in groups(output)) for output in files) - 1)
    tally = Tally()
    digests = array.array("Q")
    for index, output in enumerate(files):
        end = 0
        for number, (start, group) in enumerate(groups(output)):
            if number == keep:
                end = start
                break
            if index == 0:
                tally.add_file(group)
                digests.append(digest(group[0].path))
        output.stream.truncate(end)
        output.stream.seek(end)
        if output.kind == "csv" and end == 0:
            output.write(csv_line(CSV_FIELDS).encode("utf-8"))
    return Done(digests), tally


def groups(output):
    """(offset of the first record, records) of each file recorded in the
    output, up to the first torn or unreadable record."""
    stream = output.stream
    stream.seek(0)
    offset = 0
    group, start = [], 0
    lines = iter(stream.readline, b"")
    if output.kind == "csv":
        header = next(lines, b"")
        if header != csv_line(CSV_FIELDS).encode("utf-8"):
            return
        offset = len(header)
    for line, length in logical_lines(lines, output.kind == "csv"):
        try:
            record = parse(line, output.kind)
        except (ValueError, KeyError, TypeError):
            break
        if group and record.path != group[0].path:
            yield start, group
            group = []
        if not group:
            start = offset
        group.append(record)
        offset += length
    if group:
        yield start, group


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


# ---------------------------------------------------------------------------
# Executors.

def make_executor(args):
    """(executor or None for the driver's own, jobs, what closes it)."""
    if not args.dask:
        return None, args.jobs, lambda: None
    import logging

    try:
        if sys.flags.no_site:  # scripts/validate starts without site-packages
            import site

            site.main()
        from distributed import Client, LocalCluster
    except ImportError as error:
        raise RunError(f"--dask needs dask and distributed: {error}") from None
    cluster = None
    try:
        if args.dask == "local":
            cluster = LocalCluster(n_workers=args.jobs or driver.cpu_count(), threads_per_worker=1,
                                   processes=True, dashboard_address=":0", silence_logs=logging.ERROR)
            client = Client(cluster)
        else:
            client = Client(args.dask)
    except (OSError, TimeoutError, ValueError) as error:
        if cluster is not None:
            cluster.close()
        raise RunError(f"cannot reach the Dask cluster at {args.dask}: {error}") from None
    jobs = args.jobs or sum(client.nthreads().values()) or 1

    def close():
        client.close()
        if cluster is not None:
            cluster.close()

    return client.get_executor(pure=False), jobs, close


# ---------------------------------------------------------------------------
# Progress on a terminal: done, total when known, rate, time left.

class Progress:
    def __init__(self, stream):
        self.stream = stream
        self.started = time.monotonic()
        self.total = None
        self.shown = 0.0
        self.width = 0

    def count(self, arguments, list_file, separator, resumed):
        total = sum(1 for _ in inputs.expand(arguments, list_file, separator))
        self.total = max(0, total - resumed)

    def advance(self, done):
        now = time.monotonic()
        if now - self.shown < 0.2:
            return
        self.shown = now
        elapsed = now - self.started
        rate = done / elapsed if elapsed > 0 else 0.0
        if self.total:
            left = (self.total - done) / rate if rate else 0
            text = (f"{done}/{self.total} files {100 * done / self.total:3.0f}%  {rate:.1f} files/s  "
                    f"{clock(left)} left")
        else:
            text = f"{done} files  {rate:.1f} files/s  {clock(elapsed)}"
        self.width = max(self.width, len(text))
        try:
            self.stream.write("\r" + text.ljust(self.width))
            self.stream.flush()
        except OSError:
            pass

    def clear(self):
        if self.width:
            try:
                self.stream.write("\r" + " " * self.width + "\r")
                self.stream.flush()
            except OSError:
                pass


def clock(seconds_left):
    seconds_left = int(max(0, seconds_left))
    return f"{seconds_left // 3600}:{seconds_left // 60 % 60:02d}:{seconds_left % 60:02d}"


if __name__ == "__main__":
    sys.exit(main())
