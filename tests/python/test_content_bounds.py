"""Hostile content finishes bounded: repeats, fan-out, open marked content,
image mask chains that loop or fan out, a 16 MB resource name used 100,000
times, a flate bomb, and the total decoded-content limit; ordinary documents
that run many small streams never meet the work budget."""
import re
import time
import zlib

import pytest

import _lumret as m
import pdfbuild

P = m.ValidationProfile

def assert_work_budget_error(error: Exception, limits: m.SafetyLimits, data: bytes):
    """The budget's error, naming content execution, for the run's budget: half
    the total decoded content allowed plus 64 units for every object allowed,
    16 units for every byte read, which is at most every byte of the file, and
    what content earned back of its cost: at most 3 units for each byte of
    content run once (one for the byte, two for a byte of an operator's name)."""
    found = re.fullmatch(r"the validation's work budget of (\d+) units is exhausted by content execution"
                         r"; raise max_total_decoded_content_size or max_object_count to lift it", str(error))
    assert found, str(error)
    floor = (limits.max_total_decoded_content_size + 64 * limits.max_object_count) // 2
    most = floor + 16 * len(data) + 3 * limits.max_total_decoded_content_size
    assert floor <= int(found[1]) <= most, str(error)


def fan_out(depth: int, distinct_names: bool) -> bytes:
    """Form k paints form k-1 twice; form 0 paints a rectangle. With distinct
    names every path has a label of its own, and form 0 records its colour
    space where it is used, so no run may stand for another (a comment makes
    each run of it cost 16 KiB)."""
    leaf = pdfbuild.stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /ColorSpace << /C "
                           "[/CalGray << /WhitePoint [1 1 1] >>] >> >>",
                           b"%" + b"x" * (16 << 10) + b"\n/C cs 0.5 sc 0 0 1 1 re f")
    objects = {100: leaf if distinct_names else pdfbuild.stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]",
                                                                b"0 0 1 1 re f")}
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
    limits = m.SafetyLimits(max_total_decoded_content_size=1 << 20)
    with pytest.raises(m.ValidationError) as info:
        m.validate_pdf_bytes(fan_out(40, distinct_names=True), P.PDF_A_1B, limits)
    assert_work_budget_error(info.value, limits, fan_out(40, distinct_names=True))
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


# Image k names image k+1 twice, 40 deep: 2^40 paths, each image judged
# once whichever path reaches it, as a form is; its rules still fail.
@pytest.mark.parametrize("entries,rules", [
    ("/Alternates [<< /Image {next} 0 R >> << /Image {next} 0 R >>]", {"PDFA1B-IMAGE-ALTERNATES-001"}),
    ("/Mask {next} 0 R /SMask {next} 0 R", {"PDFA1B-XOBJECT-SMASK-001", "PDFA1B-IMAGE-MASK-BPC-001"}),
], ids=["alternates", "mask and soft mask"])
def test_images_that_fan_out_are_judged_once(entries, rules):
    objects = {n: image(entries.format(next=n + 1)) for n in range(100, 140)}
    objects[140] = image("")
    report = m.validate_pdf_bytes(image_page(objects), P.PDF_A_1B)
    assert rules <= {f.rule_id for f in report.failures}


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
        assert_work_budget_error(error, m.SafetyLimits(), long_name_document(shape))
    else:
        assert "PDFA1B-ID-SCHEMA-001" in {f.rule_id for f in report.failures}


