"""Hostile content finishes bounded: repeats, fan-out, open marked content,
self-referencing soft masks, and the total decoded-content limit."""
import time

import pytest

import _lumret as m
import pdfbuild

P = m.ValidationProfile


def fan_out(depth: int, distinct_names: bool) -> bytes:
    """Form k paints form k-1 twice; form 0 paints a rectangle. With distinct
    names every path has a label of its own, so no run repeats another."""
    objects = {100: pdfbuild.stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", b"0 0 1 1 re f")}
    for k in range(1, depth + 1):
        names = (b"/A Do /B Do" if distinct_names else b"/A Do /A Do")
        objects[100 + k] = pdfbuild.stream(
            f"/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /A {99 + k} 0 R "
            f"/B {99 + k} 0 R >> >>", names)
    return pdfbuild.document(content=b"/F Do", page_extra=f"/Resources << /XObject << /F {100 + depth} 0 R >> >>",
                             extra_objects=objects)


def test_repeated_fan_out_is_replayed_not_rerun():
    started = time.monotonic()
    report = m.validate_pdf_bytes(fan_out(40, distinct_names=False), P.PDF_A_1B)
    assert isinstance(report, m.ValidationReport)
    assert time.monotonic() - started < 20


def test_fan_out_of_distinct_paths_ends_with_the_work_limit():
    started = time.monotonic()
    with pytest.raises(m.ValidationError) as info:
        m.validate_pdf_bytes(fan_out(40, distinct_names=True), P.PDF_A_1B,
                             m.SafetyLimits(max_total_decoded_content_size=1 << 20))
    assert str(info.value) == "content streams exceed the total decoded-size limit of 1048576 bytes"
    assert time.monotonic() - started < 20


def test_marked_content_left_open_two_hundred_thousand_times():
    report = m.validate_pdf_bytes(pdfbuild.document(content=b"/P BMC " * 200_000 + b"0 0 1 1 re f"),
                                  P.PDF_UA_1)
    assert isinstance(report, m.ValidationReport)


def test_soft_mask_that_names_itself_stops_at_the_depth_limit():
    image = pdfbuild.stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                            "/ColorSpace /DeviceGray /SMask 5 0 R", b"\x00")
    data = pdfbuild.document(content=b"/Im Do", page_extra="/Resources << /XObject << /Im 5 0 R >> >>",
                             extra_objects={5: image})
    with pytest.raises(m.ValidationError) as info:
        m.validate_pdf_bytes(data, P.PDF_A_1B)
    assert str(info.value) == "reference chain exceeds the configured depth of 256"


CONTENT = b"0 0 1 1 re f\n"


@pytest.mark.parametrize("limit,fails", [(len(CONTENT), False), (len(CONTENT) - 1, True)])
def test_stream_shared_by_ten_pages_counts_once(limit, fails):
    data = pdfbuild.document(pages=10, content=CONTENT)
    limits = m.SafetyLimits(max_total_decoded_content_size=limit)
    if fails:
        with pytest.raises(m.ValidationError) as info:
            m.validate_pdf_bytes(data, P.PDF_A_1B, limits)
        assert str(info.value) == f"content streams exceed the total decoded-size limit of {limit} bytes"
    else:
        assert isinstance(m.validate_pdf_bytes(data, P.PDF_A_1B, limits), m.ValidationReport)
