"""The command: validate one PDF, or whole collections of them.

``main(argv)`` returns the exit code. With one file and none of the
collection options, scripts/validate prints the report itself (text, or JSON
with --json) without importing this module; everything else comes here.
"""
import argparse
import contextlib
import decimal
import errno
import fcntl
import json
import os
import re
import signal
import stat
import sys
import threading
import time

from . import driver, paths as inputs, resume
from .inprocess import profile_reports
from .records import (CSV_HEADER, LIMIT_DEFAULTS, OLDER_CSV_HEADER, PROFILE_CODES, Tally, files_text, group_bytes,
                      summary_text)

DESCRIPTION = "Validate PDFs against PDF/A or PDF/UA: one file, or whole collections on every core."
EPILOG = """\
One file without the collection options prints its report (text, or JSON
with --json): one for each --profile, or for each part the document declares,
with the worst exit status of them. Any other run writes one record per file and
profile as a JSON line (to standard output unless --jsonl or --csv name
files) and ends, when it saw more than one file, with a summary on standard
error. Folders are searched for *.pdf (any case); symbolic links are
followed, each folder walked once.

A file whose path is not valid UTF-8 gets a "path" with U+FFFD for each
undecodable byte and a "path_bytes" with its exact bytes in base64. A file
given again, however its folder is spelled, is validated and counted once
(a link to a file is a file of its own). An output is written only over an
earlier output of this command or an empty file, never over a file the run
reads. Beside each output file, OUT.settings.json says what the
run asked (profiles, limits); --resume refuses outputs made with other
settings.

Paths may come anywhere among the options. - is standard output for any
output, and one output at most may go there. An output that is not a
regular file (a device, a FIFO, /dev/stdout) is written as a stream: no
settings beside it, and no resume.

Exit status:
  0    every file complies
  2    a file does not comply
  1    a file ended in an error (no report, a time limit overrun or a crashed
       worker), or the run failed; this wins over 2
  130  interrupted by Ctrl-C
  143  stopped by SIGTERM; likewise 128 + N for another signal N that ends a
       process: SIGHUP (129: the terminal closed), SIGQUIT (131), SIGUSR1,
       SIGUSR2, SIGALRM, SIGXCPU
After a stop the records written are whole: --resume goes on.

Read more in README.md, in its sections "Validating one file", "Collections",
"Clusters" and "Limits", and in docs/collections.md and docs/limits.md.
"""
SIZE_UNITS = {"": 1, "K": 1 << 10, "M": 1 << 20, "G": 1 << 30, "T": 1 << 40}


def memory_size(text):
    number = text.strip().upper().removesuffix("B").removesuffix("I")
    unit = number[-1:] if number[-1:] in SIZE_UNITS else ""
    try:
        value = float(number[:len(number) - len(unit)])
    except ValueError:
        raise argparse.ArgumentTypeError(f"invalid size: '{text}' (e.g. 2G, 512M, 0 for none)") from None
    if not value >= 0 or number.startswith("-"):
        raise argparse.ArgumentTypeError(f"invalid size: '{text}'")
    size = value * SIZE_UNITS[unit]
    # Sizes end up in 64-bit fields of the engine and of the kernel.
    if size >= 1 << 64:
        raise argparse.ArgumentTypeError(f"invalid size: '{text}' (too large)")
    # 0 means no limit: a size asked would be read as none.
    if 0 < size < 1 or size == 0 and not_zero(number[:len(number) - len(unit)]):
        raise argparse.ArgumentTypeError(f"invalid size: '{text}' (less than a byte; 0 for none)")
    return int(size)


def not_zero(text):
    """Whether a number that a float reads as 0 is written as another (1e-400
    underflows): such a value asked would be taken as none."""
    try:
        return decimal.Decimal(text.strip().replace("_", "")) != 0
    except (decimal.InvalidOperation, ValueError):
        return False


def safety_limit(text):
    """NAME=VALUE of a SafetyLimits field; sizes may end in K, M or G."""
    name, equals, value = text.partition("=")
    name = name.strip().replace("-", "_")
    if name not in LIMIT_DEFAULTS or not equals:
        raise argparse.ArgumentTypeError(f"invalid limit: '{text}' (NAME=VALUE, NAME one of {', '.join(LIMIT_DEFAULTS)})")
    try:
        number = memory_size(value) if name.endswith("_size") else int(value)
    except (argparse.ArgumentTypeError, ValueError):
        number = -1
    if not 0 <= number < 1 << 64:
        raise argparse.ArgumentTypeError(f"invalid value for {name}: '{value}'"
                                         + (" (bytes; K, M, G allowed)" if name.endswith("_size") else ""))
    return name, number


def seconds(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"invalid number of seconds: '{text}'") from None
    if value < 0 or value != value or text.strip().startswith("-"):
        raise argparse.ArgumentTypeError(f"invalid number of seconds: '{text}'")
    if value == 0 and not_zero(text):
        raise argparse.ArgumentTypeError(f"invalid number of seconds: '{text}' (too small; 0 or inf for none)")
    return value


def positive(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"invalid count: '{text}' (at least 1)")
    return value


def limit_text(name, value):
    """A limit's value as --limit takes it: sizes in the largest unit that
    divides them."""
    if name.endswith("_size"):
        for unit in ("G", "M", "K"):
            if value and value % SIZE_UNITS[unit] == 0:
                return f"{value // SIZE_UNITS[unit]}{unit}"
    return str(value)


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
                             "the document declares (a PDF/A and a PDF/UA part get a report or record each)")
    parser.add_argument("--default-profile", metavar="CODE", choices=PROFILE_CODES,
                        help="the profile for documents that declare none (default: none, and such a "
                             "document is an error)")
    parser.add_argument("--json", action="store_true",
                        help="one file: print the compact JSON form of its report, a line each (default: the text form)")
    parser.add_argument("--limit", metavar="NAME=VALUE", action="append", type=safety_limit,
                        help="raise or lower a safety limit of the engine (repeatable); sizes in bytes, "
                             "with K, M or G (e.g. max_decoded_stream_size=64M); defaults: "
                             + ", ".join(f"{name}={limit_text(name, value)}" for name, value in LIMIT_DEFAULTS.items()))
    group = parser.add_argument_group("collections")
    group.add_argument("--from", dest="list_file", metavar="FILE",
                       help="read paths to validate from FILE, one per line (- for standard input; default: none)")
    group.add_argument("-0", "--null", action="store_true",
                       help="the lists of paths are NUL-separated, as find -print0 writes them "
                            "(default: one path per line)")
    group.add_argument("--jsonl", metavar="OUT",
                       help="write the records as JSON lines to OUT (- for standard output; default: "
                            "standard output, unless --csv names a file)")
    group.add_argument("--csv", metavar="OUT",
                       help="write the records as CSV rows to OUT (- for standard output; default: none)")
    group.add_argument("--summary", metavar="FILE",
                       help="write the summary as JSON to FILE (- for standard output; default: none, "
                            "the summary goes to standard error as text)")
    group.add_argument("--resume", action="store_true",
                       help="skip the files already recorded in --jsonl/--csv and append the others "
                            "(default: outputs that exist are replaced)")
    group.add_argument("-j", "--jobs", type=positive, metavar="N",
                       help="validate N files at once (default: one per core; with --dask, the cluster's threads)")
    group.add_argument("--timeout", type=seconds, metavar="SECONDS",
                       help=f"time limit per file, 0 or inf for none (default: {driver.DEFAULT_TIMEOUT:g})")
    group.add_argument("--max-memory", type=memory_size, metavar="SIZE",
                       help="memory limit per worker process, e.g. 512M, 0 for none (default: 2G)")
    group.add_argument("--dask", metavar="ADDRESS",
                       help="run on the Dask cluster whose scheduler is at ADDRESS (e.g. tcp://host:8786), "
                            "or on a local cluster started for the run with 'local' (default: worker "
                            "processes of this machine, no Dask)")
    group.add_argument("-q", "--quiet", action="store_true",
                       help="no progress bar (default: a progress bar when standard error is a terminal)")
    group.add_argument("--html", metavar="FILE",
                       help="write a report page of the run to FILE (- for standard output), drawn from the "
                            "records of --jsonl or --csv (default: none)")
    group.add_argument("--from-records", metavar="RECORDS",
                       help="with --html: draw the page from RECORDS (a --jsonl or --csv output) and validate "
                            "nothing (default: none, the page of this run)")
    return parser


