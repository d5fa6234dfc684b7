"""Every fatal error of loading and inspection reaches Python as
ValidationError with its message; fixtures show the fault in their source."""
import os
import re
import sys
import zlib

import pytest

import _lumret as m
import pdfbuild

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import hostile_fixtures  # noqa: E402

P = m.ValidationProfile

# A content stream of 210 bytes.
LONG_CONTENT = b"0 0 m 10 10 l S\n" * 13 + b"%\n"
assert len(LONG_CONTENT) == 210


def output_intent_document(profile_bytes: int) -> bytes:
    return pdfbuild.document(
        catalog_extra="/OutputIntents [5 0 R]",
        extra_objects={
            5: "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) /DestOutputProfile 6 0 R >>",
            6: pdfbuild.stream("/N 3", b"\0" * profile_bytes),
        })


def font_document(program_bytes: int) -> bytes:
    program = b"%!PS-AdobeFont-1.0: Foo 001.000\n"
    program += b"%" * (program_bytes - len(program))
    return pdfbuild.document(
        content=b"BT /F1 12 Tf (A) Tj ET\n",
        page_extra="/Resources << /Font << /F1 5 0 R >> >>",
        extra_objects={
            5: "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FirstChar 65 /LastChar 65 /Widths [500] "
               "/FontDescriptor 6 0 R >>",
            6: "<< /Type /FontDescriptor /FontName /Foo /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
               "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile 7 0 R >>",
            7: pdfbuild.stream(f"/Length1 {program_bytes} /Length2 0 /Length3 0", program),
        })


def xfa_document(xfa_bytes: int) -> bytes:
    return pdfbuild.document(
        catalog_extra="/AcroForm << /Fields [] /XFA 5 0 R >>",
        extra_objects={5: pdfbuild.stream("", b"<xdp/>" + b" " * (xfa_bytes - 6))})


# (name, document, limits, exact message or None, message prefix)
CASES = [
    ("ICC output profile over the stream cap", output_intent_document(300),
     dict(max_decoded_stream_size=100), None, "ICC profile stream exceeds the decoded-size limit: "),
    pytest.param("one content stream over the stream cap", pdfbuild.document(content=LONG_CONTENT),
                 dict(max_decoded_stream_size=100), "a content stream exceeds the decoded-size limit of 100 bytes",
                 None),
    pytest.param("all content over the total cap", pdfbuild.document(content=LONG_CONTENT),
                 dict(max_total_decoded_content_size=100),
                 "content streams exceed the total decoded-size limit of 100 bytes", None),
    pytest.param("font program over the stream cap", font_document(300),
                 dict(max_decoded_stream_size=100),
                 "embedded font program exceeds the decoded-size limit of 100 bytes", None),
    pytest.param("XFA stream over the stream cap", xfa_document(300),
                 dict(max_decoded_stream_size=100), "an XFA stream exceeds the decoded-size limit of 100 bytes",
                 None),
]


def case_id(case):
    return case.values[0] if hasattr(case, "values") else case[0]


@pytest.mark.parametrize("name,data,limits,message,prefix", CASES, ids=[case_id(c) for c in CASES])
def test_decoded_size_errors(name, data, limits, message, prefix):
    with pytest.raises(m.ValidationError) as info:
        m.validate_pdf_bytes(data, P.PDF_A_1B, m.SafetyLimits(**limits))
    if message is not None:
        assert str(info.value) == message
    else:
        assert str(info.value).startswith(prefix)
    assert len(info.value.args) == 1
    # Within the default limits the same document validates.
    assert isinstance(m.validate_pdf_bytes(data, P.PDF_A_1B), m.ValidationReport)


def many_in_use_entries(count: int) -> bytes:
    """A cross-reference stream of `count` in-use entries (type 1, offset 0:
    the fields after the type default to 0); it compresses to a few kilobytes."""
    head = b"%PDF-1.5\n"
    catalog = b"1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    pages = b"2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
    xref_at = len(head) + len(catalog) + len(pages)
    rows = zlib.compress(b"\x01" * count, 9)
    xref = (b"3 0 obj\n<< /Type /XRef /Size %d /W [1 0 0] /Root 1 0 R /Filter /FlateDecode /Length %d >>\n"
            b"stream\n" % (count, len(rows))) + rows + b"\nendstream\nendobj\n"
    return head + catalog + pages + xref + b"startxref\n%d\n%%%%EOF\n" % xref_at


def test_more_indirect_objects_than_pdfa1_allows():
    with pytest.raises(m.ValidationError) as info:
        m.validate_pdf_bytes(many_in_use_entries(8388608), P.PDF_A_1B)
    assert str(info.value) == "PDF contains 8388608 indirect objects, exceeding the PDF/A-1 limit of 8388607"


def test_objects_beyond_the_memory_allowed_for_them():
    """16 million zeros unpacked from a 32 KB object stream would take
    hundreds of megabytes as parsed objects: the load stops at the memory
    allowed for them, 64 MiB and 16 bytes for each byte of syntax the load
    parsed into values, which counts at most sixteen bytes for each byte of the
    file that carried them."""
    data = hostile_fixtures.array_of_zeros_in_an_object_stream()
    with pytest.raises(m.ValidationError) as info:
        m.validate_pdf_bytes(data, P.PDF_A_1B)
    found = re.fullmatch(r"parsed PDF objects exceed the memory limit of (\d+) bytes; raise max_object_count to lift it",
                         str(info.value))
    assert found, str(info.value)
    assert (64 << 20) < int(found[1]) <= (64 << 20) + 16 * 16 * len(data)
    small = hostile_fixtures.array_of_zeros_in_an_object_stream(zeros=100_000)
    assert isinstance(m.validate_pdf_bytes(small, P.PDF_A_1B), m.ValidationReport)


def test_a_raised_object_count_lifts_the_memory_allowed_for_objects():
    """Five million zeros take more than the 64 MiB the default limits allow
    the values of so small a file; the error names the limit that lifts
    that allowance, and four times the objects allow four times the memory."""
    data = hostile_fixtures.array_of_zeros_in_an_object_stream(zeros=5_000_000)
    with pytest.raises(m.ValidationError) as info:
        m.validate_pdf_bytes(data, P.PDF_A_1B)
    assert str(info.value).endswith(" bytes; raise max_object_count to lift it"), str(info.value)
    raised = m.SafetyLimits(max_object_count=4 * m.SafetyLimits().max_object_count)
    assert isinstance(m.validate_pdf_bytes(data, P.PDF_A_1B, raised), m.ValidationReport)
