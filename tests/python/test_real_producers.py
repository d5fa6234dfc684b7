"""Files made by real producers (pdfTeX with pdfx or with LaTeX's own PDF
management, ConTeXt, LibreOffice, Apache FOP, WeasyPrint, Ghostscript,
img2pdf, PDFKit, TCPDF, and a pdfTeX file as Debian ships it), each validated under the profile its row names (the one it
declares, or a stricter level where the producer declares no other and the
file's content is worth holding to it) and held to the verdict and failing
rules in tests/real_producers/manifest.tsv. The manifest gives the correct
result with the evidence for it, checked against the file's bytes, not what
the validator said when the file was added. tests/real_producers/make.sh
remakes the files.

A row the validator gets wrong today is an expected failure naming the fault;
the mark is strict, so a fix makes the test fail until the mark is removed.
"""
import os

import pytest

import _lumret

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "real_producers")
FILES = os.path.join(HERE, "files")
MANIFEST = os.path.join(HERE, "manifest.tsv")

PROFILES = {
    "1b": _lumret.ValidationProfile.PDF_A_1B, "2b": _lumret.ValidationProfile.PDF_A_2B,
    "2u": _lumret.ValidationProfile.PDF_A_2U, "3b": _lumret.ValidationProfile.PDF_A_3B,
    "ua1": _lumret.ValidationProfile.PDF_UA_1,
}

# File name to the faults of today's validator on it; none known now.
KNOWN_FAULTS: dict[str, list[str]] = {}


def read_manifest():
    with open(MANIFEST, encoding="utf-8") as fh:
        header = fh.readline().rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in fh if line.strip()]


ROWS = read_manifest()


def case(row):
    faults = KNOWN_FAULTS.get(row["file"])
    marks = [pytest.mark.xfail(strict=True, reason="; ".join(faults))] if faults else []
    return pytest.param(row, id=row["file"], marks=marks)


@pytest.mark.parametrize("row", [case(row) for row in ROWS])
def test_real_producer_verdict(row):
    try:
        report = _lumret.validate_pdf(os.path.join(FILES, row["file"]), PROFILES[row["profile"]])
    except _lumret.ValidationError as error:
        pytest.fail(f"validation ended with an error: {error}")
    failed = sorted({f.rule_id for f in report.failures})
    expected = sorted(row["rules"].split())
    assert (bool(report.is_compliant), failed) == (row["verdict"] == "pass", expected), row["evidence"]


def test_manifest_covers_every_file():
    listed = [row["file"] for row in ROWS]
    assert sorted(listed) == sorted(os.listdir(FILES))
    assert len(set(listed)) == len(listed)
    for row in ROWS:
        assert row["profile"] in PROFILES and row["verdict"] in ("pass", "fail") and row["evidence"]
        assert (row["verdict"] == "fail") == bool(row["rules"])
    assert set(KNOWN_FAULTS) <= set(listed)