def main(argv=None, prog=None):
    """Runs the command; returns its exit status. A run on Dask ends this
    process once its outputs are written and its cluster closed or, when
    stopped, killed (a cluster elsewhere drops the tasks of a client that is
    gone): what is left (Dask's and the interpreter's exit, which may wait a
    minute for a scheduler that does not answer) would only hold the
    command, or a stop."""
    try:
        status = command(argv, prog)
    except KeyboardInterrupt as stop:  # a stop before the run had begun
        say(f"{prog or os.path.basename(sys.argv[0])}: interrupted")
        status = 128 + getattr(stop, "signal", signal.SIGINT)
    if ends_at_once:
        # The run is over and its status stands: a stop now would only turn
        # it into death by a signal.
        signal.pthread_sigmask(signal.SIG_BLOCK, Interrupts.SIGNALS)
        for stream in (sys.stdout, sys.stderr):
            try:
                stream.flush()
            except (OSError, ValueError):
                pass
        driver.end_of_process()
        os._exit(status)
    return status


def say(text):
    """A line on standard error, if it can still be written (a closed
    terminal, which sends SIGHUP, takes none)."""
    try:
        print(text, file=sys.stderr)
    except (OSError, ValueError):
        pass


def command(argv, prog):
    parser = build_parser(prog)
    try:
        # Paths may come anywhere among the options, as with find-style tools.
        args = parser.parse_intermixed_args(values_joined(parser, sys.argv[1:] if argv is None else argv))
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
            # The page reads the records and the settings beside them.
            settings = settings_path(args.from_records)
            for read, name in ((f"--from-records {args.from_records}", args.from_records),
                               (f"the settings of --from-records {args.from_records} ({settings})", settings)):
                if identities(args.html) & identities(name):
                    parser.print_usage(sys.stderr)
                    print(f"{parser.prog}: error: {both_named(read, '--html', args.html)}", file=sys.stderr)
                    return 1
            try:
                check_not_foreign([("--html", args.html)])
            except RunError as error:
                print(f"{parser.prog}: {error}", file=sys.stderr)
                return 1
            return write_html(parser.prog, args.html, args.from_records)
    if not args.paths and args.list_file is None:
        parser.print_usage(sys.stderr)
        print(f"{parser.prog}: error: the following arguments are required: path", file=sys.stderr)
        return 1
    if args.resume and not (file_output(args.jsonl) or file_output(args.csv)):
        parser.print_usage(sys.stderr)
        print(f"{parser.prog}: error: --resume needs --jsonl or --csv naming a regular file", file=sys.stderr)
        return 1
    limits = driver.limit_pairs(dict(args.limit or ()))
    if one_file(args):
        return validate_one_file(args.paths[0], args.profile or (), args.json, limits)
    memory_given = args.max_memory
    if args.timeout is None:
        args.timeout = driver.DEFAULT_TIMEOUT
    if args.max_memory is None:
        args.max_memory = driver.DEFAULT_MAX_MEMORY
    # From here on a stop (Ctrl-C, SIGTERM, a closed terminal...) ends the
    # run as its own: the files it made and never wrote go again, and no
    # output is left cut.
    interrupts = Interrupts()
    try:
        interrupts.install()
        check_files(args)
        if memory_given:
            check_worker_starts(args, limits)
        return run(args, parser.prog, limits, interrupts)
    except KeyboardInterrupt as stop:
        # A run stopped before it made its outputs leaves nothing to resume
        # (those it made are removed).
        advice = "; run again with --resume to go on" if interrupts.made or args.resume else ""
        say(f"{parser.prog}: interrupted{advice}")
        return 128 + getattr(stop, "signal", signal.SIGINT)
    except OutputError as error:
        if not error.quiet:
            print(f"{parser.prog}: {error}", file=sys.stderr)
        return 1
    except UsageError as error:
        parser.print_usage(sys.stderr)
        print(f"{parser.prog}: error: {error}", file=sys.stderr)
        return 1
    except (RunError, resume.ResumeError) as error:
        print(f"{parser.prog}: {error}", file=sys.stderr)
        return 1
    finally:
        interrupts.restore()


NEGATIVE_NUMBER = re.compile(r"-[0-9.]")


def values_joined(parser, argv):
    """The arguments, with each value that looks like a negative number
    joined to the option before it that takes a value (--max-memory=-0,
    -j-1): argparse would take it for an option, -0 being one, and say
    that the value is missing rather than what is wrong with it."""
    options = parser._option_string_actions
    joined, args = [], iter(argv)
    for arg in args:
        if arg == "--":
            joined += [arg, *args]
            break
        names = [arg] if arg in options else (
            [name for name in options if name.startswith(arg)] if arg.startswith("--") and "=" not in arg else [])
        value = next(args, None) if len(names) == 1 and options[names[0]].nargs is None else None
        if value is not None and NEGATIVE_NUMBER.match(value):
            joined.append(f"{arg}={value}" if arg.startswith("--") else arg + value)
        else:
            joined += [arg] if value is None else [arg, value]
    return joined


def one_file(args):
    """Whether this is the one-file run: one path, not a folder nor a list,
    and none of the collection options."""
    collection = (args.default_profile, args.list_file, args.jsonl, args.csv, args.summary, args.jobs,
                  args.timeout, args.max_memory, args.dask)
    return (len(args.paths) == 1 and args.paths[0] != "-" and not os.path.isdir(args.paths[0])
            and all(value is None for value in collection) and not (args.null or args.resume or args.quiet))


def validate_one_file(path, codes, as_json, limits=()):
    """Prints the report of the file under each profile code given (or each
    part the document declares), in its text (or JSON) form; gives the worst
    exit code of them. What scripts/validate.py prints for one file."""
    import _lumret

    if not regular_or_absent(path):
        print("not a regular file", file=sys.stderr)
        return 1
    members = [getattr(_lumret.ValidationProfile, PROFILE_CODES[code]) for code in dict.fromkeys(codes)]
    limits = _lumret.SafetyLimits(**dict(limits)) if limits else None
    status = 0
    printed = False  # a blank line between two reports' text
    for outcome in profile_reports(path, members, limits):
        if isinstance(outcome, _lumret.ValidationError):
            print(outcome, file=sys.stderr)
            status = worst_status(status, 1)
            continue
        text = outcome.to_json() + "\n" if as_json else ("\n" if printed else "") + str(outcome)
        try:
            sys.stdout.flush()
            sys.stdout.buffer.write(text.encode("utf-8"))
            sys.stdout.buffer.flush()
        except OSError as error:
            print(f"cannot write the report: {error.strerror or error}", file=sys.stderr)
            return 1
        status = worst_status(status, outcome.exit_code())
        printed = True
    return status


def worst_status(status, other):
    """The worse of two exit codes: an error (1) before a failure (2)."""
    return max(status, other, key=(0, 2, 1).index)


def regular_list(name):
    try:
        return stat.S_ISREG(os.stat(name).st_mode)
    except (OSError, ValueError):
        return False


def regular_or_absent(path):
    """Whether the path is a regular file or a folder (through links), or
    cannot be looked at: then the engine says why. A FIFO, a device or a
    socket is not a document and is never opened."""
    try:
        mode = os.stat(path).st_mode
    except (OSError, ValueError):
        return True
    return stat.S_ISREG(mode) or stat.S_ISDIR(mode)