# 300 annotations whose shared normal appearance starts a chain of 200 forms,
# each painting the next twice: the chain runs for the first annotation (and
# for the second, where a finding names the annotation, until that list is
# decided) and the others replay it, so the work stays far within the budget.
# A finding in the glyph of a font known by reference names no annotation.
@pytest.mark.parametrize("leaf,message", [
    (b"0 0 1 1 re f", None),
    (b"0 0 1 1 re f 99999999999 0 m", "page 1/annotation 0/appearance /N/XObject /A/"),
    (b"BT /T3 9 Tf (a) Tj ET", "font object 50 0/CharProc /a/m contains integer"),
], ids=["no finding", "a finding naming the annotation", "a finding of a glyph"])
def test_annotations_sharing_an_appearance_chain_run_it_once(leaf, message):
    objects = {
        50: "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 9 9] /FontMatrix [0.1 0 0 0.1 0 0] "
            "/CharProcs << /a 51 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
            "/Widths [9] >>",
        51: pdfbuild.stream("", b"9 0 d0 99999999999 0 m 0 0 9 9 re f"),
        100: pdfbuild.stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /T3 50 0 R >> >>",
                             leaf),
    }
    for k in range(1, 200):
        objects[100 + k] = form(b"q /A Do Q /A Do", b"/A %d 0 R" % (99 + k))
    annotations = range(1000, 1300)
    for n in annotations:
        objects[n] = "<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] /F 4 /AP << /N 299 0 R >> >>"
    data = pdfbuild.document(page_extra="/Annots [" + " ".join(f"{n} 0 R" for n in annotations) + "]",
                             extra_objects=objects)
    report = m.validate_pdf_bytes(data, P.PDF_A_1B)
    messages = {f.rule_id: f.message for f in report.failures}
    assert ("PDFA1B-INTEGER-RANGE-001" in messages) == (message is not None)
    if message:
        assert messages["PDFA1B-INTEGER-RANGE-001"].startswith(message)


def test_a_flate_bomb_in_page_content_ends_with_the_stream_limit():
    # 256 MiB of zeros in about 256 KB: refused once the decoded size passes
    # the limit, not after inflating it all.
    packer = zlib.compressobj(9)
    packed = b"".join(packer.compress(b"\0" * (1 << 20)) for _ in range(256)) + packer.flush()
    data = pdfbuild.document(content=b"", extra_objects={4: pdfbuild.stream("/Filter /FlateDecode", packed)})
    with pytest.raises(m.ValidationError) as info:
        m.validate_pdf_bytes(data, P.PDF_A_1B)
    assert str(info.value) == "a content stream exceeds the decoded-size limit of 33554432 bytes"


