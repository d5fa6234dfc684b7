"""Hostile content finishes bounded: repeats, fan-out, open marked content,
image mask chains that loop, a 16 MB resource name used 100,000 times, a
flate bomb, and the total decoded-content limit."""
import time
import zlib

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


def image(extra: str) -> bytes:
    return pdfbuild.stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                           "/ColorSpace /DeviceGray " + extra, b"\x00")


def alternates_chain(length: int, loop: bool) -> dict[int, bytes]:
    """Images 100, 101, ... each naming the next as its only alternate; the
    last names the first when `loop`, else nothing."""
    last = 100 + length - 1
    return {n: image(f"/Alternates [<< /Image {n + 1 if n < last else 100} 0 R >>]" if n < last or loop else "")
            for n in range(100, last + 1)}


def image_page(objects: dict[int, bytes]) -> bytes:
    """One page painting image 100 (fixture objects are numbered from 100)."""
    return pdfbuild.document(content=b"/Im Do", page_extra="/Resources << /XObject << /Im 100 0 R >> >>",
                             extra_objects=objects)


# Masks, soft masks and alternates that lead back to an image on the chain:
# the image is followed once, the validation goes on, and the image's own
# rules are judged (the arrival as a mask counts: an image named as its own
# /Mask is a mask with 8 bits per component).
@pytest.mark.parametrize("objects,rule", [
    ({100: image("/SMask 100 0 R")}, "PDFA1B-XOBJECT-SMASK-001"),
    ({100: image("/SMask 101 0 R"), 101: image("/SMask 100 0 R")}, "PDFA1B-XOBJECT-SMASK-001"),
    ({100: image("/Mask 100 0 R")}, "PDFA1B-IMAGE-MASK-BPC-001"),
    ({100: image("/Mask 101 0 R /SMask 101 0 R"),
      101: image("/Mask 100 0 R /Alternates [<< /Image 100 0 R >>]")},
     "PDFA1B-IMAGE-MASK-BPC-001"),
    (alternates_chain(2, loop=True), "PDFA1B-IMAGE-ALTERNATES-001"),
    (alternates_chain(60, loop=True), "PDFA1B-IMAGE-ALTERNATES-001"),
    (alternates_chain(60, loop=False), "PDFA1B-IMAGE-ALTERNATES-001"),
], ids=["soft mask of itself", "two soft masks of each other", "mask of itself", "mask, soft mask and alternate",
        "two alternates of each other", "alternates loop of 60", "alternates chain of 60"])
def test_image_chains_that_loop_are_followed_once(objects, rule):
    report = m.validate_pdf_bytes(image_page(objects), P.PDF_A_1B)
    assert rule in {f.rule_id for f in report.failures}
    assert "PDFA1B-DEVICE-GRAY-001" in {f.rule_id for f in report.failures}


# Ordinary documents never meet the work limit: an image painted 300,000
# times, on one page or fifteen times on each of 20,000 pages, alone or with
# a soft mask.
@pytest.mark.parametrize("pages,per_page", [(1, 300_000), (20_000, 15)])
@pytest.mark.parametrize("soft_mask", [False, True])
def test_images_painted_many_times_get_a_report(pages, per_page, soft_mask):
    # Numbered after the pages (10, 11, ...).
    objects = {90000: image("/SMask 90001 0 R" if soft_mask else ""), 90001: image("")}
    data = pdfbuild.document(pages=pages, content=b"q 9 0 0 9 0 0 cm /Im Do Q\n" * per_page,
                             page_extra="/Resources << /XObject << /Im 90000 0 R >> >>", extra_objects=objects)
    report = m.validate_pdf_bytes(data, P.PDF_A_1B)
    assert "PDFA1B-DEVICE-GRAY-001" in {f.rule_id for f in report.failures}


def test_alternates_that_fan_out_end_with_the_work_limit():
    # Image k names image k+1 twice as alternates, 40 deep: 2^40 paths.
    objects = {n: image(f"/Alternates [<< /Image {n + 1} 0 R >> << /Image {n + 1} 0 R >>]") for n in range(100, 140)}
    objects[140] = image("")
    with pytest.raises(m.ValidationError) as info:
        m.validate_pdf_bytes(image_page(objects), P.PDF_A_1B)
    assert str(info.value) == "content streams exceed the total decoded-size limit of 268435456 bytes"