class RunError(Exception):
    pass


class UsageError(RunError):
    """The arguments contradict each other: said after the usage line."""


class OutputError(RunError):
    """A record could not be written; ``quiet`` when standard output's
    reader has gone (``| head``), which ends the run without a word."""
    def __init__(self, text, quiet=False, resumable=False):
        super().__init__(text)
        self.quiet, self.resumable = quiet, resumable


def real_file(name):
    return name is not None and name != "-"


def file_output(name):
    """Whether an output is a file of its own, which keeps its settings
    beside it and can be resumed; not standard output, a device, a FIFO,
    nor a descriptor reached through /proc (/dev/stdout, /dev/fd/N), which
    names whatever the descriptor holds today."""
    if not real_file(name) or through_descriptor(name):
        return False
    try:
        return stat.S_ISREG(os.stat(name).st_mode)
    except (OSError, ValueError):
        return True  # made by the run, or refused by check_writable with the reason


DESCRIPTOR_FOLDER = re.compile(r"/proc/[0-9]+(?:/task/[0-9]+)?/fd")


def through_descriptor(name):
    path = os.path.abspath(name)
    for _ in range(40):  # the kernel too gives up on longer chains of links
        folder = os.path.realpath(os.path.dirname(path))
        if DESCRIPTOR_FOLDER.fullmatch(folder):
            return True
        try:
            target = os.readlink(path)
        except (OSError, ValueError):
            return False
        path = os.path.join(folder, target)
    return False


def run_settings(args, limits):
    """What the run was asked that decides its records: kept beside each
    output and in the summary, compared by --resume."""
    return {"profiles": list(dict.fromkeys(args.profile or ())), "default_profile": args.default_profile,
            "limits": dict(limits)}


# Seconds a stopped run gives the Dask scheduler to hear that its client
# goes, after the workers had theirs to hear of the stop: a second in all.
STOP_PATIENCE = 0.25


def run(args, prog, limits=(), interrupts=None):
    interrupts = interrupts or Interrupts()
    locks = []
    # Taken and given back whole: a lock's file made and left would be an
    # empty output. A stop that arrives while they are taken is raised as the
    # block ends, so the locks are given back by the same guard as the run's.
    try:
        with interrupts.deferred():
            locks = lock_outputs(args)
            resume.stop_here_for_tests("locked")
            # What a run killed while it rewrote an output left beside it.
            for lock in locks:
                if lock.name in (args.jsonl, args.csv):
                    resume.remove_temporaries(lock.name)
        return run_locked(args, prog, limits, locks, interrupts)
    finally:
        with interrupts.deferred():
            unlock_outputs(locks)


def run_locked(args, prog, limits, locks, interrupts):
    separator = b"\0" if args.null else b"\n"
    settings = run_settings(args, limits)
    plan = plan_resume(args, settings) if args.resume else None
    if plan:
        say_skipped(prog, plan)
    outputs = open_outputs(args, settings, plan, interrupts.deferred)
    keep_made(locks, (output.name for output in outputs))
    interrupts.made = any(output.owned and file_output(output.name) for output in outputs)
    done = plan.done if plan else resume.Done()
    written = written_files(args)
    tally = Tally()
    progress = None
    if not args.quiet and sys.stderr.isatty():
        progress = Progress(sys.stderr, shares_terminal=any(not output.owned for output in outputs))
        # A list that streams (standard input, a FIFO) is read once, by the run.
        if "-" not in args.paths and (args.list_file is None or regular_list(args.list_file)):
            threading.Thread(target=progress.count, daemon=True,
                             args=(args.paths, args.list_file, separator, done, written)).start()
    listed = getattr(args, "list_stream", None) or args.list_file
    todo = files_to_validate(inputs.expand(args.paths, listed, separator, written), done)
    started = time.monotonic()
    run_files = run_bytes = 0
    records = lost = failure = None
    unwritten = False  # a record could not be written (a full disk)
    closing = lambda patience=None, cut=None: None  # noqa: E731
    stopping = True  # until the run ends by itself
    rewrite_problem = None
    try:
        try:
            executor, jobs, closing = make_executor(args, prog)
        except driver.ClusterError as error:  # no file can go: each is counted, and the run ends as below
            lost, todo, executor, jobs = driver.none_validated(error, todo), (), None, 1

        def waiting(count, seconds):  # files that every Dask worker failed
            if progress:
                progress.clear()
            say(f"{prog}: no Dask worker that can read {count} of the files has joined yet: waiting up to "
                f"{seconds:g} s for one")

        records = driver.validate_files(
            todo, executor, jobs=jobs, profiles=settings["profiles"], default_profile=args.default_profile,
            timeout=args.timeout, max_memory=args.max_memory, limits=limits, waiting=waiting)
        try:
            # Each file's records come as soon as the file ends, and are
            # written then, whatever the next file does.
            for group in records.by_file():
                with interrupts.deferred():  # a file's records are written whole
                    try:
                        write_group(outputs, group, progress)
                    except OutputError as error:
                        failure, unwritten = error, True
                        break
                    tally.add_file(group)
                    if plan:
                        done.recorded(group)
                    run_files += 1
                    run_bytes += bytes_read(group)
                if progress:
                    progress.advance(run_files)
        except driver.ClusterError as error:
            lost = error
        except OSError as error:  # the list of paths broke off: the paths read before have their records
            failure = OutputError(f"cannot read the list of paths: {error.strerror or error}",
                                  resumable=any(output.owned and file_output(output.name) for output in outputs))
        except KeyboardInterrupt:
            keep_ended_files(records, outputs, interrupts, progress, plan and plan.done)
            raise
        stopping = False
        # Every record is in: a stop from here on only cuts the cluster's
        # closing short, and the run still ends as its own, with its summary.
        interrupts.ended = True
    finally:
        if records is not None:
            records.close()  # stops the tasks still running
        if progress:
            progress.clear()
        if stopping:
            closing(STOP_PATIENCE)
        else:
            closing(5.0, cut=lambda: interrupts.arrived is not None)
        for output in outputs:
            output.close()
    # A run stopped, or whose records could not all be written, leaves its
    # outputs as they are: a kill at any moment of the rewrite is safe, and
    # the next --resume does it. So does a stop while the workers closed,
    # which only cut that short: the run still ends as its own.
    cut_short, interrupts.arrived = interrupts.arrived is not None, None
    stopped = lambda: interrupts.arrived is not None  # noqa: E731
    try:
        if plan and not unwritten and not cut_short:
            rewrite_problem = finish_resume(plan, outputs, settings, locks, stopped)
        if failure is not None and failure.quiet:
            return 1
        resumed = plan.tally_taken(tally, stopped) if plan else 0
    except resume.Stopped:
        # A stop during the rewrite or the count ends the run at once.
        raise interrupted(interrupts.arrived) from None
    summary = tally.summary(time.monotonic() - started, run_files, run_bytes, resumed=resumed)
    summary.update(settings)
    if lost is not None:
        for note in lost.notes:
            print(f"{prog}: {note}", file=sys.stderr)
        print(f"{prog}: {lost}; run again with --resume to validate them", file=sys.stderr)
        summary["exit_code"] = 1
    if failure is not None:
        summary["exit_code"] = 1
        advice = "; what was recorded is kept: run again with --resume to go on" if failure.resumable else ""
        print(f"{prog}: {failure}{advice}", file=sys.stderr)
    if rewrite_problem is not None:
        print(f"{prog}: {rewrite_problem}; the earlier records of the files validated again stay until the next "
              "--resume", file=sys.stderr)
    if not tally.files and failure is None and lost is None:
        # Nothing to count: an empty list, or folders without a PDF.
        print(f"{prog}: no files to validate: the paths given name no PDF", file=sys.stderr)
    elif (tally.files != 1 or resumed or failure is not None or lost is not None
          or all(output.owned for output in outputs)):
        # One file's record on standard output says all; in a file, it
        # would leave the run without a word.
        sys.stderr.write(summary_text(summary))
    if args.summary:
        text = json.dumps(summary, indent=1) + "\n"
        try:
            if args.summary == "-":
                write_standard_output(text.encode("utf-8"))
            else:
                with kept_whole(interrupts, locks, args.summary), open(args.summary, "w", encoding="utf-8") as out:
                    out.write(text)
        except OSError as error:
            shown = "the summary to standard output" if args.summary == "-" else args.summary
            raise RunError(f"cannot write {shown}: {error.strerror or error}") from None
    if args.html:
        status = write_html(prog, args.html, args.jsonl if file_output(args.jsonl) else args.csv, summary,
                            lambda: kept_whole(interrupts, locks, args.html))
        if status:
            return status
    return summary["exit_code"]