def colour_lines_document(megabytes: int, pages: int = 10) -> bytes:
    """`pages` pages, each its own Flate stream of `1 0 0 rg 1 0 0 RG` lines
    (as LuaTeX writes coloured text), `megabytes` decoded in all: Flate packs
    them about 140 to 1."""
    line = b"1 0 0 rg 1 0 0 RG\n"
    packed = zlib.compress(line * (megabytes * 1_000_000 // pages // len(line)), 9)
    objects = {20 + i: pdfbuild.stream("/Filter /FlateDecode", packed) for i in range(pages)}
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>"
    objects[2] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(f"{100 + i} 0 R" for i in range(pages)), pages)
    for i in range(pages):
        objects[100 + i] = f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {20 + i} 0 R >>"
    return pdfbuild.pdf(objects)


# Content that a filter unpacks a hundredfold pays for running its decoded
# bytes, within the decoded-size limits: at the default limits these get
# their report (they used to spend the budget's floor and end with its error).
@pytest.mark.parametrize("megabytes", [118, 177])
def test_colour_set_at_every_line_under_flate_gets_its_report(megabytes):
    data = colour_lines_document(megabytes)
    assert len(data) < megabytes * 4000
    report = m.validate_pdf_bytes(data, P.PDF_A_2B)
    assert "PDFA2B-DEVICE-RGB-001" in {f.rule_id for f in report.failures}


def near_budget_document(inside: bytes = b"", after: bytes = b"", every: int = 1, catalog_extra: str = "",
                         spaces: int = 0, where: str = "") -> bytes:
    """A page of graphics states set over and over (each costs the budget
    more than its bytes earn back) in one Flate stream, with `inside` before
    the `f` of every `every`-th line and `after` after it; with a stored
    stream of `spaces` spaces in the page's /Contents "before" or "after"
    that stream, or as the content of a second "page"."""
    lines = [b"/G gs 0 0 1 1 re " + (inside + b"f\n" + after if k % every == 0 else b"f\n") for k in range(20_000)]
    resources = "/Resources << /ExtGState << /G << /CA 1 >> >> >>"
    objects = {4: pdfbuild.stream("", b"".join(lines), compress=True)}
    if where:
        objects[5] = pdfbuild.stream("", b" " * spaces)
        page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents %s " + resources + " >>"
        if where == "page":
            objects[11] = page % "5 0 R"
        else:
            objects[10] = page % ("[5 0 R 4 0 R]" if where == "before" else "[4 0 R 5 0 R]")
    return pdfbuild.document(pages=2 if where == "page" else 1, content=b"", catalog_extra=catalog_extra,
                             page_extra=resources, extra_objects=objects)


def budget_outcome(data: bytes, object_count: int) -> bool:
    """Whether `data` gets its report with a floor of 2^21 units and 32 more
    for each object allowed (content limited to 4 MiB in all)."""
    limits = m.SafetyLimits(max_total_decoded_content_size=4 << 20, max_object_count=object_count)
    try:
        m.validate_pdf_bytes(data, P.PDF_A_2B, limits)
        return True
    except m.ValidationError as error:
        # At the edge the pass after content may be the one that runs out.
        assert re.fullmatch(r"the validation's work budget of \d+ units is exhausted by [a-zA-Z ]+"
                            r"; raise max_total_decoded_content_size or max_object_count to lift it", str(error))
        return False


def objects_needed(data: bytes) -> int:
    """The fewest objects allowed, 32 units each, for which `data` gets its
    report: where its budget ends, within 32 units."""
    low, high = 1, 1 << 20
    while low < high:
        middle = (low + high) // 2
        if budget_outcome(data, middle):
            high = middle
        else:
            low = middle + 1
    return low


# A document at the edge of its budget, padded: space and comments in its
# content or between the tokens of its objects, numbers and strings among
# its operands cost nothing and buy nothing, so the edge stays where it was
# (within 32 units) and the padding turns neither the report into the error
# nor the error into a report. So do streams of spaces of their own, before
# the work or after it, on its page or on another (weighed against the same
# with a ninth of the spaces, since their objects' tokens buy budget; a
# stream's bytes were charged before it ran and earned back as it ran, so
# spaces after the work used to need budget it had spent). `q Q` pairs
# cost what running them costs beyond what their bytes earn back: their
# operators' prices beyond 2 units each, and the state each `q` saves.
@pytest.mark.parametrize("padding", [
    {"inside": b" " * 64},
    {"inside": b"% a comment read and skipped\n"},
    {"catalog_extra": "\n% a comment between tokens\n" * 40_000},
    {"inside": b"0 1 2.5 (a string that no operator reads) "},
    {"where": "before", "spaces": 900_000},
    {"where": "after", "spaces": 900_000},
    {"where": "page", "spaces": 900_000},
    {"after": b"q Q\n"},
], ids=["spaces", "comments", "comments in the catalog", "operands", "a stream of spaces before the work",
        "a stream of spaces after the work", "a page of spaces after the work", "q Q pairs"])
def test_padding_near_the_budget_costs_only_its_running(padding):
    plain = near_budget_document(**({**padding, "spaces": 100_000} if "where" in padding else {}))
    needed = objects_needed(plain)
    assert needed > 1000
    padded = near_budget_document(**padding, every=4) if "inside" in padding or "after" in padding else \
        near_budget_document(**padding)
    if "after" in padding:
        pairs = 5_000
        assert needed + pairs * 2 * (8 - 2) // 32 <= objects_needed(padded) <= needed + pairs * 1024 // 32
    else:
        # Within 32 units: the padded stream's /Length, a token read, may be
        # a digit longer and buy its 16 units.
        assert needed - 1 <= objects_needed(padded) <= needed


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


def type3_text_document(pages: int, glyphs: int) -> bytes:
    """`pages` pages, each showing every glyph of one Type 3 font once, in an
    order of its own, as TeX writes its bitmap fonts: each glyph procedure
    paints an image mask."""
    first_glyph = 10 + 2 * pages
    objects = {1: "<< /Type /Catalog /Pages 2 0 R >>",
               2: "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(f"{10 + 2 * i} 0 R" for i in range(pages)),
                                                               pages)}
    names = " ".join(f"/g{g}" for g in range(glyphs))
    procs = " ".join(f"/g{g} {first_glyph + g} 0 R" for g in range(glyphs))
    objects[5] = (f"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 6 12] /FontMatrix [0.1 0 0 0.1 0 0] "
                  f"/CharProcs << {procs} >> /Encoding << /Type /Encoding /Differences [0 {names}] >> "
                  f"/FirstChar 0 /LastChar {glyphs - 1} /Widths [{' '.join(['6'] * glyphs)}] /Resources << >> >>")
    for g in range(glyphs):
        bitmap = bytes((g * 7 + r) & 0xFF for r in range(12))
        objects[first_glyph + g] = pdfbuild.stream(
            "", b"6 0 0 0 6 12 d1 q 6 0 0 12 0 0 cm BI /W 6 /H 12 /IM true /BPC 1 /D [1 0] ID " + bitmap + b" EI Q")
    for i in range(pages):
        codes = bytes((i + k * 37) % glyphs for k in range(glyphs))
        objects[10 + 2 * i] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {11 + 2 * i} 0 R "
                               "/Resources << /Font << /T 5 0 R >> >> >>")
        objects[11 + 2 * i] = pdfbuild.stream("", b"BT /T 10 Tf 72 700 Td <" + codes.hex().encode() + b"> Tj ET",
                                              compress=True)
    return pdfbuild.pdf(objects)


