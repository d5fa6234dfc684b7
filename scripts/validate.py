"""Command-line front end: validates one PDF through _lumret, or hands a
collection over to lumret.cli.

    validate.py FILE.pdf [--profile CODE]... [--json]

Prints the report's text form (or its JSON form with --json) and exits with
the report's exit code: 0 complies, 2 does not comply, 1 an operational
failure. A validation error (no report) prints its message on stderr and exits
with 1, since nothing was judged; so does a report that cannot be written.
The report is written as UTF-8 whatever encoding standard output declares.
Several --profile, or none for a document that declares a PDF/A and a PDF/UA
part: a report for each, one after the other (a JSON line each), and the
worst exit code of them (1 before 2 before 0).

More than one path, a folder, a list of paths, any other option, or --help:
the collection command (lumret.cli) takes over. It is imported only then, so
that one file starts as fast as the module allows.
"""
import sys

import _signal  # built in: the signal module would cost its import of enum

# The signals that end the command when a stop of it (Ctrl-C, SIGTERM, a
# closed terminal...) can still be said: from here on, until the collection
# command takes them over, or one file's validation begins.
STOPS = (_signal.SIGINT, _signal.SIGTERM, _signal.SIGHUP, _signal.SIGQUIT, _signal.SIGUSR1, _signal.SIGUSR2,
         _signal.SIGALRM, _signal.SIGXCPU)


def interrupt(number):
    stopped = KeyboardInterrupt()
    stopped.signal = number
    return stopped


answering = False  # until the code that says a stop runs
arrived = []  # the stops that came before


def stop(number, _frame):
    if not answering:
        arrived.append(number)
        return
    raise interrupt(number)


def hold_start_for_tests():
    """LUMRET_TEST_HOLD_START names a FIFO: the command waits there, before
    its handlers are in place, until the test that opened it for writing
    closes it (a stop sent meanwhile comes before the handlers)."""
    import posix

    fifo = posix.environ.get(b"LUMRET_TEST_HOLD_START")
    if fifo:
        held = posix.open(fifo, posix.O_RDONLY)
        while posix.read(held, 64):
            pass
        posix.close(held)


hold_start_for_tests()
# One ignored when the command starts (nohup) stays ignored.
STOPS_TAKEN = [number for number in STOPS if _signal.getsignal(number) != _signal.SIG_IGN]
for number in STOPS_TAKEN:
    _signal.signal(number, stop)
# scripts/validate starts the interpreter with the stops blocked
# (start-blocked): one that came while it started is pending, and is taken
# now, as any stop that comes before the command has begun.
_signal.pthread_sigmask(_signal.SIG_UNBLOCK, STOPS)


def stop_here_for_tests(moment):
    """LUMRET_TEST_KILL_AT names the moment at which the process sends
    itself SIGKILL, or the signal LUMRET_TEST_KILL_WITH names."""
    import posix

    if posix.environ.get(b"LUMRET_TEST_KILL_AT") == moment.encode():
        posix.kill(posix.getpid(), getattr(_signal, posix.environ.get(b"LUMRET_TEST_KILL_WITH", b"SIGKILL").decode()))


stop_here_for_tests("starting")

# The ValidationProfile member of each short code.
PROFILES = {
    "1b": "PDF_A_1B", "1a": "PDF_A_1A", "2b": "PDF_A_2B", "2a": "PDF_A_2A", "2u": "PDF_A_2U",
    "3b": "PDF_A_3B", "3a": "PDF_A_3A", "3u": "PDF_A_3U", "4": "PDF_A_4", "4e": "PDF_A_4E",
    "4f": "PDF_A_4F", "ua1": "PDF_UA_1", "ua2": "PDF_UA_2",
}
ERROR_EXIT = 1
# The collection command's usage line (a test keeps them equal).
USAGE = """\
usage: validate [-h] [--profile CODE] [--default-profile CODE] [--json]
                [--limit NAME=VALUE] [--from FILE] [-0] [--jsonl OUT]
                [--csv OUT] [--summary FILE] [--resume] [-j N]
                [--timeout SECONDS] [--max-memory SIZE] [--dask ADDRESS] [-q]
                [--html FILE] [--from-records RECORDS]
                [path ...]
"""
OPTIONS = ("--help", "--profile", "--json")


class UsageError(Exception):
    pass