def files_to_validate(paths, done):
    """The paths whose files the run validates: each file once, however
    its path is spelled (as resume knows a file), and none that an earlier
    run recorded as it is now. Only the files validated are remembered
    here, a few bytes each: those recorded, the resume knows already."""
    met = inputs.DigestSet()
    for path in paths:
        key = done.key(path)
        if not done.take(path, key) and met.add(key):
            yield path


# The engine's refusal of a file too large to read: its bytes were never read.
TOO_LARGE = re.compile(r"input is [0-9]+ bytes, exceeding the [0-9]+-byte limit")


def bytes_read(group):
    """The bytes of a file that its validation read, for the run's MB/s: none
    of one refused for its size (a sparse file of a terabyte takes no time)."""
    if all(record.verdict == "error" and TOO_LARGE.fullmatch(record.error or "") for record in group):
        return 0
    return group[0].size or 0


@contextlib.contextmanager
def kept_whole(interrupts, locks, name):
    """Writes the output of this name whole, a stop waiting meanwhile, and
    keeps it once written."""
    with interrupts.deferred():
        yield
        keep_made(locks, [name])


def finish_resume(plan, outputs, settings, locks, stopped):
    """Rewrites away the records of the files validated again since they
    were replaced; the locks go on to the files put in place. Gives what
    kept it from doing so, or None; raises resume.Stopped as soon as
    ``stopped()`` says a stop arrived."""
    def swap(name, descriptor):
        for lock in locks:
            if lock.name == name:
                os.close(lock.fd)
                lock.fd = descriptor
                return
        os.close(descriptor)

    def write_runs(name, runs, rewrite):
        write_settings(name, {**settings, "runs": runs, **({"rewrite": rewrite} if rewrite else {})})

    names = [output.name for output in outputs if output.owned and file_output(output.name)]
    try:
        plan.finish(names, swap, write_runs, stopped)
    except (resume.ResumeError, RunError) as error:
        return str(error)
    return None


def keep_ended_files(records, outputs, interrupts, progress=None, done=None):
    """Writes the records of the files that ended before a stop and were not
    written yet: a stop drops no record already made."""
    with interrupts.deferred():
        for group in records.stop():
            try:
                write_group(outputs, group, progress)
            except OutputError:
                return
            if done is not None:
                done.recorded(group)


class Interrupts:
    """Ctrl-C, SIGTERM and the other signals that would end the process
    (a closed terminal's SIGHUP, SIGQUIT, SIGUSR1...) stop the run (as
    KeyboardInterrupt, carrying the signal), but never in the middle of
    writing a file's records or an output: a signal that arrives then takes
    effect once it is written."""
    SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2,
               signal.SIGALRM, signal.SIGXCPU)

    def __init__(self):
        self.saved = {}
        self.saved_hook = None
        self.lost = None  # a stop that a finalizer swallowed, until it is raised again
        self.writing = 0  # how many deferred blocks are open
        self.arrived = None
        self.made = False  # whether the run made output files that it can resume
        self.ended = False  # the run has ended by itself: a stop is only noted

    def install(self):
        # A signal ignored from the start stays so (nohup, a script's
        # background job).
        if threading.current_thread() is threading.main_thread():
            self.saved = {number: signal.signal(number, self.handle) for number in self.SIGNALS
                          if signal.getsignal(number) is not signal.SIG_IGN}
            self.saved_hook, sys.unraisablehook = sys.unraisablehook, self.unraisable

    def restore(self):
        for number, handler in self.saved.items():
            signal.signal(number, handler)
        self.saved = {}
        if self.saved_hook is not None:
            sys.unraisablehook, self.saved_hook = self.saved_hook, None

    def unraisable(self, unraisable):
        # A stop raised while a finalizer runs (a Dask future dropped as its
        # task ends releases itself there) is printed and swallowed by
        # Python, and the run would go on: the signal is sent to the main
        # thread again until it is raised elsewhere.
        number = getattr(unraisable.exc_value, "signal", None)
        if not (isinstance(unraisable.exc_value, KeyboardInterrupt) and number in self.saved):
            (self.saved_hook or sys.__unraisablehook__)(unraisable)
        elif self.lost is None:
            self.lost = number
            threading.Thread(target=self.send_again, args=(number,), daemon=True, name="lumret-stop-again").start()

    def send_again(self, number):
        main = threading.main_thread().ident
        while self.lost == number:
            signal.pthread_kill(main, number)
            time.sleep(0.05)

    def handle(self, number, frame):
        if self.writing or self.ended:
            self.arrived = number
            return
        if self.lost is not None:
            # Raised in the hook, the stop would be swallowed again: it
            # comes again once the hook is over.
            while frame is not None:
                if frame.f_code is Interrupts.unraisable.__code__:
                    return
                frame = frame.f_back
            self.lost = None
        raise interrupted(number)

    @contextlib.contextmanager
    def deferred(self):
        self.writing += 1
        try:
            yield
        finally:
            self.writing -= 1
        if not self.writing and not self.ended:
            number, self.arrived = self.arrived, None
            if number is not None:
                raise interrupted(number)


def interrupted(number):
    stop = KeyboardInterrupt()
    stop.signal = number
    return stop


def html_arguments_problem(args):
    if args.html is None:
        return "--from-records needs --html naming the page to write"
    if args.from_records == "-":
        return "--from-records reads a file of records, not standard input: name the file"
    if args.from_records is not None:
        if args.paths or args.list_file is not None:
            return "--from-records validates nothing: give no paths"
        # Each writes what a run makes: there is none to write of.
        given = [option for option, value in (("--jsonl", args.jsonl), ("--csv", args.csv),
                                              ("--summary", args.summary), ("--resume", args.resume or None))
                 if value is not None]
        if given:
            return (f"argument {given[0]}: not allowed with argument --from-records (it draws the page of "
                    "records made earlier and writes nothing else)")
        return None
    if not (file_output(args.jsonl) or file_output(args.csv)):
        return "--html needs --jsonl or --csv naming a regular file: the page is drawn from it"
    return None


def write_html(prog, page, records, summary=None, whole=contextlib.nullcontext):
    """Writes the report page (to standard output for -) of the run whose
    summary is given, or of records made earlier; 0, or 1 with the reason
    on stderr. The page is written within ``whole()``."""
    from . import html_report

    try:
        # A FIFO would block, or give its records to one reader only.
        if not stat.S_ISREG(os.stat(records).st_mode):
            raise OSError(0, "not a regular file", records)
        digest = html_report.read_digest(records, page)
    except OSError as error:
        print(f"{prog}: cannot read {records}: {error.strerror or error}", file=sys.stderr)
        return 1
    if summary is None and not digest.tally.files:
        print(f"{prog}: {records} holds no records: no page written", file=sys.stderr)
        return 1
    if summary is None:  # a run names them as it resumes the records
        say_unreadable(prog, records, digest)
    data = html_report.render(digest, summary, html_report.shown_source(records, page)).encode("utf-8")
    try:
        with whole():
            if page == "-":
                write_standard_output(data)
            else:
                html_report.save(page, data)
    except OSError as error:
        shown = "to standard output" if page == "-" else page
        print(f"{prog}: cannot write the report page {shown}: {error.strerror or error}", file=sys.stderr)
        return 1
    return 0


