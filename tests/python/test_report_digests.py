"""Reports stay byte-identical: the SHA-256 of the full report (text form,
newline, JSON; or "ERROR " and the error text) of every public corpus file
under its manifest profile, and of every reduced hostile fixture under every
profile, is kept in tests/data/report_digests.tsv and compared here. A change
of one byte in any report fails.

A change that alters reports on purpose regenerates the digests in the same
commit, and says in its message which reports change and why:

    scripts/python tests/python/test_report_digests.py --regenerate

The corpus rows need the public corpus (a test fails without it, as in
test_corpus.py); the hostile rows are built here.
"""
import hashlib
import os
import sys

import pytest

import _lumret as m

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, ".."))
import hostile_fixtures  # noqa: E402
from test_corpus import CORPUS, MANIFEST, PROFILE_NAMES, corpus_path, read_manifest  # noqa: E402

DIGESTS = os.path.join(HERE, "..", "data", "report_digests.tsv")
HEADER = "# path\tprofile\tSHA-256 of the report; regenerate with: " \
         "scripts/python tests/python/test_report_digests.py --regenerate\n"


def report_text(validate) -> str:
    try:
        report = validate()
    except m.ValidationError as error:
        return "ERROR " + str(error)
    return str(report) + "\n" + report.to_json()


def digest(text: str) -> str:
    return hashlib.sha256(text.encode("utf-8", "surrogatepass")).hexdigest()


def hostile_digests() -> dict[tuple[str, str], str]:
    out = {}
    for name, _, _ in hostile_fixtures.FIXTURES:
        data = hostile_fixtures.build(name, reduced=True)
        for code, profile in PROFILE_NAMES.items():
            text = report_text(lambda: m.validate_pdf_bytes(data, getattr(m.ValidationProfile, profile)))
            out[("hostile/" + name, code)] = digest(text)
    return out


def corpus_digests() -> dict[tuple[str, str], str]:
    """Each file by its path relative to the corpus, as the manifest writes
    it, so that the report's file name is the same wherever the corpus is."""
    out = {}
    if not os.path.exists(MANIFEST):
        return out
    previous = os.getcwd()
    os.chdir(os.path.dirname(os.path.abspath(MANIFEST)))
    try:
        for row in read_manifest():
            if row["profile"] not in PROFILE_NAMES:
                continue
            profile = getattr(m.ValidationProfile, PROFILE_NAMES[row["profile"]])
            out[(row["name"], row["profile"])] = digest(report_text(lambda: m.validate_pdf(row["name"], profile)))
    finally:
        os.chdir(previous)
    return out


def read_digests() -> dict[tuple[str, str], str]:
    with open(DIGESTS, encoding="utf-8") as fh:
        rows = [line.rstrip("\n").split("\t") for line in fh if line.strip() and not line.startswith("#")]
    return {(path, profile): value for path, profile, value in rows}


def write_digests(digests: dict[tuple[str, str], str]) -> None:
    with open(DIGESTS, "w", encoding="utf-8") as fh:
        fh.write(HEADER + "".join(f"{p}\t{prof}\t{d}\n" for (p, prof), d in sorted(digests.items())))


def differences(stored, current, keys) -> list[str]:
    out = []
    for key in sorted(keys):
        if key not in stored:
            out.append(f"{key[0]} ({key[1]}): no stored digest")
        elif key not in current:
            out.append(f"{key[0]} ({key[1]}): stored but not validated now")
        elif stored[key] != current[key]:
            out.append(f"{key[0]} ({key[1]}): report changed")
    return out


def test_hostile_fixture_reports_are_unchanged():
    stored = {k: v for k, v in read_digests().items() if k[0].startswith("hostile/")}
    current = hostile_digests()
    changed = differences(stored, current, stored.keys() | current.keys())
    assert not changed, "\n".join(changed[:40] + [f"({len(changed)} in all)"])


def test_corpus_reports_are_unchanged():
    corpus_path("manifest.tsv")
    stored = {k: v for k, v in read_digests().items() if not k[0].startswith("hostile/")}
    current = corpus_digests()
    changed = differences(stored, current, stored.keys() | current.keys())
    assert not changed, "\n".join(changed[:40] + [f"({len(changed)} in all)"])


if __name__ == "__main__":
    if sys.argv[1:] != ["--regenerate"]:
        sys.exit("usage: scripts/python tests/python/test_report_digests.py --regenerate")
    if not os.path.exists(MANIFEST):
        sys.exit(f"no corpus at {os.path.normpath(CORPUS)}: regenerating would drop its digests")
    all_digests = {**corpus_digests(), **hostile_digests()}
    write_digests(all_digests)
    print(f"{len(all_digests)} digests written to {os.path.normpath(DIGESTS)}")
