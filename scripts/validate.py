"""Command-line front end: validates one PDF through _lumret.

    validate.py FILE.pdf [--profile CODE] [--json]

Prints the report's text form (or its JSON form with --json) and exits with
the report's exit code: 0 complies, 2 does not comply, 1 an operational
failure. A validation error (no report) prints its message on stderr and exits
with 1, since nothing was judged; so does a report that cannot be written.
The report is written as UTF-8 whatever encoding standard output declares.
"""
import sys

import _lumret

P = _lumret.ValidationProfile
PROFILES = {
    "1b": P.PDF_A_1B, "1a": P.PDF_A_1A, "2b": P.PDF_A_2B, "2a": P.PDF_A_2A, "2u": P.PDF_A_2U,
    "3b": P.PDF_A_3B, "3a": P.PDF_A_3A, "3u": P.PDF_A_3U, "4": P.PDF_A_4, "4e": P.PDF_A_4E,
    "4f": P.PDF_A_4F, "ua1": P.PDF_UA_1, "ua2": P.PDF_UA_2,
}
ERROR_EXIT = 1
USAGE = "usage: validate [-h] [--profile CODE] [--json] file\n"
HELP = USAGE + """
Validate a PDF against PDF/A or PDF/UA.

positional arguments:
  file            the PDF file

options:
  -h, --help      show this help message and exit
  --profile CODE  profile short code (1b, 1a, 2b, 2a, 2u, 3b, 3a, 3u, 4, 4e,
                  4f, ua1, ua2); default: the profile the document declares
  --json          print the compact JSON form
"""
OPTIONS = ("--help", "--profile", "--json")


class UsageError(Exception):
    pass


def main(argv=None):
    try:
        args = parse_args(sys.argv[1:] if argv is None else argv)
    except UsageError as error:
        # Exit 2 means "does not comply"; a usage error judged nothing.
        sys.stderr.write(f"{USAGE}validate: error: {error}\n")
        return ERROR_EXIT
    if args is None:
        sys.stdout.write(HELP)
        return 0
    path, profile, as_json = args

    try:
        report = _lumret.validate_pdf(path, PROFILES.get(profile))
    except _lumret.ValidationError as error:
        print(error, file=sys.stderr)
        return ERROR_EXIT
    text = report.to_json() + "\n" if as_json else str(report)
    if not write_stdout(text.encode("utf-8")):
        return ERROR_EXIT
    return report.exit_code()


def parse_args(argv):
    """Returns (file, profile code or None, JSON form wanted), or None when
    help was asked for. Parsed by hand: importing argparse takes longer than
    validating a small file. Long options may be shortened, as usual."""
    path, profile, as_json = None, None, False
    args = iter(argv)
    for arg in args:
        if arg == "--":
            rest = list(args)
            if path is None and rest:
                path, rest = rest[0], rest[1:]
            if rest:
                raise UsageError(f"unrecognized arguments: {' '.join(rest)}")
            break
        name, equals, value = arg.partition("=")
        if arg.startswith("--") and len(name) > 2:
            name = next((option for option in OPTIONS if option.startswith(name)), arg)
        elif arg == "-h":
            name = "--help"
        if name in ("--help", "--json") and equals:
            shown = "-h/--help" if name == "--help" else name
            raise UsageError(f"argument {shown}: ignored explicit argument '{value}'")
        if name == "--help":
            return None
        if name == "--json":
            as_json = True
        elif name == "--profile":
            value = value if equals else next(args, None)
            if value is None:
                raise UsageError("argument --profile: expected one argument")
            if value not in PROFILES:
                choices = ", ".join(f"'{code}'" for code in PROFILES)
                raise UsageError(f"argument --profile: invalid choice: '{value}' (choose from {choices})")
            profile = value
        elif arg.startswith("-") and arg != "-" or path is not None:
            raise UsageError(f"unrecognized arguments: {arg}")
        else:
            path = arg
    if path is None:
        raise UsageError("the following arguments are required: file")
    return path, profile, as_json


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


if __name__ == "__main__":
    sys.exit(main())