def say_unreadable(prog, records, digest):
    """Names the lines of a records file that hold no record, as resume does."""
    for number, why in digest.unreadable_lines:
        say(f"{prog}: {records} line {number} holds no record ({why}): not counted")
    more = digest.unreadable - len(digest.unreadable_lines)
    if more:
        say(f"{prog}: {records}: {more} more lines hold no record: not counted")


def write_standard_output(data):
    sys.stdout.flush()
    sys.stdout.buffer.write(data)
    sys.stdout.buffer.flush()


# ---------------------------------------------------------------------------
# Checks made before any work: a run that cannot keep what it does must not
# start.

def named_files(args):
    """(option, name) of every file the run reads as a list or writes."""
    named = [("--from", args.list_file), ("--jsonl", args.jsonl), ("--csv", args.csv), ("--summary", args.summary),
             ("--html", getattr(args, "html", None))]
    named = [(option, name) for option, name in named if name is not None]
    if args.jsonl is None and args.csv is None:
        named.append(("the records", "-"))
    named += [(f"the settings of {option}", settings_path(name)) for option, name in named
              if option in ("--jsonl", "--csv") and file_output(name)]
    return named


def identities(name):
    """What tells a file apart: its resolved path and, when it exists, its
    device and inode (hard links, /dev/stdout). Character devices such as
    /dev/null may take any number of outputs."""
    if name == "-":
        keys, status = {"-"}, None
        try:
            status = os.fstat(sys.stdout.fileno())
        except (OSError, ValueError, AttributeError):
            pass
    else:
        keys = {os.path.realpath(name)}
        try:
            status = os.stat(name)
        except (OSError, ValueError):
            status = None
    if status is not None:
        if stat.S_ISCHR(status.st_mode):
            return set()
        keys.add((status.st_dev, status.st_ino))
    return keys


def check_files(args):
    named = named_files(args)
    seen = []
    for option, name in named:
        if option == "--from":
            continue  # an input: check_inputs
        keys = identities(name)
        for other, other_keys in seen:
            if keys & other_keys:
                shown = "standard output" if name == "-" else name
                raise UsageError(f"{other} and {option} name the same file ({shown})")
        seen.append((option, keys))
    check_inputs(args, [(option, name) for option, name in named if option != "--from" and real_file(name)])
    if real_file(args.list_file):
        try:
            # Opened once, for the run to read: a FIFO's writer that waits
            # for a reader is let go on by this open, and would write to no
            # one if it were closed again.
            args.list_stream = inputs.open_list(args.list_file)
        except OSError as error:
            raise RunError(f"cannot read {args.list_file}: {error.strerror or error}") from None
    for option, name in named:
        if option != "--from" and real_file(name):
            check_writable(name)


def both_named(read, option, name):
    """A file the run reads (as said) and an output that name one file."""
    written = f"{option} ({name})" if option.startswith("the settings") else f"{option} {name}"
    return f"{read} and {written} name the same file"


def check_inputs(args, outputs):
    """Refuses, before anything is written, an output ((option, name) of
    each file the run writes) that is a file the run reads: a path given,
    the --from list, a file a folder given holds or the list names. The
    same file, however spelled: one device and inode where it exists, one
    resolved path where it is not there yet. Then any output that is there
    already and is not one this command made (check_not_foreign), whatever
    the inputs: a list that streams (standard input, a FIFO) may name it
    too. To say which input such an output is, the files of the folders
    and of a regular list are looked through for it first (what is not
    there, or is an earlier run's output, holds nothing of the user's; the
    run's walks and lists pass over its outputs)."""
    outputs = [(option, name, identities(name)) for option, name in outputs]
    reads = [(f"--from {args.list_file}", args.list_file)] if real_file(args.list_file) else []
    reads += [(f"{path} (given to validate)", path) for path in args.paths
              if path != "-" and not os.path.isdir(path)]
    for read, path in reads:
        keys = identities(path)
        for option, name, output_keys in outputs:
            if keys & output_keys:
                raise UsageError(both_named(read, option, name))
    at_risk = {}  # (device, inode) -> (option, name) of the outputs that may hold a user's file
    for option, name, keys in outputs:
        if args.resume and resumed(option):
            continue  # read back, and refused when they are not this command's
        pair = next((key for key in keys if isinstance(key, tuple)), None)
        if pair is not None and foreign(name):
            at_risk[pair] = (option, name)
    if not at_risk:
        return

    def found(path, where):
        try:
            status = os.stat(path)
        except (OSError, ValueError):
            return
        output = at_risk.get((status.st_dev, status.st_ino))
        if output is not None:
            raise UsageError(both_named(f"{path} ({where})", *output))

    walked = set()
    for folder in args.paths:
        if folder != "-" and os.path.isdir(folder):
            for _path in inputs.walk(folder, walked, frozenset(at_risk),
                                     lambda path, folder=folder: found(path, f"found in {folder}")):
                pass
    if real_file(args.list_file) and regular_list(args.list_file):
        try:
            with inputs.open_list(args.list_file) as stream:
                for path in inputs.read_list(stream, b"\0" if args.null else b"\n"):
                    found(path, f"listed in {args.list_file}")
        except OSError:
            pass  # said when the run opens it
    check_not_foreign(at_risk.values())


def resumed(option):
    """Whether --resume reads the output of this option back (and says
    itself why one that is not this command's cannot be resumed)."""
    return option in ("--jsonl", "--csv") or option.startswith("the settings")


def check_not_foreign(outputs):
    """Refuses, before anything is written, an output ((option, name)) that
    is a file there already, neither empty nor one this command made."""
    for option, name in outputs:
        if foreign(name):
            shown = f"{option} ({name})" if option.startswith("the settings") else f"{option} {name}"
            raise RunError(f"{shown} exists and is not an output of this command: remove it or name another")


# How each output of this command begins: a file that begins so was written
# by an earlier run.
OWN_BEGINNINGS = (b'{"path":', CSV_HEADER, OLDER_CSV_HEADER, b'{\n "files": ', b'{\n "profiles": ')
PAGE_TITLE = b"<title>lumret run report</title>"


def foreign(name):
    """Whether the output names a regular file that is there, not empty,
    and not one this command wrote (as its contents tell now): a user's
    file, which no run writes over. A stream (standard output, a device,
    a FIFO) takes what it is given."""
    if not file_output(name):
        return False
    try:
        with open(name, "rb") as stream:
            if not stat.S_ISREG(os.fstat(stream.fileno()).st_mode):
                return False
            head = stream.read(1024)
    except FileNotFoundError:
        return False
    except (OSError, ValueError):
        return True
    return bool(head) and not (head.startswith(OWN_BEGINNINGS)
                               or head.startswith(b"<!DOCTYPE html>") and PAGE_TITLE in head)


def written_files(args):
    """(device, inode) of each file the run writes, as they stand now."""
    keys = set()
    for option, name in named_files(args):
        if option != "--from" and real_file(name):
            try:
                status = os.stat(name)
            except (OSError, ValueError):
                continue
            if stat.S_ISREG(status.st_mode):
                keys.add((status.st_dev, status.st_ino))
    return frozenset(keys)


def dangling(name):
    """What to say of a name that is a symbolic link to nothing, or one of
    links that lead back to each other, else None."""
    try:
        if not os.path.islink(name):
            return None
        target = os.readlink(name)
    except (OSError, ValueError):
        return None  # gone since, or no name a file can have
    try:
        os.stat(name)
    except FileNotFoundError:
        return f"a dangling symbolic link (to {target})"
    except OSError as error:
        if error.errno == errno.ELOOP:
            return f"a symbolic link in a loop of links (to {target})"
    except ValueError:
        pass
    return None


