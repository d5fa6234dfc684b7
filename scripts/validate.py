"""Command-line front end: validates one PDF through _lumret.

    validate.py FILE.pdf [--profile CODE] [--json]

Prints the report's text form (or its JSON form with --json) and exits with
the report's exit code: 0 complies, 2 does not comply, 1 an operational
failure. A validation error (no report) prints its message on stderr and exits
with 1, since nothing was judged; so does a report that cannot be written.
The report is written as UTF-8 whatever encoding standard output declares.
"""
import argparse
import os
import sys

import _lumret

P = _lumret.ValidationProfile
PROFILES = {
    "1b": P.PDF_A_1B, "1a": P.PDF_A_1A, "2b": P.PDF_A_2B, "2a": P.PDF_A_2A, "2u": P.PDF_A_2U,
    "3b": P.PDF_A_3B, "3a": P.PDF_A_3A, "3u": P.PDF_A_3U, "4": P.PDF_A_4, "4e": P.PDF_A_4E,
    "4f": P.PDF_A_4F, "ua1": P.PDF_UA_1, "ua2": P.PDF_UA_2,
}
ERROR_EXIT = 1


def main(argv=None):
    parser = argparse.ArgumentParser(prog="validate", description="Validate a PDF against PDF/A or PDF/UA.",
                                     exit_on_error=False)
    parser.add_argument("file", help="the PDF file")
    parser.add_argument("--profile", choices=list(PROFILES), metavar="CODE",
                        help="profile short code (%(choices)s); default: the profile the document declares")
    parser.add_argument("--json", action="store_true", help="print the compact JSON form")
    try:
        args = parser.parse_args(argv)
    except argparse.ArgumentError as error:
        # Exit 2 means "does not comply"; a usage error judged nothing.
        parser.print_usage(sys.stderr)
        print(f"validate: error: {error}", file=sys.stderr)
        return ERROR_EXIT

    try:
        report = _lumret.validate_pdf(args.file, PROFILES.get(args.profile))
    except _lumret.ValidationError as error:
        print(error, file=sys.stderr)
        return ERROR_EXIT
    text = report.to_json() + "\n" if args.json else str(report)
    if not write_stdout(text.encode("utf-8")):
        return ERROR_EXIT
    return report.exit_code()


def write_stdout(data):
    """Writes the report's UTF-8 bytes whatever encoding standard output has;
    a failed write is one line on stderr."""
    try:
        sys.stdout.flush()
        sys.stdout.buffer.write(data)
        sys.stdout.buffer.flush()
    except OSError as error:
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
