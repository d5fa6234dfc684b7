"""Command-line front end: validates one PDF through _lumret.

    validate.py FILE.pdf [--profile CODE] [--json]

Prints the report's text form (or its JSON form with --json) and exits with
the report's exit code: 0 complies, 2 does not comply, 1 an operational
failure. A validation error (no report) prints its message on stderr and exits
with 1, since nothing was judged.
"""
import argparse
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
    sys.stdout.write(report.to_json() + "\n" if args.json else str(report))
    return report.exit_code()


if __name__ == "__main__":
    sys.exit(main())