def check_writable(name):
    folder = os.path.dirname(name) or "."
    link = dangling(name)
    if link is not None:
        # Written through, as the file it names would be, when that one's
        # folder is there; a loop reaches no file to write.
        target = os.path.join(folder, os.readlink(name))
        if not link.startswith("a dangling"):
            raise RunError(f"cannot write {name}: {link}")
        if not os.path.isdir(os.path.dirname(target) or "."):
            raise RunError(f"cannot write {name}: {link}, in a folder that does not exist")
    try:
        if not os.path.isdir(folder):
            os.stat(folder)  # says why
            raise NotADirectoryError(20, os.strerror(20))
        target = name if os.path.exists(name) else folder
        if not os.access(target, os.W_OK):
            raise PermissionError(13, os.strerror(13))
    except OSError as error:
        raise RunError(f"cannot write {name}: {error.strerror or error}") from None


def check_worker_starts(args, limits):
    """A worker that cannot start under --max-memory would crash on every
    file: one tries first. When one without the limit starts, the memory is
    the cause, said as such: a worker's dying words are of no use here."""
    if worker_start_problem(args.max_memory, limits) is None:
        return
    problem = worker_start_problem(None, limits)
    if problem is not None:
        raise RunError(f"a worker cannot start: {problem}")
    raise RunError(f"--max-memory {args.max_memory} bytes is too small for a worker to start "
                   "(it needs more to load the validator; 0 sets no limit)")


def worker_start_problem(max_memory, limits):
    settings = driver.Settings(timeout=60.0, max_memory=max_memory, limits=limits)
    child = driver.Child(settings)
    try:
        record = driver.child_validate(child, "", settings)[0]
    finally:
        driver.stop_child(child)
    if record.verdict in ("crashed", "timeout") or (record.error or "").startswith("out of memory"):
        return (record.error or "").removeprefix("the worker validating the file died: ")
    return None


# ---------------------------------------------------------------------------
# Outputs. Each file's records are written together, in one write to a file
# of ours, so that a run stopped at any moment loses at most the files in
# flight. Files are written unbuffered: nothing is left to flush (and fail
# again) when a write has failed.

class Output:
    def __init__(self, name, kind, stream, owned):
        self.name, self.kind, self.stream, self.owned = name, kind, stream, owned

    def write(self, data):
        try:
            if self.owned:
                view = memoryview(data)
                while view:
                    view = view[self.stream.write(view):]
            else:
                self.stream.write(data)
                self.stream.flush()
        except OSError as error:
            if not self.owned:
                # The unwritten bytes would fail again when the interpreter
                # flushes at exit; they go nowhere instead.
                devnull = os.open(os.devnull, os.O_WRONLY)
                os.dup2(devnull, self.stream.fileno())
                os.close(devnull)
            raise OutputError(f"cannot write {self.name}: {error.strerror or error}",
                              quiet=not self.owned and isinstance(error, BrokenPipeError),
                              resumable=self.owned) from None

    def close(self):
        if self.owned:
            self.stream.close()


def open_outputs(args, settings, plan=None, whole=contextlib.nullcontext):
    """The outputs, ready for the run's records: new, or as the resume plan
    leaves them. Each output file gets its settings beside it, written
    within ``whole()``."""
    wanted = [(args.jsonl, "jsonl"), (args.csv, "csv")]
    if args.jsonl is None and args.csv is None:
        wanted = [("-", "jsonl")]
    outputs = []
    try:
        for name, kind in wanted:
            if name is None:
                continue
            if name == "-":
                outputs.append(Output("standard output", kind, sys.stdout.buffer, False))
                continue
            try:
                # A stream is appended to: /dev/stdout may be a file the shell opened for appending.
                stream = open(name, "ab" if plan or not file_output(name) else "wb", buffering=0)
            except OSError as error:
                raise RunError(f"cannot open {name}: {error.strerror or error}") from None
            outputs.append(Output(name, kind, stream, True))
        if plan:
            plan.apply(outputs)
        else:
            for output in outputs:
                if output.kind == "csv":
                    output.write(CSV_HEADER)
        cwd = resume.working_folder()
        with whole():
            for output in outputs:
                if output.owned and file_output(output.name):
                    runs = plan.runs(cwd, output.name) if plan else [{"first": 0, "cwd": cwd,
                                                                      **resume.output_place(output.name, cwd)}]
                    write_settings(output.name, {**settings, "runs": runs})
    except BaseException:
        for output in outputs:
            output.close()
        raise
    return outputs


def write_group(outputs, group, progress=None):
    if progress is not None and progress.shares_terminal:
        progress.clear()  # the records would start on the bar's line
    for output in outputs:
        output.write(group_bytes(group, output.kind))


def settings_path(name):
    return name + ".settings.json"


def write_settings(name, settings):
    """Puts the settings beside an output in one step: written whole into a
    file of their folder, then renamed over the earlier ones, so that a
    kill while they are written leaves the earlier settings as they were."""
    path = settings_path(name)
    text = json.dumps(settings, indent=1) + "\n"
    real = os.path.realpath(path)
    temporary = None
    try:
        try:
            earlier = os.stat(real)
        except FileNotFoundError:
            earlier = None
        descriptor, temporary = resume.make_temporary(real)
        with open(descriptor, "w", encoding="utf-8") as stream:
            if earlier is not None:
                resume.take_over(descriptor, earlier)
            else:
                mask = os.umask(0)
                os.umask(mask)
                os.fchmod(descriptor, 0o666 & ~mask)
            stream.write(text)
            stream.flush()
            resume.stop_here_for_tests(f"settings {os.path.basename(path)}")
            os.fsync(descriptor)
        os.replace(temporary, real)
        temporary = None
    except OSError as error:
        raise RunError(f"cannot write {path}: {dangling(path) or error.strerror or error}") from None
    finally:
        if temporary is not None:
            with contextlib.suppress(OSError):
                os.unlink(temporary)


def read_settings(name):
    """The settings beside an output, or None when it has none."""
    path = settings_path(name)
    try:
        with open(path, "rb") as stream:
            data = stream.read()
    except FileNotFoundError:
        return None
    except OSError as error:
        raise RunError(f"cannot resume {name}: cannot read {path}: {error.strerror or error}") from None
    try:
        earlier = json.loads(data)
    except ValueError:
        earlier = None
    if not settings_shaped(earlier):
        why = "empty" if not data.strip() else "not JSON" if earlier is None else "not the settings this command writes"
        raise RunError(f"cannot resume {name}: its settings file {path} is unreadable ({why}); remove it and "
                       "resume with the settings the outputs were made with, or write new outputs")
    return {"profiles": list(earlier.get("profiles") or ()), "default_profile": earlier.get("default_profile"),
            "limits": dict(earlier.get("limits") or {}), "runs": resume.valid_runs(earlier.get("runs")),
            "rewrite": earlier.get("rewrite")}


def settings_shaped(earlier):
    """Whether a settings file's JSON is what write_settings writes: what
    it says is compared with this run's, and other shapes would be said as
    nonsense settings."""
    if not isinstance(earlier, dict):
        return False
    profiles, limits = earlier.get("profiles") or [], earlier.get("limits") or {}
    default = earlier.get("default_profile")
    return (isinstance(profiles, list) and all(isinstance(code, str) and code in PROFILE_CODES for code in profiles)
            and (default is None or isinstance(default, str) and default in PROFILE_CODES)
            and isinstance(limits, dict)
            and all(name in LIMIT_DEFAULTS and type(value) is int for name, value in limits.items())
            and isinstance(earlier.get("runs") or [], list))


