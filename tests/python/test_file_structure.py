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


BIG = "4" + "0" * 38 + ".0"  # 4e38, past the PDF/A-2/3 range
NEAR_MAX = "3" + "0" * 38 + ".0"  # 3e38, within it
TINY = "0." + "0" * 38 + "1"  # 1e-39, non-zero below the PDF/A-2/3 minimum
NEAR_MIN = "0." + "0" * 37 + "2"  # 2e-38, above it


@pytest.mark.parametrize("operand, profile, failing", [
    (BIG, P.PDF_A_1B, {"PDFA1B-REAL-RANGE-001"}),
    (TINY, P.PDF_A_1B, set()),
    ("40000.5", P.PDF_A_1B, {"PDFA1B-REAL-RANGE-001"}),
    (BIG, P.PDF_A_2B, {"PDFA2B-REAL-RANGE-001"}),
    ("-" + BIG, P.PDF_A_2B, {"PDFA2B-REAL-RANGE-001"}),
    ("1" + "0" * 400 + ".0", P.PDF_A_2B, {"PDFA2B-REAL-RANGE-001"}),
    (TINY, P.PDF_A_2B, {"PDFA2B-REAL-MINIMUM-001"}),
    ("-" + TINY, P.PDF_A_2U, {"PDFA2U-REAL-MINIMUM-001"}),
    (BIG, P.PDF_A_3B, {"PDFA3B-REAL-RANGE-001"}),
    (TINY, P.PDF_A_3A, {"PDFA3A-REAL-MINIMUM-001"}),
    ("40000.5", P.PDF_A_2B, set()),
    (NEAR_MAX, P.PDF_A_2B, set()),
    (NEAR_MIN, P.PDF_A_2B, set()),
    ("0.0", P.PDF_A_2B, set()),
    (BIG, P.PDF_UA_1, set()),
    (TINY, P.PDF_UA_1, set()),
])
def test_reals_in_content_meet_the_real_limits_of_objects(operand, profile, failing):
    """A real operand fails the rules that the same real fails in an object,
    as a direct operand and inside an array operand alike."""
    real_rules = lambda ids: {i for i in ids if "-REAL-" in i}
    for content in (f"{operand} 0 m 0 0 l S", f"[{operand}] 0 d"):
        assert real_rules(rule_ids(base(content=content), profile)) == failing, content
    assert real_rules(rule_ids(base(extra_objects={20: f"[{operand}]"}), profile)) == failing


@pytest.mark.parametrize("operand, profile, message", [
    (BIG, P.PDF_A_1B, "page 1/m contains real value inf outside the PDF/A-1 range"),
    (BIG, P.PDF_A_2B, "page 1/m contains real value 400000000000000000000000000000000000000 outside the PDF/A-2/3 range"),
    (TINY, P.PDF_A_2B,
     "page 1/m contains real value 0.000000000000000000000000000000000000001 closer to zero than the PDF/A-2/3 minimum"),
])
def test_content_real_findings_name_the_stream_and_operator(operand, profile, message):
    report = _lumret.validate_pdf_bytes(base(content=f"{operand} 0 m 0 0 l S"), profile)
    assert [f.message for f in report.failures if "-REAL-" in f.rule_id] == [message]
