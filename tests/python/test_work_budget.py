"""One work budget per outermost validation: embedded documents nested and
fanned out, and content shared by many pages, end with the budget's error,
named after the pass that ran it out; identical embedded documents are
validated once per run, whatever level embeds them. The fixtures are small:
small limits make a small budget."""
import re

import pytest

import _lumret as m
import pdfbuild

P = m.ValidationProfile


def budget(limits: m.SafetyLimits, data: bytes) -> int:
    """The total decoded content allowed plus 64 units for every object
    allowed, and 32 units for every byte of the file."""
    return limits.max_total_decoded_content_size + 64 * limits.max_object_count + 32 * len(data)


def exhausted(limits: m.SafetyLimits, data: bytes, passes: str) -> str:
    return (re.escape(f"the validation's work budget of {budget(limits, data)} units is exhausted by ")
            + f"({passes})$")


def embedding(files: list[bytes], content: bytes = b"0 0 1 1 re f\n", tag: int = 0) -> bytes:
    """A document embedding `files`, each as a compressed embedded-file
    stream; `tag` makes otherwise equal documents differ."""
    objects = {}
    for i, data in enumerate(files):
        objects[100 + 2 * i] = f"<< /Type /Filespec /F (f{i}.pdf) /EF << /F {101 + 2 * i} 0 R >> >>"
        objects[101 + 2 * i] = pdfbuild.stream("/Type /EmbeddedFile /Subtype /application#2Fpdf", data, compress=True)
    return pdfbuild.document(content=content + b"%% %d\n" % tag, extra_objects=objects)


TEXT = b"BT /F1 12 Tf 10 10 Td (work) Tj ET\n"


def fanned_out(levels: int, width: int, content: bytes) -> bytes:
    """Each level embeds `width` distinct documents of the level below: width
    ** levels nested validations of documents that each run `content`."""
    tag = iter(range(1, 10 ** 6))

    def level(below: int) -> bytes:
        if below == 0:
            return embedding([], content, next(tag))
        return embedding([level(below - 1) for _ in range(width)], tag=next(tag))
    return level(levels)


def nested(depth: int, content: bytes) -> bytes:
    """`depth` levels, each embedding the one below and running `content`."""
    data = embedding([], content)
    for i in range(depth):
        data = embedding([data], content, i + 1)
    return data


SMALL = m.SafetyLimits(max_total_decoded_content_size=1 << 18, max_object_count=1000)

# (name, document, limits, passes that may run the budget out)
CASES = [
    ("embedded PDFs nested and fanned out, 512 validations", fanned_out(3, 8, TEXT * 1000), SMALL,
     "content execution|embedded file validation"),
    ("embedded PDFs 8 deep, each running much content", nested(8, TEXT * 4000), SMALL,
     "content execution|embedded file validation"),
    ("100 embedded streams of junk that starts %PDF-",
     embedding([b"%PDF-" + bytes([i]) + b"junk " * 20_000 for i in range(100)]), SMALL, "embedded file validation"),
    ("20 pages sharing one Flate content stream",
     pdfbuild.document(pages=20, content=b"",
                       extra_objects={4: pdfbuild.stream("", TEXT * 6000, compress=True)}),
     SMALL, "content execution"),
]


@pytest.mark.parametrize("data,limits,passes", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_hostile_documents_end_with_the_budget_error(data, limits, passes):
    for profile in (P.PDF_A_1B, P.PDF_A_2B, P.PDF_UA_1):
        with pytest.raises(m.ValidationError) as info:
            m.validate_pdf_bytes(data, profile, limits)
        assert re.match(exhausted(limits, data, passes), str(info.value)), str(info.value)


def test_each_level_embedding_eight_copies_costs_one_validation_per_profile():
    """Three levels, each embedding 8 copies of the level below: the copies
    are validated once for the whole run, as PDF/A-1b and as PDF/A-2b, so the
    run costs about 4 * 10^6 units (the innermost runs 0.6 * 10^6 a
    validation, and every copy is still decoded) where validating every copy
    would cost 2 * 16 ** 3 times the innermost. Half of that ends it."""
    inner = embedding([], TEXT * 4000)
    for i in range(3):
        inner = embedding([inner] * 8, tag=i + 1)
    enough = m.SafetyLimits(max_total_decoded_content_size=8 << 20, max_object_count=1000)
    report = m.validate_pdf_bytes(inner, P.PDF_A_2B, enough)
    assert "PDFA2B-EMBEDDED-FILE-PDFA-001" in {f.rule_id for f in report.failures}
    short = m.SafetyLimits(max_total_decoded_content_size=2_000_000, max_object_count=1000)
    with pytest.raises(m.ValidationError) as info:
        m.validate_pdf_bytes(inner, P.PDF_A_2B, short)
    assert re.match(exhausted(short, inner, "content execution|embedded file validation"), str(info.value))


def test_the_default_budget_is_documented_in_the_error():
    data = pdfbuild.document(pages=20, content=b"",
                             extra_objects={4: pdfbuild.stream("", TEXT * 600, compress=True)})
    assert isinstance(m.validate_pdf_bytes(data, P.PDF_A_1B), m.ValidationReport)
    limits = m.SafetyLimits(max_total_decoded_content_size=len(TEXT) * 600, max_object_count=100)
    with pytest.raises(m.ValidationError) as info:
        m.validate_pdf_bytes(data, P.PDF_A_1B, limits)
    assert str(info.value) == (f"the validation's work budget of {budget(limits, data)} units is exhausted by "
                               "content execution")
