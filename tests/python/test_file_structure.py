"""File-structure rules end to end: the bytes as read decide, per profile."""
import pytest

import _lumret
import pdfbuild

P = _lumret.ValidationProfile


def rule_ids(data, profile):
    report = _lumret.validate_pdf_bytes(data, profile)
    return {f.rule_id for f in report.failures}


def base(**kwargs):
    return pdfbuild.document(metadata=pdfbuild.xmp(part="1", conformance="B"), **kwargs)


@pytest.mark.parametrize("mutate, profile, expected, absent", [
    # %PDF-1.8 is a valid header shape for PDF/A-1 but not a PDF/A-2 version.
    (lambda d: d.replace(b"%PDF-1.4", b"%PDF-1.8", 1), P.PDF_A_2B, "PDFA2B-HEADER-001", None),
    (lambda d: d.replace(b"%PDF-1.4", b"%PDF-1.8", 1), P.PDF_A_1B, None, "PDFA1B-HEADER-001"),
    (lambda d: d.replace(b"%PDF-1.4\n", b"%PDF-1.4 \n", 1), P.PDF_A_1B, "PDFA1B-HEADER-001", None),
    (lambda d: d.replace(b"%\xe2\xe3\xcf\xd3", b"%abcd", 1), P.PDF_A_1B, "PDFA1B-HEADER-BINARY-COMMENT-001", None),
    (lambda d: d + b"junk\n", P.PDF_A_1B, "PDFA1B-POST-EOF-DATA-001", None),
    (lambda d: d + b"\n", P.PDF_A_1B, "PDFA1B-POST-EOF-DATA-001", None),
    (lambda d: d.replace(b"\nxref\n", b"\nxref\r\n\r\n", 1), P.PDF_A_1B, "PDFA1B-XREF-EOL-001", None),
    (lambda d: d.replace(b"\nxref\n0 ", b"\nxref\n0  ", 1), P.PDF_A_1B, "PDFA1B-XREF-SUBSECTION-SPACING-001", None),
    (lambda d: d.replace(b"\nxref\n0 ", b"\nxref\n0  ", 1), P.PDF_A_2B, None, "PDFA2B-XREF-SUBSECTION-SPACING-001"),
    (lambda d: d.replace(b"1 0 obj\n", b"1 0 obj ", 1), P.PDF_A_1B, "PDFA1B-INDIRECT-OBJECT-SYNTAX-001", None),
])
def test_byte_level_rules(mutate, profile, expected, absent):
    ids = rule_ids(mutate(base()), profile)
    if expected:
        assert expected in ids
    if absent:
        assert absent not in ids


def test_clean_file_has_no_file_structure_failures():
    ids = rule_ids(base(), P.PDF_A_1B)
    structural = {i for i in ids if any(k in i for k in (
        "HEADER", "EOF", "XREF", "INDIRECT-OBJECT", "STREAM", "HEX", "LENGTH", "RANGE"))}
    assert structural == set()


def test_stream_length_and_values_are_read_as_written():
    data = base(extra_objects={
        20: b"<< /Length 99 >>\nstream\nabc\nendstream",
        21: b"[2147483648 <ABC> /" + b"n" * 130 + b"]",
    })
    ids = rule_ids(data, P.PDF_A_1B)
    assert {"PDFA1B-STREAM-LENGTH-001", "PDFA1B-INTEGER-RANGE-001", "PDFA1B-HEX-STRING-LENGTH-001",
            "PDFA1B-NAME-LENGTH-001"} <= ids


def test_hostile_stray_parentheses_are_read_through():
    # 60000 arrays of stray closing parentheses that can never close: a parse
    # that spent its whole value budget on each one would not finish. The
    # file is read through to its last object and judged like the same file
    # without them.
    objects = {1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [] /Count 0 >>"}
    plain = _lumret.validate_pdf_bytes(pdfbuild.pdf(objects), P.PDF_A_1B)
    for n in range(3, 60003):
        objects[n] = b"[" + b")" * 300 + b"]"
    report = _lumret.validate_pdf_bytes(pdfbuild.pdf(objects), P.PDF_A_1B)
    assert report.document.object_count == 60002
    assert not report.has_operational_failure()
    assert [(f.rule_id, f.message) for f in report.failures] == [(f.rule_id, f.message) for f in plain.failures]
    assert "PDFA1B-INDIRECT-OBJECT-SYNTAX-001" not in {f.rule_id for f in report.failures}