class Handover(Exception):
    """The arguments are the collection command's."""


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    try:
        path, profiles, as_json = parse_args(argv)
    except UsageError as error:
        # Exit 2 means "does not comply"; a usage error judged nothing.
        sys.stderr.write(f"{USAGE}validate: error: {error}\n")
        return ERROR_EXIT
    except Handover:
        import os

        sys.path.append(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "src"))
        from lumret import cli

        stop_here_for_tests("imported")
        return cli.main(argv, prog="validate")

    # One file's validation is not cut: a stop ends it at once, as it always
    # did, with nothing made to say.
    for number in STOPS_TAKEN:
        _signal.signal(number, _signal.default_int_handler if number == _signal.SIGINT else _signal.SIG_DFL)
    if not regular_or_absent(path):
        # A FIFO would block the read for ever, a device may never end.
        print("not a regular file", file=sys.stderr)
        return ERROR_EXIT
    import _lumret

    members = [getattr(_lumret.ValidationProfile, PROFILES[code]) for code in profiles]
    status = 0
    printed = False  # a blank line between two reports' text
    for outcome in reports(_lumret, path, members):
        if isinstance(outcome, _lumret.ValidationError):
            print(outcome, file=sys.stderr)
            status = worst(status, ERROR_EXIT)
            continue
        text = outcome.to_json() + "\n" if as_json else ("\n" if printed else "") + str(outcome)
        if not write_stdout(text.encode("utf-8")):
            return ERROR_EXIT
        status = worst(status, outcome.exit_code())
        printed = True
    return status


def reports(_lumret, path, members):
    """The report of the file under each profile asked or, when none is,
    under each part the document declares (a PDF/A and a PDF/UA part give
    two), all from one inspection; the error in place of a report that
    could not be made. One profile's refusal does not hide the others'
    reports. lumret.inprocess.profile_reports, which the collections and
    the collection command's one-file form use, kept here: importing the
    package costs more than validating a small file."""
    try:
        return _lumret.validate_pdf_profiles(path, members or None)
    except _lumret.ValidationError as error:
        if len(members) < 2:
            return [error]
    return [outcome for member in members for outcome in reports(_lumret, path, [member])]


def worst(status, other):
    """The worse of two exit codes: an error (1) before a failure (2)."""
    return max(status, other, key=(0, 2, 1).index)


def parse_args(argv):
    """Returns (file, profile codes in order, each once, JSON form wanted); raises
    Handover for anything but one file (and for help, which lists every
    option). Parsed by hand: importing argparse takes longer than validating
    a small file. Long options may be shortened, as usual."""
    path, profiles, as_json = None, {}, False
    args = iter(argv)
    for arg in args:
        if arg == "--":
            rest = list(args)
            if path is None and rest:
                path, rest = rest[0], rest[1:]
            if rest:
                raise Handover
            break
        name, equals, value = arg.partition("=")
        if arg.startswith("--") and len(name) > 2:
            name = next((option for option in OPTIONS if option.startswith(name)), arg)
        elif arg == "-h":
            name = "--help"
        if name == "--help":
            raise Handover
        if name == "--json" and equals:
            raise UsageError(f"argument {name}: ignored explicit argument '{value}'")
        if name == "--json":
            as_json = True
        elif name == "--profile":
            value = value if equals else next(args, None)
            if value is None:
                raise UsageError("argument --profile: expected one argument")
            if value not in PROFILES:
                choices = ", ".join(f"'{code}'" for code in PROFILES)
                raise UsageError(f"argument --profile: invalid choice: '{value}' (choose from {choices})")
            profiles[value] = None
        elif arg.startswith("-") and arg != "-" or path is not None:
            raise Handover
        else:
            path = arg
    if path is None:
        raise UsageError("the following arguments are required: path")
    if path == "-" or is_folder(path):
        raise Handover
    return path, list(profiles), as_json


def file_type(path):
    """The type bits of the path's mode (links followed), None when it
    cannot be looked at. posix is built in; importing os would cost more
    than the stat."""
    import posix

    try:
        return posix.stat(path).st_mode & 0o170000
    except (OSError, ValueError):
        return None


def is_folder(path):
    return file_type(path) == 0o040000


def regular_or_absent(path):
    """A regular file or a folder, or a path the engine will explain."""
    return file_type(path) in (None, 0o100000, 0o040000)


def write_stdout(data):
    """Writes the report's UTF-8 bytes whatever encoding standard output has;
    a failed write is one line on stderr."""
    try:
        sys.stdout.flush()
        sys.stdout.buffer.write(data)
        sys.stdout.buffer.flush()
    except OSError as error:
        import os

        print(f"validate: cannot write the report: {error.strerror or error}", file=sys.stderr)
        # The unwritten bytes would fail again when the interpreter flushes at
        # exit, with a second message; they go nowhere instead.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
        return False
    return True


def interrupted(number):
    """A stop before the collection command took it over (or Ctrl-C during
    one file): said in one line, not as a traceback."""
    try:
        sys.stderr.write("validate: interrupted\n")
        sys.stderr.flush()
    except (OSError, ValueError):
        pass
    return 128 + number


if __name__ == "__main__":
    try:
        answering = True
        if arrived:
            raise interrupt(arrived[0])
        status = main()
    except KeyboardInterrupt as stopped:
        status = interrupted(getattr(stopped, "signal", _signal.SIGINT))
    sys.exit(status)