def check_settings(scan, settings, earlier):
    """Refuses to add records to an output made with other settings. An
    output without its settings file (an older run's, or one copied
    without it) is judged by its records: they name their profiles."""
    name, path = scan.name, settings_path(scan.name)
    if earlier is None:
        problem = resume.profiles_problem(scan, settings["profiles"], settings["default_profile"])
        if problem:
            raise RunError(f"cannot resume: {name} has no settings beside it ({path}) and holds {problem}; "
                           "resume with the same settings, or write new outputs")
        return
    differences = [f"{shown(earlier[key])}, not {shown(settings[key])}" if settings[key] is not None
                   # "not no --default-profile" would say the opposite
                   else f"{shown(earlier[key])}, which this run does not give"
                   for key, shown in (("profiles", profiles_text), ("default_profile", default_text),
                                      ("limits", limits_text))
                   if normal(earlier[key]) != normal(settings[key])]
    if differences:
        raise RunError(f"cannot resume: {name} holds records made with {'; with '.join(differences)} (see {path}); "
                       "resume with the same settings, or write new outputs")


def normal(value):
    return sorted(value) if isinstance(value, list) else sorted(value.items()) if isinstance(value, dict) else value


def profiles_text(codes):
    return " ".join(f"--profile {code}" for code in codes) or "the declared profiles"


def default_text(code):
    return f"--default-profile {code}" if code else "no --default-profile"


def limits_text(limits):
    return " ".join(f"--limit {name}={value}" for name, value in sorted(limits.items())) or "the default limits"


def say_skipped(prog, plan):
    """Names the lines of the outputs that hold no record of their own (the
    records after them are kept, the lines removed when the run ends; those
    after the last record go with the cut after it), and an output that
    holds more than the one the resume trusts."""
    for scan in plan.scans.values():
        for number, why in scan.skipped_lines:
            print(f"{prog}: {scan.name} line {number} holds no record of its own ({why}): removed, the records "
                  "after it are kept", file=sys.stderr)
        if scan.skipped > len(scan.skipped_lines):
            print(f"{prog}: {scan.name}: {scan.skipped - len(scan.skipped_lines)} more lines hold no record: "
                  "removed", file=sys.stderr)
        for number, why in scan.trailing_lines:
            print(f"{prog}: {scan.name} line {number} holds no record of its own ({why}): removed", file=sys.stderr)
    for note in plan.notes:
        print(f"{prog}: {note}", file=sys.stderr)


def plan_resume(args, settings):
    scans = []
    for name, kind in ((args.jsonl, "jsonl"), (args.csv, "csv")):
        if file_output(name):
            earlier = read_settings(name)
            runs = earlier and resume.runs_held(name, kind, earlier["runs"], earlier["rewrite"])
            scans.append(resume.scan_output(name, kind, settings["profiles"], runs, scans[0] if scans else None))
            if scans[-1].count:
                check_settings(scans[-1], settings, earlier)
    return resume.ResumePlan(scans)


# ---------------------------------------------------------------------------
# Locks. An output belongs to one run at a time: each file the run writes
# (records, summary, page) is locked for the run's life, whatever name
# reaches it, and the kernel drops the lock when the run ends or dies.

class Lock:
    def __init__(self, name, fd, made):
        self.name, self.fd, self.made = name, fd, made  # made: by this run, to go again unless kept


def lock_outputs(args):
    """The locks of the run's output files, taken before anything is read
    or written; a file another run holds ends this one at once."""
    locks = []
    try:
        for option, name in named_files(args):
            if option in ("--jsonl", "--csv", "--summary", "--html") and file_output(name):
                lock = lock_output(name)
                if lock is not None:
                    locks.append(lock)
    except BaseException:
        unlock_outputs(locks)
        raise
    return locks


def lock_output(name):
    flags = os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC
    while True:
        try:
            if not stat.S_ISREG(os.stat(name).st_mode):
                return None  # a device or a FIFO: what it takes is the user's to say
        except FileNotFoundError:
            pass
        except OSError as error:
            raise RunError(f"cannot open {name}: {error.strerror or error}") from None
        made = False
        try:
            try:
                fd = os.open(name, flags | os.O_CREAT | os.O_EXCL, 0o666)
                made = True
            except FileExistsError:
                # There, or a link to a file not made yet (made through it,
                # as the output would be).
                fd = os.open(name, flags | os.O_CREAT, 0o666)
        except FileNotFoundError:
            link = dangling(name)
            if link is not None:  # to a folder that is not there
                raise RunError(f"cannot open {name}: {link}") from None
            continue  # removed in between: look again
        except OSError as error:
            raise RunError(f"cannot open {name}: {error.strerror or error}") from None
        status = os.fstat(fd)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            holder = lock_holder(status)
            raise RunError(f"{name} is in use by another run ({holder or 'its process is not known'}); "
                           "wait for it to end, or name other outputs") from None
        # A run that made the file may have removed it before its lock went:
        # the lock counts only on the file the name still reaches.
        try:
            now = os.stat(name)
            if (now.st_dev, now.st_ino) == (status.st_dev, status.st_ino):
                return Lock(name, fd, made)
        except OSError:
            pass
        os.close(fd)


def keep_made(locks, names):
    """The files of these names stay when the run ends."""
    names = set(names)
    for lock in locks:
        if lock.name in names:
            lock.made = False


def unlock_outputs(locks):
    """Releases the locks, removing first the files the run made and never
    wrote (a run refused or stopped before its outputs)."""
    for lock in locks:
        if lock.made:
            with contextlib.suppress(OSError):
                os.unlink(lock.name)
        os.close(lock.fd)


def lock_holder(status):
    """'pid N, started T: COMMAND' of the process holding the lock on the
    file, as the kernel lists it; None when it cannot be told."""
    key = f"{os.major(status.st_dev):02x}:{os.minor(status.st_dev):02x}:{status.st_ino}"
    try:
        with open("/proc/locks", encoding="ascii", errors="replace") as stream:
            pid = next((fields[4] for fields in map(str.split, stream)
                        if len(fields) > 5 and fields[1] == "FLOCK" and fields[5] == key), None)
        if pid is None:
            return None
        with open(f"/proc/{pid}/cmdline", "rb") as stream:
            command = " ".join(os.fsdecode(part) for part in stream.read().split(b"\0") if part)
        with open(f"/proc/{pid}/stat", "rb") as stream:
            ticks = int(stream.read().rpartition(b")")[2].split()[19])
        with open("/proc/stat", "rb") as stream:
            boot = int(next(line for line in stream if line.startswith(b"btime ")).split()[1])
    except (OSError, ValueError, IndexError, StopIteration):
        return None
    started = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(boot + ticks / os.sysconf("SC_CLK_TCK")))
    return f"pid {pid}, started {started}: {command}"


# ---------------------------------------------------------------------------
# Executors.

