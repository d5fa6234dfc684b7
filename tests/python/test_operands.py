"""Operations are read as readers read them, and whatever they paint or
select meets the checks the well-formed operation meets:
- an operation given more operands than its operator takes is read with the
  last ones (pdftoppm paints `1 /Fe Do` as it paints `/Fe Do`);
- of an operation's operands, the first 33 are kept, as pdftoppm keeps them:
  the operator reads the last ones it takes of those;
- a `Tf` that gives no font name and size selects nothing;
- the streams of a page's /Contents array are one content stream cut at
  token boundaries: an operation may begin in one and end in the next."""
import pytest

import _lumret as m
import pdfbuild

P = m.ValidationProfile

RESOURCES = ("/Resources << /XObject << /Fe 20 0 R >> /ColorSpace << /C [/Indexed /DeviceRGB 0 <FF0000>] >> "
             "/Font << /F1 21 0 R /F2 25 0 R /F3 26 0 R >> /ExtGState << /G 22 0 R /GA 27 0 R >> "
             "/Shading << /Sh 23 0 R >> /Properties << /Art 24 0 R >> >>")
OBJECTS = {
    20: pdfbuild.stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", "1 0 0 rg 20 20 80 80 re f"),
    21: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    22: "<< /Type /ExtGState /TR /Identity >>",
    23: ("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Function << /FunctionType 2 "
         "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"),
    24: "<< /ActualText (x) >>",
    25: "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
    26: "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
    27: "<< /Type /ExtGState /CA 0.3 >>",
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
    "32 numbers before the form of Do, 33 operands in all":
        ("/Fe Do", "1 " * 32 + "/Fe Do", P.PDF_A_1B, "PDFA1B-DEVICE-RGB-001"),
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


def rules(content: str, profile) -> set[str]:
    return {rule_id for rule_id, _ in failures(content, profile)}


# Which fonts text is checked against: each font shown in is reported, by
# its object, as not embedded.
def fonts_shown(content: str) -> list[str]:
    return sorted(message.split(" ")[-2] for rule_id, message in failures(content, P.PDF_A_1B)
                  if rule_id == "PDFA1B-FONT-EMBEDDING-001")


# (content, the fonts its text is shown in, as pdftoppm draws it). F1, F2
# and F3 are objects 21, 25 and 26.
TF_CASES = {
    "a name and a size": ("BT /F2 12 Tf (A) Tj ET", ["25"]),
    "a real size": ("BT /F2 12.5 Tf (A) Tj ET", ["25"]),
    "a font the resources lack selects none": ("BT /F1 12 Tf /F9 12 Tf (A) Tj ET", []),
    "a size before the name keeps the font before": ("BT /F1 12 Tf 12 /F2 Tf (A) Tj ET", ["21"]),
    "three names keep the font before": ("BT /F3 12 Tf /F1 /F2 /F3 Tf (A) Tj ET", ["26"]),
    "a string for the size keeps the font before": ("BT /F1 12 Tf /F2 (x) Tf (A) Tj ET", ["21"]),
    # pdftoppm stops the stream at a Tf of fewer than two operands: the text
    # stays checked against the font it would otherwise be shown in.
    "a name alone keeps the font before": ("BT /F1 12 Tf /F2 Tf (A) Tj ET", ["21"]),
    "no operand keeps the font before": ("BT /F1 12 Tf Tf (A) Tj ET", ["21"]),
    "an operand before a name and a size reads those": ("BT /F1 12 Tf 1 /F2 12 Tf (A) Tj ET", ["25"]),
    "a name and a size as the 32nd and 33rd operands": ("BT " + "1 " * 31 + "/F2 12 Tf (A) Tj ET", ["25"]),
    "a 34th operand leaves a number and a name as the last kept":
        ("BT /F1 12 Tf " + "1 " * 32 + "/F2 12 Tf (A) Tj ET", ["21"]),
}


@pytest.mark.parametrize("case", TF_CASES)
def test_a_tf_it_cannot_read_keeps_the_font_before(case):
    content, fonts = TF_CASES[case]
    assert fonts_shown(content) == fonts


# (content, a rule under PDF/A-1b that what the operation paints or selects
# records, whether pdftoppm paints it). The form and the shading paint in
# DeviceRGB; the graphics state has a transfer function.
BOUND_CASES = {
    "33 operands, the name last": ("1 " * 32 + "/Fe Do", "PDFA1B-DEVICE-RGB-001", True),
    "34 operands, the name last": ("1 " * 33 + "/Fe Do", "PDFA1B-DEVICE-RGB-001", False),
    "5,000 operands, the name last": ("1 " * 4999 + "/Fe Do", "PDFA1B-DEVICE-RGB-001", False),
    "34 names: the 33rd is read": ("/Fe " * 34 + "Do", "PDFA1B-DEVICE-RGB-001", True),
    "40 names, the form 33rd": ("/Fx " * 32 + "/Fe " + "/Fx " * 7 + "Do", "PDFA1B-DEVICE-RGB-001", True),
    "40 names, the form first": ("/Fe " + "/Fx " * 39 + "Do", "PDFA1B-DEVICE-RGB-001", False),
    "34 arrays and dictionaries before the name":
        ("[1] " * 17 + "<< /A 1 >> " * 16 + "/Fe Do", "PDFA1B-DEVICE-RGB-001", False),
    "33 operands before sh": ("1 " * 32 + "/Sh sh", "PDFA1B-DEVICE-RGB-001", True),
    "34 operands before sh": ("1 " * 33 + "/Sh sh", "PDFA1B-DEVICE-RGB-001", False),
    "33 operands before gs": ("1 " * 32 + "/G gs", "PDFA1B-EXTGSTATE-TR-001", True),
    "34 operands before gs": ("1 " * 33 + "/G gs", "PDFA1B-EXTGSTATE-TR-001", False),
    "33 operands before cs": ("1 " * 32 + "/C cs 0 sc 0 0 1 1 re f", "PDFA1B-DEVICE-RGB-001", True),
    "34 operands before cs": ("1 " * 33 + "/C cs 0 sc 0 0 1 1 re f", "PDFA1B-DEVICE-RGB-001", False),
}


@pytest.mark.parametrize("case", BOUND_CASES)
def test_an_operation_reads_its_first_33_operands(case):
    content, rule, painted = BOUND_CASES[case]
    assert (rule in rules(content, P.PDF_A_1B)) == painted


def test_operands_past_the_33rd_still_meet_the_value_limits():
    assert "PDFA1B-INTEGER-RANGE-001" in rules("1 " * 40 + "2147483648 0 0 m", P.PDF_A_1B)


def split_document(parts: list[str], *, tagged: bool = False) -> bytes:
    """A page whose /Contents is the array of one stream per part."""
    objects = {**OBJECTS, **(TREE if tagged else {})}
    objects[1] = "<< /Type /Catalog /Pages 2 0 R" + (" " + TAGGED if tagged else "") + " >>"
    objects[2] = "<< /Type /Pages /Kids [10 0 R] /Count 1 >>"
    streams = " ".join(f"{40 + i} 0 R" for i in range(len(parts)))
    for i, part in enumerate(parts):
        objects[40 + i] = pdfbuild.stream("", part)
    objects[10] = f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [{streams}] {RESOURCES} >>"
    return pdfbuild.pdf(objects)


def split_failures(parts: list[str], profile):
    report = m.validate_pdf_bytes(split_document(parts, tagged=profile == P.PDF_UA_1), profile)
    return sorted((f.rule_id, f.message) for f in report.failures)


# (the streams of /Contents, profile, a rule, whether the content joined
# records it). pdftoppm reads each as the joined content: it draws the text
# in F1, strokes at the alpha of /GA, fills in red, and pdftotext reads the
# ActualText of the Span; of the streams alone, the last records the
# opposite, so the operand carried over decides.
SPLIT_CASES = {
    "a font name before its Tf": (["BT /F1", "12 Tf 10 10 Td (A) Tj ET"], P.PDF_A_1B,
                                  "PDFA1B-FONT-EMBEDDING-001", True),
    "a graphics state name before its gs": (["/GA", "gs 20 w 0 100 m 200 100 l S"], P.PDF_A_1B,
                                            "PDFA1B-EXTGSTATE-STROKE-ALPHA-001", True),
    "a colour space name before its cs, RGB": (["/DeviceRGB", "cs 1 0 0 sc 0 0 200 200 re f"], P.PDF_A_1B,
                                               "PDFA1B-DEVICE-RGB-001", True),
    "a colour space name before its cs, not gray": (["/DeviceRGB", "cs 1 0 0 sc 0 0 200 200 re f"], P.PDF_A_1B,
                                                    "PDFA1B-DEVICE-GRAY-001", False),
    "a marked-content tag before its properties":
        (["/Span", "<< /ActualText (Hello) >> BDC BT /F1 12 Tf (x) Tj ET EMC"], P.PDF_UA_1,
         "PDFUA1-SPAN-ACTUAL-TEXT-LANGUAGE-001", True),
    "properties cut between a key and its value":
        (["/Span <</ActualText", "(Hello) >>BDC BT /F1 12 Tf (x) Tj ET EMC"], P.PDF_UA_1,
         "PDFUA1-SPAN-ACTUAL-TEXT-LANGUAGE-001", True),
    "an MCID cut from its key, the text in a third stream":
        (["/P <</MCID", "0 >>BDC", "BT /F1 12 Tf (x) Tj ET EMC"], P.PDF_UA_1, "PDFUA1-CONTENT-TAGGING-001", False),
    "an array of a show over three streams": (["BT /F1 12 Tf [(A)", "-250", "(B)] TJ ET"], P.PDF_A_1B,
                                              "PDFA1B-FONT-EMBEDDING-001", True),
}


@pytest.mark.parametrize("case", SPLIT_CASES)
def test_an_operation_split_across_content_streams_reads_as_one(case):
    parts, profile, rule, recorded = SPLIT_CASES[case]
    joined = failures(" ".join(parts), profile)
    assert (rule in {rule_id for rule_id, _ in joined}) == recorded
    assert split_failures(parts, profile) == joined
    assert (rule in rules(parts[-1], profile)) != recorded
