"""An operation given more operands than its operator takes is read with the
last ones, as readers read it (pdftoppm paints `1 /Fe Do` as it paints
`/Fe Do`): whatever it paints or selects meets the same checks as the
well-formed operation."""
import pytest

import _lumret as m
import pdfbuild

P = m.ValidationProfile

RESOURCES = ("/Resources << /XObject << /Fe 20 0 R >> /ColorSpace << /C [/Indexed /DeviceRGB 0 <FF0000>] >> "
             "/Font << /F1 21 0 R >> /ExtGState << /G 22 0 R >> /Shading << /Sh 23 0 R >> "
             "/Properties << /Art 24 0 R >> >>")
OBJECTS = {
    20: pdfbuild.stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", "1 0 0 rg 20 20 80 80 re f"),
    21: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    22: "<< /Type /ExtGState /TR /Identity >>",
    23: ("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Function << /FunctionType 2 "
         "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"),
    24: "<< /ActualText (x) >>",
}
TAGGED = "/MarkInfo << /Marked true >> /StructTreeRoot 30 0 R"
TREE = {30: "<< /Type /StructTreeRoot >>"}


def document(content: str, tagged: bool) -> bytes:
    return pdfbuild.document(content=content, page_extra=RESOURCES, catalog_extra=TAGGED if tagged else "",
                             extra_objects={**OBJECTS, **(TREE if tagged else {})})


def failures(content: str, profile):
    # PDF/UA content is checked in a tagged document.
    report = m.validate_pdf_bytes(document(content, tagged=profile == P.PDF_UA_1), profile)
    return sorted((f.rule_id, f.message) for f in report.failures)


# (well-formed content, the same with operands the operator does not take,
# profile, a rule the well-formed content fails)
CASES = {
    "a number before the form of Do":
        ("/Fe Do", "1 /Fe Do", P.PDF_A_1B, "PDFA1B-DEVICE-RGB-001"),
    "a string before the form of Do":
        ("/Fe Do", "(x) /Fe Do", P.PDF_A_1B, "PDFA1B-DEVICE-RGB-001"),
    "an array and a dictionary before the form of Do":
        ("/Fe Do", "[1 (x)] << /A 1 >> /Fe Do", P.PDF_A_1B, "PDFA1B-DEVICE-RGB-001"),
    "300 numbers before the form of Do, handed on in parts":
        ("/Fe Do", "1 " * 300 + "/Fe Do", P.PDF_A_1B, "PDFA1B-DEVICE-RGB-001"),
    "a number before the space of cs":
        ("/C cs 0 sc 0 0 1 1 re f", "1 /C cs 0 sc 0 0 1 1 re f", P.PDF_A_1B, "PDFA1B-DEVICE-RGB-001"),
    "a name before the space of CS":
        ("/C CS 0 SC 0 0 1 1 re S", "/Other /C CS 0 SC 0 0 1 1 re S", P.PDF_A_1B, "PDFA1B-DEVICE-RGB-001"),
    "a number before the font of Tf":
        ("BT /F1 12 Tf (a) Tj ET", "BT 1 /F1 12 Tf (a) Tj ET", P.PDF_A_1B, "PDFA1B-FONT-EMBEDDING-001"),
    "a Tf whose last two operands are no font, after one that is":
        ("BT /F1 12 Tf (a) Tj ET", "BT /F1 12 Tf /F1 12 5 Tf (a) Tj ET", P.PDF_A_1B, "PDFA1B-FONT-EMBEDDING-001"),
    "a mode of Tr before the one that shows":
        ("BT /F1 12 Tf 3 Tr 0 Tr (a) Tj ET", "BT /F1 12 Tf 3 Tr 3 0 Tr (a) Tj ET", P.PDF_A_1B,
         "PDFA1B-FONT-EMBEDDING-001"),
    "a number before the dictionary of gs":
        ("/G gs", "1 /G gs", P.PDF_A_1B, "PDFA1B-EXTGSTATE-TR-001"),
    "a number before the shading of sh":
        ("/Sh sh", "1 /Sh sh", P.PDF_A_1B, "PDFA1B-DEVICE-RGB-001"),
    "a number before the intent of ri":
        ("/Foo ri", "1 /Foo ri", P.PDF_A_1B, "PDFA1B-RENDERING-INTENT-001"),
    "a number before the tag of BMC":
        ("/Artifact BMC /P << /MCID 0 >> BDC EMC EMC", "1 /Artifact BMC /P << /MCID 0 >> BDC EMC EMC", P.PDF_UA_1,
         "PDFUA1-TAGGED-CONTENT-INSIDE-ARTIFACT-001"),
    "a number before the tag and properties of BDC":
        ("/Span /Art BDC EMC", "1 /Span /Art BDC EMC", P.PDF_UA_1, "PDFUA1-SPAN-ACTUAL-TEXT-LANGUAGE-001"),
}


@pytest.mark.parametrize("case", CASES)
def test_an_extra_operand_hides_nothing_from_the_checks(case):
    well_formed, padded, profile, rule = CASES[case]
    expected = failures(well_formed, profile)
    assert rule in {rule_id for rule_id, _ in expected}
    assert failures(padded, profile) == expected