def text_forms_document(pages: int, forms: int) -> bytes:
    """`pages` pages sharing one content stream that paints `forms` small
    forms, each showing text of its own."""
    first_form = 10 + pages
    objects = {5: "<< /XObject << %s >> >>" % " ".join(f"/X{k} {first_form + k} 0 R" for k in range(forms)),
               6: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
    for k in range(forms):
        objects[first_form + k] = pdfbuild.stream(
            "/Type /XObject /Subtype /Form /BBox [0 0 60 12] /Resources << /Font << /F 6 0 R >> >>",
            f"BT /F 9 Tf 0 2 Td (cell {k}) Tj ET")
    content = "".join(f"q 1 0 0 1 {k % 10 * 60} {k // 10 * 12} cm /X{k} Do Q\n" for k in range(forms))
    return pdfbuild.document(pages=pages, content=content, page_extra="/Resources 5 0 R", extra_objects=objects)


# Executed as written these take about a second: the budget charges the
# bytes each run executes, not a fixed amount per run, so they get a report.
@pytest.mark.parametrize("data,rule", [
    (type3_text_document(1500, 200), "PDFA1B-DEVICE-GRAY-001"),
    (text_forms_document(1000, 300), "PDFA1B-FONT-EMBEDDING-001"),
], ids=["one Type 3 font on 1,500 pages", "300 text forms on 1,000 pages"])
def test_ordinary_documents_that_run_many_small_streams_get_a_report(data, rule):
    report = m.validate_pdf_bytes(data, P.PDF_A_1B)
    assert rule in {f.rule_id for f in report.failures}


# An operation with more operands than any operator reads keeps its first
# 33, as pdftoppm does, and hands the rest on in parts: every operand still
# meets the value limits under its operator's label, and the operator reads
# the last ones it takes of those kept (a tag, properties or string past
# them is none, as in pdftoppm). Operands that no operator follows are never
# executed.
MANY = b".5 " * 3000
TYPE3 = {
    7: "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
       "/CharProcs << /a 8 0 R /z 9 0 R >> /Encoding << /Type /Encoding /Differences [97 /a 122 /z] >> "
       "/FirstChar 97 /LastChar 122 /Widths [" + " ".join(["1000"] * 26) + "] >>",
    8: pdfbuild.stream("", b"1000 0 d0"),
    9: pdfbuild.stream("", b"1000 0 d0 99999999999 0 m"),
}


@pytest.mark.parametrize("content,profile,rule,present", [
    (b".5 " * 10 + b"99999999999 " + MANY + b"m", P.PDF_A_1B, "PDFA1B-INTEGER-RANGE-001", True),
    (b".5 " * 100 + b"99999999999 " + MANY + b"m", P.PDF_A_1B, "PDFA1B-INTEGER-RANGE-001", True),
    (MANY + b"99999999999 " + b".5 " * 5 + b"m", P.PDF_A_1B, "PDFA1B-INTEGER-RANGE-001", True),
    (MANY + b"99999999999 " + MANY, P.PDF_A_1B, "PDFA1B-INTEGER-RANGE-001", False),
    (b".5 " * 32 + b"/Artifact " + MANY + b"BMC 0 0 1 1 re f EMC", P.PDF_UA_1, "PDFUA1-CONTENT-TAGGING-001", False),
    (MANY + b"/Artifact BMC 0 0 1 1 re f EMC", P.PDF_UA_1, "PDFUA1-CONTENT-TAGGING-001", True),
    (b"/Artifact " + MANY + b"BMC 0 0 1 1 re f EMC", P.PDF_UA_1, "PDFUA1-CONTENT-TAGGING-001", True),
    (b".5 " * 31 + b"/Span << /Lang (not a tag!) >> " + MANY + b"BDC EMC", P.PDF_UA_1, "PDFUA1-LANGUAGE-TAG-001",
     True),
    (b"/Span " + MANY + b"<< /Lang (not a tag!) >> BDC EMC", P.PDF_UA_1, "PDFUA1-LANGUAGE-TAG-001", False),
    (b"BT /T3 12 Tf " + b"(a) " * 32 + b"(z) " + b"(a) " * 1000 + b"Tj ET", P.PDF_A_1B,
     "PDFA1B-INTEGER-RANGE-001", True),
    (b"BT /T3 12 Tf " + b"(a) " * 1000 + b"(z) " + b"(a) " * 1000 + b"Tj ET", P.PDF_A_1B,
     "PDFA1B-INTEGER-RANGE-001", False),
    (b"BT /T3 12 Tf " + b"(a) " * 2001 + b"Tj ET", P.PDF_A_1B, "PDFA1B-INTEGER-RANGE-001", False),
], ids=["kept operand out of range", "early operand out of range", "late operand out of range",
        "no operator follows", "tag of an artifact, the 33rd", "tag past the 33rd", "tag before the operands",
        "properties, the 33rd", "properties past the 33rd", "glyph shown, the 33rd", "glyph shown past the 33rd",
        "no such glyph shown"])
def test_operands_read_in_parts_are_all_seen(content, profile, rule, present):
    data = pdfbuild.document(content=content, version="1.7", extra_objects=TYPE3,
                             page_extra="/Resources << /Font << /T3 7 0 R >> >>")
    report = m.validate_pdf_bytes(data, profile)
    assert (rule in {f.rule_id for f in report.failures}) == present


# Marked content opened inside one alike is kept as a count: deep nesting
# of repeats still opens and closes one sequence at a time.
DEEP = 300_000


@pytest.mark.parametrize("content,untagged", [
    (b"/Artifact BMC " * DEEP + b"0 0 1 1 re f", False),
    (b"/Artifact BMC " * DEEP + b"EMC " * (DEEP - 1) + b"0 0 1 1 re f", False),
    (b"/Artifact BMC " * DEEP + b"EMC " * DEEP + b"0 0 1 1 re f", True),
    (b"/Artifact BMC " + b"/P BMC " * DEEP + b"EMC " * DEEP + b"0 0 1 1 re f", False),
    (b"/Artifact BMC " + b"/P BMC " * DEEP + b"EMC " * (DEEP + 1) + b"0 0 1 1 re f", True),
], ids=["inside", "inside the outermost", "after all", "inside the one below the repeats", "after that one too"])
def test_repeated_marked_content_nests_and_closes(content, untagged):
    report = m.validate_pdf_bytes(pdfbuild.document(content=content, version="1.7"), P.PDF_UA_1)
    assert ("PDFUA1-CONTENT-TAGGING-001" in {f.rule_id for f in report.failures}) == untagged


# Sequences that each differ from the one they open in are kept each, up
# to a limit that ends the validation with an error naming it.
@pytest.mark.parametrize("pairs,error", [(32_768, False), (32_769, True)])
def test_distinct_open_marked_content_is_limited(pairs, error):
    data = pdfbuild.document(content=b"/Artifact BMC /P BMC " * pairs + b"0 0 1 1 re f", version="1.7")
    if error:
        with pytest.raises(m.ValidationError, match=r"\Amarked content nests more than 65536 distinct open "
                                                    r"sequences\Z"):
            m.validate_pdf_bytes(data, P.PDF_UA_1)
    else:
        assert isinstance(m.validate_pdf_bytes(data, P.PDF_UA_1), m.ValidationReport)


# Inline images are judged as they are found, whichever way the search runs
# (in the syntax scan, or apart when "<<" stands in the stream) and however
# often the stream runs.
@pytest.mark.parametrize("content,rule", [
    (b"BI ID x EI\n" * 50_000 + b"BI /W 99999999999 ID x EI", "PDFA1B-INTEGER-RANGE-001"),
    (b"BI /W 99999999999 ID x EI\n" + b"BI ID x EI\n" * 50_000, "PDFA1B-INTEGER-RANGE-001"),
    (b"BI /W 99999999999 ID x EI /P << >> BDC EMC\n" + b"BI ID x EI\n" * 50_000, "PDFA1B-INTEGER-RANGE-001"),
    (b"/P << >> BDC EMC BI ID x EI\n" * 50_000 + b"BI /W 99999999999 ID x EI", "PDFA1B-INTEGER-RANGE-001"),
    (b"BI ID x EI\n" * 50_000 + b"BI /F /LZW ID x EI", "PDFA1B-INLINE-IMAGE-LZW-001"),
], ids=["last of many", "first of many", "before <<", "after <<", "filter of the last"])
@pytest.mark.parametrize("form", [False, True], ids=["page", "form on two pages"])
def test_inline_images_are_judged_as_found(content, rule, form):
    if form:
        data = pdfbuild.document(pages=2, content=b"/Fm Do", version="1.7", extra_objects={
            7: pdfbuild.stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", content, compress=True)},
            page_extra="/Resources << /XObject << /Fm 7 0 R >> >>")
    else:
        data = pdfbuild.document(content=content, version="1.7")
    report = m.validate_pdf_bytes(data, P.PDF_A_1B)
    assert rule in {f.rule_id for f in report.failures}


# Graphics states saved deep, one state throughout, are kept as one entry:
# the document gets its report, with the nesting rule where the profile has it.
@pytest.mark.parametrize("depth", [300, 100_000])
@pytest.mark.parametrize("profile,rule", [(P.PDF_A_1B, "PDFA1B-GRAPHICS-STATE-NESTING-001"),
                                          (P.PDF_A_2B, "PDFA2B-GRAPHICS-STATE-NESTING-001"),
                                          (P.PDF_UA_1, None)])
@pytest.mark.parametrize("place", ["page", "form"])
def test_deep_graphics_state_nesting_gets_a_report(depth, profile, rule, place):
    if place == "page":
        data = pdfbuild.document(content=b"q " * depth + b"Q " * depth)
    else:
        form = pdfbuild.stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", b"q " * depth + b"Q " * depth)
        data = pdfbuild.document(content=b"/Fm Do", page_extra="/Resources << /XObject << /Fm 7 0 R >> >>",
                                 extra_objects={7: form})
    report = m.validate_pdf_bytes(data, profile)
    nesting = [f for f in report.failures if "GRAPHICS-STATE-NESTING" in f.rule_id]
    if rule is None:
        assert not nesting
    else:
        label = "page 1" if place == "page" else "page 1/XObject /Fm"
        assert [(f.rule_id, f.message) for f in nesting] == [(rule, label + " reaches graphics-state nesting depth 29")]


def gray_profile() -> bytes:
    """A version 2 display profile of one component: its header and no tags."""
    head = bytearray(128)
    head[8], head[9] = 2, 0x10
    head[12:16], head[16:20], head[20:24] = b"mntr", b"GRAY", b"XYZ "
    return bytes(head)


def tagged_page_at_depth(depth: int) -> bytes:
    """A tagged page that, `depth` states deep, sets a non-embedded Helvetica
    without ToUnicode and an ICC colour, saves and restores the state once
    more, then shows text and fills in an MCID: the text needs the font the
    restore brought back, and the fill the colour (else it paints DeviceGray)."""
    content = (b"q " * depth + b"/F1 12 Tf /CS0 cs 0.5 sc q Q\n"
               b"/P << /MCID 0 >> BDC BT 10 10 Td (Hi) Tj ET 0 0 5 5 re f EMC\n" + b"Q " * depth)
    resources = ("/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                 "/ColorSpace << /CS0 [/ICCBased 20 0 R] >> >>")
    objects = {
        5: "<< /Type /StructTreeRoot /K [6 0 R] /ParentTree 7 0 R >>",
        6: "<< /Type /StructElem /S /P /P 5 0 R /Pg 10 0 R /K 0 >>",
        7: "<< /Nums [0 [6 0 R]] >>",
        20: pdfbuild.stream("/N 1", gray_profile()),
    }
    return pdfbuild.document(
        content=content, version="1.7", page_extra=resources + " /StructParents 0",
        metadata=pdfbuild.xmp(ua_part="1", title="Nested"), extra_objects=objects,
        catalog_extra="/MarkInfo << /Marked true >> /StructTreeRoot 5 0 R /Lang (en) "
                      "/ViewerPreferences << /DisplayDocTitle true >>")


# Q restores exactly the state its q saved at any depth: the page nested
# deep gets the findings of the same page nested 2 deep, the nesting rule
# aside (its font's findings kept, no DeviceGray painted).
@pytest.mark.parametrize("profile,expected", [
    (P.PDF_A_1B, {"PDFA1B-FONT-EMBEDDING-001"}),
    (P.PDF_A_2B, {"PDFA2B-FONT-EMBEDDING-001"}),
    (P.PDF_UA_1, {"PDFUA1-FONT-EMBEDDING-001", "PDFUA1-FONT-UNICODE-MAPPING-001"}),
])
def test_deep_graphics_states_restore_what_they_saved(profile, expected):
    def findings(depth):
        report = m.validate_pdf_bytes(tagged_page_at_depth(depth), profile)
        return sorted((f.rule_id, f.message) for f in report.failures if "GRAPHICS-STATE-NESTING" not in f.rule_id)

    shallow = findings(2)
    assert expected <= {rule for rule, _ in shallow}
    assert not any("DEVICE-GRAY" in rule for rule, _ in shallow)
    for depth in (255, 256, 300, 100_000):
        assert findings(depth) == shallow, depth