LONG_NAME = b"N" * (16 << 20)


def form(content: bytes, xobjects: bytes = b"") -> bytes:
    resources = b" /Resources << /XObject << " + xobjects + b" >> >>" if xobjects else b""
    return (b"<< /Type /XObject /Subtype /Form /BBox [0 0 1 1]" + resources + b" /Length %d >>\nstream\n" % len(content)
            + content + b"\nendstream")


def long_name_document(shape: str) -> bytes:
    """A 16 MB resource name used about 100,000 times: by 100,000 pages that
    share the content stream naming it, by a form reached 2^17 times through
    forms that each paint the next twice, or naming the top of such a fan-out
    or a form whose 100,000 operators name direct resources or paint, so that
    every label below it holds the name."""
    leaf = form(b"0 0 1 1 re f")
    use = b"/" + LONG_NAME + b" Do"
    if shape == "pages":
        return pdfbuild.document(pages=100_000, content=use, page_extra="/Resources 200000 0 R",
                                 extra_objects={200000: b"<< /XObject << /" + LONG_NAME + b" 200001 0 R >> >>",
                                                200001: leaf})
    if shape == "operators below":
        # Operators naming direct resources key them by their label, inline
        # images are recorded under it, and painting outside marked content
        # is a finding whose message starts with it: all hold the long name.
        body = b"/D gs BT /FD 1 Tf (x) Tj ET 0 0 1 1 re f BI /W 1 /H 1 /CS /G /BPC 8 ID x EI\n" * 20_000
        named = (b"<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /ExtGState << /D << /LW 1 >> >> "
                 b"/Font << /FD << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Length %d >>\nstream\n"
                 % len(body) + body + b"\nendstream")
        return pdfbuild.document(content=use, page_extra="/Resources 98 0 R",
                                 extra_objects={98: b"<< /XObject << /" + LONG_NAME + b" 99 0 R >> >>", 99: named})
    objects = {99: leaf, 100: form(use, b"/" + LONG_NAME + b" 99 0 R") if shape == "fan-out below" else leaf}
    for k in range(1, 18):
        objects[100 + k] = form(b"/A Do /A Do", b"/A %d 0 R" % (99 + k))
    if shape == "fan-out below":
        return pdfbuild.document(content=b"/F Do", page_extra="/Resources << /XObject << /F 117 0 R >> >>",
                                 extra_objects=objects)
    objects[98] = b"<< /XObject << /" + LONG_NAME + b" 117 0 R >> >>"
    return pdfbuild.document(content=use, page_extra="/Resources 98 0 R", extra_objects=objects)


# The work a use costs may grow with the name only where the name is read:
# each ends with a report or the work limit, in bounded memory.
@pytest.mark.parametrize("shape", ["pages", "fan-out below", "fan-out above", "operators below"])
def test_a_sixteen_megabyte_name_used_a_hundred_thousand_times(shape):
    try:
        report = m.validate_pdf_bytes(long_name_document(shape), P.PDF_A_1B)
    except m.ValidationError as error:
        assert str(error) == "content streams exceed the total decoded-size limit of 268435456 bytes"
    else:
        assert "PDFA1B-ID-SCHEMA-001" in {f.rule_id for f in report.failures}


def test_a_flate_bomb_in_page_content_ends_with_the_stream_limit():
    # 256 MiB of zeros in about 256 KB: refused once the decoded size passes
    # the limit, not after inflating it all.
    packer = zlib.compressobj(9)
    packed = b"".join(packer.compress(b"\0" * (1 << 20)) for _ in range(256)) + packer.flush()
    data = pdfbuild.document(content=b"", extra_objects={4: pdfbuild.stream("/Filter /FlateDecode", packed)})
    with pytest.raises(m.ValidationError) as info:
        m.validate_pdf_bytes(data, P.PDF_A_1B)
    assert str(info.value) == "a content stream exceeds the decoded-size limit of 33554432 bytes"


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