def make_executor(args, prog):
    """(executor or None for the driver's own, jobs or None to follow the
    cluster, what closes it)."""
    if not args.dask:
        return None, args.jobs, lambda patience=None, cut=None: None
    import logging

    try:
        if sys.flags.no_site:  # scripts/validate starts without site-packages
            import site

            site.main()
        from distributed import Client
    except ImportError as error:
        raise RunError(f"--dask needs dask and distributed: {error}") from None
    # The command says itself what went wrong with the cluster, once.
    quiet = logging.CRITICAL + 1
    for name in ["distributed", *logging.root.manager.loggerDict]:
        if name.startswith("distributed"):
            logging.getLogger(name).setLevel(quiet)
    for handler in logging.getLogger("distributed").handlers:
        handler.setLevel(quiet)
    # Nor its table of the versions that differ between the machines: the
    # probe of the workers says what keeps one from running the tasks.
    import warnings

    from distributed.versions import VersionMismatchWarning

    warnings.filterwarnings("ignore", category=VersionMismatchWarning)
    cluster = client = None

    def close(patience=5.0, cut=None):
        # A client's close waits for the scheduler's answer: a stopped run
        # gives it ``patience`` seconds and goes, and its process ends at
        # once (the scheduler drops the tasks of a client that is gone;
        # see main). The local cluster's processes
        # are this command's: a stopped run kills them and closes nothing,
        # else the cluster's close is given ``patience`` seconds too. A
        # close that ``cut()`` (a stop meanwhile) or its time ends goes as a
        # stopped run's, at once: nothing waits for it at exit either.
        global ends_at_once
        stopped = patience <= STOP_PATIENCE
        if cluster is not None and stopped:
            end_local_cluster(cluster)  # its scheduler, in this process, ends with it
            return
        closers = []
        if client is not None:
            closers.append(lambda: client.close(timeout=patience))
            ends_at_once = ends_at_once or stopped
        if cluster is not None and not stopped:
            closers.append(lambda: cluster.close(timeout=patience))
        if closers:
            closer = threading.Thread(target=lambda: [driver.quietly(close) for close in closers], daemon=True,
                                      name="lumret-close")
            closer.start()
            deadline = time.monotonic() + patience * len(closers)
            while closer.is_alive() and not (cut is not None and cut()):
                if time.monotonic() >= deadline:
                    break
                closer.join(0.05)
            if closer.is_alive() and cluster is not None:
                end_local_cluster(cluster)
        # Closed or not, nothing is left for Dask's exit to wait for.
        ends_at_once = True

    try:
        if args.dask == "local":
            cluster, client = start_local_cluster(args.jobs or driver.cpu_count(), quiet)
        else:
            # Not the default client, which Dask would close again at exit,
            # waiting for the scheduler once more.
            client = Client(args.dask, set_as_default=False)

        def waiting(seconds, joined):
            which = "that can run the tasks " if joined else ""
            print(f"{prog}: no Dask worker {which}has joined the cluster at {args.dask} yet: waiting up to "
                  f"{seconds:g} s", file=sys.stderr)

        def unusable(worker, problem):
            print(f"{prog}: the Dask worker {worker} cannot run the tasks: {problem}", file=sys.stderr)

        driver.check_dask(client, waiting=waiting, unusable=unusable)
    except ValueError as error:  # an address that names no cluster
        close()
        raise RunError(f"cannot reach the Dask cluster at {args.dask}: {error}") from None
    except (OSError, TimeoutError) as error:
        close()
        raise driver.ClusterError(f"cannot reach the Dask cluster at {args.dask}: {error}", 0) from None
    except driver.ClusterError as error:
        close()
        raise driver.ClusterError(f"{error} (the Dask cluster at {args.dask})", 0, error.notes) from None
    except BaseException as error:
        close(STOP_PATIENCE if isinstance(error, KeyboardInterrupt) else 5.0)
        raise
    return client.get_executor(pure=False), args.jobs, close


ends_at_once = False  # set by a stopped run on Dask: this process ends as soon as the command is done


def start_local_cluster(workers, quiet):
    """(cluster, client) of ``workers`` one-thread worker processes on this
    machine. They start in a thread of their own with Ctrl-C and SIGTERM
    blocked, which the processes and Dask's event loop thread inherit (a
    Ctrl-C on the terminal reaches the whole process group: this process
    stops and ends them itself); this thread only waits, so that a signal
    stops the run at once while the cluster starts."""
    import concurrent.futures

    from distributed import Client, LocalCluster

    made = concurrent.futures.Future()
    quiet_resource_tracker()

    def start():
        signal.pthread_sigmask(signal.SIG_BLOCK, Interrupts.SIGNALS)
        try:
            cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                   dashboard_address=":0", silence_logs=quiet)
            made.set_result((cluster, Client(cluster, set_as_default=False)))
        except BaseException as error:  # noqa: BLE001  raised again where it is waited for
            made.set_exception(error)

    threading.Thread(target=start, daemon=True, name="lumret-cluster").start()
    try:
        return made.result()
    except BaseException:
        end_local_cluster(None, made)  # what had started when the start failed or was stopped
        raise


def quiet_resource_tracker():
    """Starts the process that removes the cluster's semaphores once this
    process is gone, with its standard error on /dev/null: after a stop
    it would list each one there, after the command's last line. It starts
    with the stop signals blocked (it ignores Ctrl-C and SIGTERM itself):
    a closed terminal's SIGHUP to the whole process group would kill it,
    and the cluster, starting meanwhile, would start another and warn that
    resources might leak."""
    from multiprocessing import resource_tracker

    saved = os.dup(2)
    try:
        null = os.open(os.devnull, os.O_WRONLY)
        mask = signal.pthread_sigmask(signal.SIG_BLOCK, Interrupts.SIGNALS)
        try:
            os.dup2(null, 2)
            resource_tracker.ensure_running()
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, mask)
            os.dup2(saved, 2)
            os.close(null)
    finally:
        os.close(saved)


def end_local_cluster(cluster, starting=None):
    """Kills the processes of the local cluster at once, so that no file
    goes on in them: each kills the validating processes it supervises as
    it dies. Their nannies are told not to start them again, and Dask does
    not close the cluster again at exit, waiting for processes that are
    gone. While the cluster still ``starting`` (its future), what it starts
    meanwhile is killed too, for half a second at most: a process killed
    before it has heard from this one says nothing, one that outlives it
    says on the terminal that it lost its parent."""
    from multiprocessing import resource_tracker

    from distributed.core import Status

    global ends_at_once
    ends_at_once = True
    if cluster is not None:
        cluster.shutdown_on_close = False
        for nanny in list(getattr(cluster, "workers", {}).values()):
            try:
                nanny.status = Status.closing
            except Exception:  # noqa: BLE001  not a nanny: nothing restarts it
                pass
    # The tracker removes the cluster's semaphores once this process is gone.
    spared = {getattr(resource_tracker._resource_tracker, "_pid", None)}
    deadline = time.monotonic() + 0.5
    while True:
        for pid in child_processes():
            if pid not in spared:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
        if starting is None or starting.done() or time.monotonic() >= deadline:
            return
        time.sleep(0.02)


def child_processes():
    """The processes this one started, from whichever thread, that live."""
    children = []
    try:
        for task in os.listdir("/proc/self/task"):
            with open(f"/proc/self/task/{task}/children") as stream:
                children += [int(pid) for pid in stream.read().split()]
    except OSError:
        import multiprocessing

        return [process.pid for process in multiprocessing.active_children()]
    return children


# ---------------------------------------------------------------------------
# Progress on a terminal: done, total when known, rate, time left.

class Progress:
    def __init__(self, stream, shares_terminal=False):
        self.stream = stream
        # Records go to the same terminal: the bar is cleared before each.
        self.shares_terminal = shares_terminal and sys.stdout.isatty()
        self.started = time.monotonic()
        self.total = None
        self.shown = 0.0
        self.width = 0

    def count(self, arguments, list_file, separator, done, outputs):
        met = inputs.DigestSet()
        self.total = sum(1 for path in inputs.expand(arguments, list_file, separator, outputs)
                         if not done.holds(path, key := done.key(path)) and met.add(key))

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
            text = f"{files_text(done)}  {rate:.1f} files/s  {clock(elapsed)}"
        self.width = max(self.width, len(text))
        try:
            self.stream.write("\r" + text.ljust(self.width))
            self.stream.flush()
        except OSError:
            pass

    def clear(self):
        """Clears the bar; the next advance draws it again."""
        if self.width:
            try:
                self.stream.write("\r" + " " * self.width + "\r")
                self.stream.flush()
            except OSError:
                pass
            self.width = 0
            self.shown = 0.0


def clock(seconds_left):
    seconds_left = int(max(0, seconds_left))
    return f"{seconds_left // 3600}:{seconds_left // 60 % 60:02d}:{seconds_left % 60:02d}"


if __name__ == "__main__":
    sys.exit(main())
