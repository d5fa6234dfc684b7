"""The font rules end to end: small documents whose page shows text with one
faulty font, validated per PDF/A profile. Each fixture's fault is in its source."""
import os
import pathlib
import sys

import pytest

import _lumret
import pdfbuild

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import hostile_fixtures  # noqa: E402

P = _lumret.ValidationProfile
PREFIX = {P.PDF_A_1B: "PDFA1B", P.PDF_A_1A: "PDFA1A", P.PDF_A_2B: "PDFA2B", P.PDF_A_2A: "PDFA2A",
          P.PDF_A_2U: "PDFA2U", P.PDF_A_3B: "PDFA3B", P.PDF_A_3A: "PDFA3A", P.PDF_A_3U: "PDFA3U"}
PDFA1 = {P.PDF_A_1B, P.PDF_A_1A}
PDFA23 = set(PREFIX) - PDFA1
LEVEL_A = {P.PDF_A_1A, P.PDF_A_2A, P.PDF_A_3A}
LEVELS_AU = LEVEL_A | {P.PDF_A_2U, P.PDF_A_3U}
TRUETYPE = pathlib.Path("/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf")

JAPAN1 = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >>"
TO_UNICODE = ("1 begincodespacerange <00> <FF> endcodespacerange\n"
              "3 beginbfchar <41> <0041> <42> <E000> <43> <0000> endbfchar\n")


def showing(font: str, text: str = "(A) Tj", objects=None, **kwargs) -> bytes:
    """One page showing `text` with font /F1 (object 30)."""
    extra = {30: font}
    extra.update(objects or {})
    return pdfbuild.document(content=f"BT /F1 12 Tf 10 10 Td {text} ET",
                             page_extra="/Resources << /Font << /F1 30 0 R >> >>",
                             extra_objects=extra, **kwargs)


def reported_id(rule_id: str, profile) -> str:
    """The identifier as reported: PDF/A-2 and -3 replace the PDF/A-1 prefix."""
    return rule_id if profile in PDFA1 else PREFIX[profile] + rule_id[rule_id.index("-"):]


def rule_failures(data: bytes, profile, rule_id: str):
    """(rule, message, object number) of the failures of one rule."""
    report = _lumret.validate_pdf_bytes(data, profile)
    wanted = reported_id(rule_id, profile)
    return [(f.rule_id, f.message, None if f.object_id is None else f.object_id.object_number)
            for f in report.failures if f.rule_id == wanted]


def type0(encoding: str, descendant: str, extra: str = "") -> str:
    return (f"<< /Type /Font /Subtype /Type0 /BaseFont /F /Encoding {encoding} "
            f"/DescendantFonts [31 0 R] {extra} >>")


HELVETICA = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
# No /Encoding: its codes need the ToUnicode CMap (object 35).
MAPPED = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 35 0 R >>"
SUBSET_CID_FONT = f"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+F {JAPAN1} /FontDescriptor 32 0 R >>"
TYPE3 = ("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
         "/CharProcs << /a 33 0 R >> /Encoding << /Type /Encoding /Differences [65 /a] >> "
         "/FirstChar 65 /LastChar 65 /Widths [1] >>")

# (case, document, rule as the catalogue writes it, message (or PDF/A-1 and PDF/A-2/3 messages), object number, profiles that fail it)
CASES = [
    ("unembedded font", showing(HELVETICA), "PDFA1B-FONT-EMBEDDING-001",
     "font program is not embedded for font object 30 0", 30, set(PREFIX)),
    ("predefined CMap not embedded",
     showing(type0("/UniJIS-UCS2-H", "31 0 R"), "<0041> Tj",
             {31: f"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /F {JAPAN1} >>"}),
     "PDFA1B-CMAP-EMBEDDING-001", "font object 30 0 uses a non-Identity CMap that is not embedded", 30, PDFA1),
    ("rendered CID outside the CIDSet",
     showing(type0("/Identity-H", "31 0 R"), "<0009> Tj",
             {31: SUBSET_CID_FONT, 32: "<< /Type /FontDescriptor /CIDSet 34 0 R >>",
              34: pdfbuild.stream("", b"\xC0")}),
     "PDFA1B-CID-SUBSET-CIDSET-001", "font object 30 0 has a rendered CID absent from its descriptor /CIDSet", 30,
     set(PREFIX)),
    ("subset CIDFont without CIDSet",
     showing(type0("/Identity-H", "31 0 R"), "<0001> Tj",
             {31: SUBSET_CID_FONT, 32: "<< /Type /FontDescriptor >>"}),
     "PDFA1B-CID-SUBSET-CIDSET-001", "font object 30 0 has a CIDFont subset without a descriptor /CIDSet stream", 30,
     PDFA1),
    (".notdef CID", showing(type0("/Identity-H", "31 0 R"), "<00000001> Tj",
                            {31: f"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /F {JAPAN1} >>"}),
     "PDFA1B-NOTDEF-GLYPH-001", "font object 30 0 references the .notdef glyph for a rendered CID", 30, PDFA23),
    ("Type3 encoding without ToUnicode", showing(TYPE3, objects={33: pdfbuild.stream("", "1 0 d0")}),
     "PDFA1A-UNICODE-MAPPING-001", "font object 30 0 does not define a ToUnicode CMap for rendered text", 30,
     {P.PDF_A_1A}),
    ("code missing from ToUnicode",
     showing(MAPPED, "(AD) Tj", {35: pdfbuild.stream("", TO_UNICODE)}),
     "PDFA1A-UNICODE-MAPPING-001",
     "font object 30 0 has rendered character codes missing from or invalid in its ToUnicode CMap", 30, LEVELS_AU),
    ("ToUnicode value U+0000",
     showing(MAPPED, "(C) Tj", {35: pdfbuild.stream("", TO_UNICODE)}),
     "PDFA1B-UNICODE-VALUE-001", "font object 30 0 has a ToUnicode CMap value of U+0000, U+FEFF, or U+FFFE", 30,
     LEVELS_AU - PDFA1),
    ("private use outside ActualText",
     showing(MAPPED, "(B) Tj", {35: pdfbuild.stream("", TO_UNICODE)}),
     "PDFA1A-UNICODE-PUA-ACTUALTEXT-001",
     "font object 30 0 maps rendered text to the Unicode Private Use Area without enclosing /ActualText", 30,
     LEVEL_A - PDFA1),
    # PDF/A-1 and PDF/A-2/3 read different lists with different texts.
    ("CIDFont and CMap of different collections",
     showing(type0("/GB-H", "31 0 R"), "<2121> Tj",
             {31: f"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /F {JAPAN1} >>"}),
     "PDFA1B-TYPE0-CID-SYSTEM-INFO-001",
     ("font object 30 0 has incompatible CIDSystemInfo Registry or Ordering values in its CIDFont and CMap",
      "font object 30 0 has incompatible CIDSystemInfo Registry, Ordering, or Supplement values in its CIDFont and "
      "CMap"), 30, set(PREFIX)),
    ("Type 3 width differs from its procedure",
     showing(TYPE3.replace("/Widths [1]", "/Widths [3]"), objects={33: pdfbuild.stream("", "1 0 d0")}),
     "PDFA1B-TRUETYPE-GLYPH-WIDTH-001",
     "font object 30 0 has rendered Type3 byte 65 width 1.000 in its /CharProc but 3.000 in /Widths", 30,
     set(PREFIX)),
    # Only PDF/A-1 requires a subset to list its glyphs; later parts check a
    # /CharSet when there is one (the case after this one).
    ("Type 1 subset without a CharSet",
     showing("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+F /FirstChar 65 /LastChar 65 /Widths [500] "
             "/FontDescriptor 32 0 R >>", "(A) Tj", {32: "<< /Type /FontDescriptor >>"}),
     "PDFA1B-TYPE1-SUBSET-CHARSET-001",
     "font object 30 0 is a Type1 subset without a descriptor /CharSet string", 30, PDFA1),
    ("Type 1 subset CharSet without a usable program",
     showing("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+F /FirstChar 65 /LastChar 65 /Widths [500] "
             "/Encoding << /Differences [65 /C] >> /FontDescriptor 32 0 R >>", "(A) Tj",
             {32: "<< /Type /FontDescriptor /CharSet (/A/B) >>"}),
     "PDFA1B-TYPE1-SUBSET-CHARSET-001",
     "font object 30 0 has a rendered Type1 glyph absent from its descriptor /CharSet", 30, set(PREFIX)),
]


@pytest.mark.parametrize("profile", list(PREFIX), ids=lambda p: PREFIX[p])
@pytest.mark.parametrize("case, data, rule_id, message, number, failing", CASES,
                         ids=[c[0] for c in CASES])
def test_font_rule_per_profile(case, data, rule_id, message, number, failing, profile):
    if isinstance(message, tuple):
        message = message[0] if profile in PDFA1 else message[1]
    expected = [(reported_id(rule_id, profile), message, number)] if profile in failing else []
    assert rule_failures(data, profile, rule_id) == expected


# Type 1 glyph names of known meaning need no ToUnicode CMap under every
# profile that asks for Unicode: names of any Latin encoding (eacute, minus)
# or of the Symbol font (integral); a name of neither set needs the CMap, and
# so does a mix of the two sets. The names of the glyphs shown decide, or the
# font descriptor's /CharSet when it lists names of one set only: either
# suffices, so a /CharSet that also lists other names (a subset's ligature
# it never shows) takes nothing from shown names of one set.
@pytest.mark.parametrize("names, charset, needs_cmap", [
    ("/eacute /minus", None, False),
    ("/registered /trademark", None, False),
    ("/integral /therefore", None, False),
    ("/eacute /uni2200", None, True),
    ("/eacute /minus", "/eacute/minus/ffi", False),
    ("/integral /therefore", "/integral/therefore/ffi", False),
    ("/bullet /bullet", "/bullet/ffi", False),
    ("/eacute /integral", "/eacute/integral/ffi", True),
    ("/eacute /integral", None, True),
    ("/eacute /uni2200", "/eacute/minus", False),
    ("/eacute /uni2200", "/eacute/uni2200", True),
], ids=["Latin", "Latin of WinAnsi only", "Symbol", "Latin and other", "Latin with other CharSet",
        "Symbol with other CharSet", "bullet with ligature in CharSet", "both sets with other CharSet",
        "both sets", "other shown, CharSet of Latin", "other shown and in CharSet"])
def test_type1_names_of_known_meaning_per_profile(names, charset, needs_cmap):
    descriptor = "" if charset is None else f"/FontDescriptor << /Type /FontDescriptor /CharSet ({charset}) >>"
    data = showing(f"<< /Type /Font /Subtype /Type1 /BaseFont /F /Encoding << /Differences [65 {names}] >> "
                   f"{descriptor} >>", "(AB) Tj")
    message = "font object 30 0 does not define a ToUnicode CMap for rendered text"
    for profile in sorted(LEVELS_AU, key=lambda p: PREFIX[p]):
        expected = [(reported_id("PDFA1A-UNICODE-MAPPING-001", profile), message, 30)] if needs_cmap else []
        assert rule_failures(data, profile, "PDFA1A-UNICODE-MAPPING-001") == expected, PREFIX[profile]
    report = _lumret.validate_pdf_bytes(data, P.PDF_UA_1)
    got = [(f.rule_id, f.message) for f in report.failures if f.rule_id == "PDFUA1-FONT-UNICODE-MAPPING-001"]
    assert got == ([("PDFUA1-FONT-UNICODE-MAPPING-001", message)] if needs_cmap else [])


def test_private_use_inside_actual_text_passes():
    data = showing(MAPPED,
                   "/Span << /ActualText (x) >> BDC (B) Tj EMC", {35: pdfbuild.stream("", TO_UNICODE)})
    assert rule_failures(data, P.PDF_A_2A, "PDFA1A-UNICODE-PUA-ACTUALTEXT-001") == []


# Byte B maps to U+E000 and A to U+0041: each text-showing place (inside or
# outside /ActualText) is judged on the bytes it showed itself.
ACTUAL_TEXT = "/Span << /ActualText (x) >> BDC {} EMC"


@pytest.mark.parametrize("text, fails", [
    (ACTUAL_TEXT.format("(B) Tj") + " (B) Tj", True),
    ("(B) Tj " + ACTUAL_TEXT.format("(B) Tj"), True),
    (ACTUAL_TEXT.format("(B) Tj") + " (A) Tj", False),
    (ACTUAL_TEXT.format("(AB) Tj") + " (AAA) Tj", False),
    ("3 Tr (AB) Tj", True),
    (ACTUAL_TEXT.format("(A) Tj [(B)] TJ"), False),
])
def test_private_use_by_place(text, fails):
    data = showing(MAPPED, text, {35: pdfbuild.stream("", TO_UNICODE)})
    expected = [("PDFA2A-UNICODE-PUA-ACTUALTEXT-001",
                 "font object 30 0 maps rendered text to the Unicode Private Use Area without enclosing /ActualText",
                 30)] if fails else []
    assert rule_failures(data, P.PDF_A_2A, "PDFA1A-UNICODE-PUA-ACTUALTEXT-001") == expected


# Places are kept per page and MCID, the page changing along a font's
# places: each must read back its own page and MCID, whichever integer the
# MCID is (past 32 bits, negative, at either end of 64), with the places
# outside marked content and inside /ActualText kept between them.
MCIDS = [0, -1, 2**31 - 1, 2**31, -2**31 - 1, 2**40, -2**63, 2**63 - 1]
PAGES = (10, 11, 12)


def marked_pages(font: str, texts: dict[int, str], mcid: int, covered=(), shared: bool = False,
                 objects=None) -> bytes:
    """Pages 10, 11 and 12 each showing `texts[page]` with font /F1 (30) in
    marked content with `mcid`, after (A) outside marked content and before
    (B) in a Span with /ActualText and MCID 7. A structure element with
    /ActualText claims `mcid` on each page of `covered`. Shared: the pages
    run one content stream (the first page's text), so that the later ones
    replay the first."""
    objects = dict(objects or {})
    objects |= {1: "<< /Type /Catalog /Pages 2 0 R >>",
                2: f"<< /Type /Pages /Kids [{' '.join(f'{p} 0 R' for p in PAGES)}] /Count 3 >>", 30: font}
    for i, page in enumerate(PAGES):
        contents = 4 if shared else 4 + i
        objects[contents] = pdfbuild.stream("", f"BT /F1 12 Tf 10 10 Td (A) Tj /P << /MCID {mcid} >> BDC "
                                                f"{texts[page]} EMC /Span << /ActualText (x) /MCID 7 >> BDC (B) Tj "
                                                "EMC ET")
        objects[page] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents {contents} 0 R "
                         "/Resources << /Font << /F1 30 0 R >> >> >>")
    for i, page in enumerate(covered):
        objects[40 + i] = f"<< /Type /StructElem /S /Span /ActualText (x) /Pg {page} 0 R /K {mcid} >>"
    return pdfbuild.pdf(objects)


@pytest.mark.parametrize("shared", [False, True], ids=["own content", "replayed"])
@pytest.mark.parametrize("mcid", MCIDS)
@pytest.mark.parametrize("covered, fails", [(PAGES, False), ((10, 12), True), ((10, 11), True), ((), True)],
                         ids=["all", "not the 2nd", "not the 3rd", "none"])
def test_private_use_by_page_and_mcid(covered, fails, mcid, shared):
    data = marked_pages(MAPPED, {page: "(B) Tj" for page in PAGES}, mcid, covered, shared,
                        {35: pdfbuild.stream("", TO_UNICODE)})
    expected = [("PDFA2A-UNICODE-PUA-ACTUALTEXT-001",
                 "font object 30 0 maps rendered text to the Unicode Private Use Area without enclosing /ActualText",
                 30)] if fails else []
    assert rule_failures(data, P.PDF_A_2A, "PDFA1A-UNICODE-PUA-ACTUALTEXT-001") == expected


# Byte C is .notdef: shown on the 2nd page only, in marked content.
@pytest.mark.parametrize("mcid", MCIDS)
@pytest.mark.parametrize("second, fails", [("(C) Tj", True), ("(A) Tj", False)])
def test_notdef_by_page_and_mcid(second, fails, mcid):
    font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [67 /.notdef] >> >>"
    data = marked_pages(font, {10: "(A) Tj", 11: second, 12: "(A) Tj"}, mcid)
    report = _lumret.validate_pdf_bytes(data, P.PDF_UA_1)
    got = [(f.rule_id, f.message) for f in report.failures if f.rule_id == "PDFUA1-NOTDEF-GLYPH-001"]
    assert got == ([("PDFUA1-NOTDEF-GLYPH-001",
                     "font object 30 0 references the .notdef glyph from a PDF/UA-1 text showing operator")]
                   if fails else [])


@pytest.mark.skipif(not TRUETYPE.exists(), reason="no installed TrueType font")
@pytest.mark.parametrize("mode, profiles", [(0, set(PREFIX)), (3, PDFA23)])
def test_cid_to_gid_map_missing(mode, profiles):
    descendant = (f"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /F {JAPAN1} "
                  "/FontDescriptor << /Type /FontDescriptor /FontFile2 36 0 R >> >>")
    data = showing(type0("/Identity-H", "31 0 R"), f"{mode} Tr <0024> Tj",
                   {31: descendant, 36: pdfbuild.stream("", TRUETYPE.read_bytes(), compress=True)})
    for profile in PREFIX:
        expected = [(reported_id("PDFA1B-CIDTOGIDMAP-001", profile),
                     "font object 30 0 has a used Type 2 CIDFont descendant without a valid /CIDToGIDMap", 30)]
        assert rule_failures(data, profile, "PDFA1B-CIDTOGIDMAP-001") == (expected if profile in profiles else []), profile


@pytest.mark.parametrize("objects, limits, message", [
    ({35: pdfbuild.stream("", TO_UNICODE + " " * 200)}, {"max_decoded_stream_size": 200},
     "embedded font program exceeds the decoded-size limit of 200 bytes"),
    ({35: "36 0 R", 36: "35 0 R"}, {}, "reference chain exceeds the configured depth of 256"),
])
def test_errors_end_the_validation(objects, limits, message):
    data = showing(MAPPED, "(A) Tj", objects)
    with pytest.raises(_lumret.ValidationError) as info:
        _lumret.validate_pdf_bytes(data, P.PDF_A_2U, _lumret.SafetyLimits(**limits))
    assert str(info.value) == message


# Strings written against each other and bfrange destinations given as arrays
# (one string per code) are ordinary ToUnicode CMaps, and so are hexadecimal
# strings with white space between their digits; the array's strings are
# each held to the same rules as any destination. A destination that is not
# UTF-16BE leaves its own codes unmapped: a finding only when one is shown.
MALFORMED = "font object 30 0 has a malformed ToUnicode CMap"
UNMAPPED = "font object 30 0 has rendered character codes missing from or invalid in its ToUnicode CMap"


@pytest.mark.parametrize("sections, expected", [
    ("2 beginbfchar<41><0041><42><0042>endbfchar", None),
    ("1 beginbfrange <41><42><0041> endbfrange", None),
    ("1 beginbfrange <41> <42> [<0041> <00660069>] endbfrange", None),
    ("1 beginbfrange <41> <43> [<0041> <0042>] endbfrange", MALFORMED),
    ("1 beginbfrange <41> <42> [<0041> /B] endbfrange", MALFORMED),
    ("1 beginbfrange <41> <42> [<0041> <DC00>] endbfrange", UNMAPPED),
    ("2 beginbfchar <4 1> <0066 0069> <42> <D83D\r\nDE00> endbfchar", None),
    ("1 beginbfrange <41> <42> [<0066\t0069> <D83D DE00>] endbfrange", None),
    ("2 beginbfchar <41> <0066 069> <42> <0042> endbfchar", UNMAPPED),
    ("1 beginbfrange <41> <42> <0041> endbfrange 1 beginbfrange <C5> <D6> <C5> endbfrange", None),
    ("1 beginbfrange <41> <42> <0041> endbfrange 1 beginbfrange <42> <D6> <C5> endbfrange", UNMAPPED),
    ("3 beginbfchar <41> <0041> <42> <0042> <43> <> endbfchar", None),
], ids=["back-to-back bfchar", "back-to-back bfrange", "array", "array too short", "array with a name",
        "array with a lone surrogate", "white space in strings", "white space in array strings",
        "odd digits around white space", "one-byte destination not shown", "one-byte destination shown",
        "empty destination not shown"])
@pytest.mark.parametrize("profile, rule_id", [(P.PDF_A_2U, "PDFA2U-UNICODE-MAPPING-001"),
                                              (P.PDF_UA_1, "PDFUA1-FONT-UNICODE-MAPPING-001")],
                         ids=["2u", "ua1"])
def test_tounicode_forms(sections, expected, profile, rule_id):
    cmap = "1 begincodespacerange<00><FF>endcodespacerange\n" + sections + "\n"
    data = showing(MAPPED, "(AB) Tj", {35: pdfbuild.stream("", cmap)})
    report = _lumret.validate_pdf_bytes(data, profile)
    failures = [(f.rule_id, f.message) for f in report.failures if "UNICODE" in f.rule_id]
    assert failures == ([(rule_id, expected)] if expected else [])


# A name-keyed CFF program of 16 glyphs, bare and in its OpenType file; the
# checks read both alike.
MOVETO_FIRST = pathlib.Path(__file__).parents[1] / "data" / "cff" / "moveto_first.otf"


def sfnt_table(font: bytes, tag: bytes) -> bytes:
    """One table of an sfnt file, found through its table directory."""
    count = int.from_bytes(font[4:6], "big")
    for record in range(12, 12 + 16 * count, 16):
        if font[record:record + 4] == tag:
            offset, length = (int.from_bytes(font[record + i:record + i + 4], "big") for i in (8, 12))
            return font[offset:offset + length]
    raise KeyError(tag)


def cff_embeddings(bare_subtype: str):
    otf = MOVETO_FIRST.read_bytes()
    return {"bare": (f"/Subtype /{bare_subtype}", sfnt_table(otf, b"CFF ")), "OpenType": ("/Subtype /OpenType", otf)}


def failures_of(data: bytes, profile, rule_id: str):
    report = _lumret.validate_pdf_bytes(data, profile)
    return [(f.message, f.object_id.object_number) for f in report.failures if f.rule_id == rule_id]


# Glyphs 1 and 2 of the program, advances 250 and 600.
MOVETO_TYPE1 = ("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+MovetoFirst "
                "/Encoding << /Differences [65 /hmoveto_width /hmoveto_default] >> /FirstChar 65 /LastChar 66 "
                "/Widths [{widths}] /FontDescriptor 32 0 R >>")


@pytest.mark.parametrize("embedding", ["bare", "OpenType"])
@pytest.mark.parametrize("widths, width_failures", [
    ("250 600", []),
    ("550 600", [("font object 30 0 has rendered byte 65 width 250.000 in its embedded Type1C program but 550.000 "
                  "in /Widths", 30)]),
])
def test_type1_subset_of_cff_program(embedding, widths, width_failures):
    dictionary, program = cff_embeddings("Type1C")[embedding]
    data = showing(MOVETO_TYPE1.format(widths=widths), "(AB) Tj",
                   {32: "<< /Type /FontDescriptor /FontName /ABCDEF+MovetoFirst /Flags 4 "
                        "/CharSet (/hmoveto_width/hmoveto_default) /FontFile3 36 0 R >>",
                    36: pdfbuild.stream(dictionary, program)})
    for profile in (P.PDF_A_1B, P.PDF_A_2B):
        assert rule_failures(data, profile, "PDFA1B-TYPE1-SUBSET-CHARSET-001") == [], profile
        expected = [(reported_id("PDFA1B-TRUETYPE-GLYPH-WIDTH-001", profile), message, number)
                    for message, number in width_failures]
        assert rule_failures(data, profile, "PDFA1B-TRUETYPE-GLYPH-WIDTH-001") == expected, profile


# A name-keyed program's glyph indexes are its CIDs: PDF/UA-1 wants every one
# of them in the CIDSet, PDF/A every shown one (CIDs 1 and 2 here).
@pytest.mark.parametrize("embedding", ["bare", "OpenType"])
@pytest.mark.parametrize("cid_set, program_cid_absent, shown_cid_absent", [
    (b"\xFF\xFF", False, False),  # CIDs 0 to 15
    (b"\xFF\xFE", True, False),   # CID 15 absent, not shown
    (b"\xDF\xFF", True, True),    # CID 2 absent and shown
])
def test_name_keyed_cff_cid_set(embedding, cid_set, program_cid_absent, shown_cid_absent):
    dictionary, program = cff_embeddings("CIDFontType0C")[embedding]
    descendant = ("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+MovetoFirst "
                  "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                  "/W [1 [250 600]] /FontDescriptor 32 0 R >>")
    data = showing(type0("/Identity-H", "31 0 R"), "<00010002> Tj",
                   {31: descendant,
                    32: "<< /Type /FontDescriptor /FontName /ABCDEF+MovetoFirst /Flags 4 /FontFile3 36 0 R "
                        "/CIDSet 34 0 R >>",
                    34: pdfbuild.stream("", cid_set), 36: pdfbuild.stream(dictionary, program)})
    ua1 = [("font object 30 0 does not identify every CID present in its embedded font program", 30)]
    assert failures_of(data, P.PDF_UA_1, "PDFUA1-CID-SUBSET-CIDSET-001") == (ua1 if program_cid_absent else [])
    pdfa1 = [("font object 30 0 has a rendered CID absent from its descriptor /CIDSet", 30)]
    assert failures_of(data, P.PDF_A_1B, "PDFA1B-CID-SUBSET-CIDSET-001") == (pdfa1 if shown_cid_absent else [])


def cmap_format0(glyphs: dict[int, int]) -> bytes:
    """A byte encoding table (format 0): code -> glyph, the rest glyph 0."""
    return (0).to_bytes(2, "big") + (262).to_bytes(2, "big") + bytes(2) + bytes(glyphs.get(c, 0) for c in range(256))


def cmap_format4(glyphs: dict[int, int]) -> bytes:
    """A segment mapping (format 4): one segment per code, and the last."""
    segments = [(c, c, (g - c) % 0x10000) for c, g in sorted(glyphs.items())] + [(0xFFFF, 0xFFFF, 1)]
    n = len(segments)
    u16 = lambda v: v.to_bytes(2, "big")  # noqa: E731
    search = 2 ** (n.bit_length() - 1)
    body = (u16(2 * n) + u16(2 * search) + u16(search.bit_length() - 1) + u16(2 * n - 2 * search)
            + b"".join(u16(end) for _, end, _ in segments) + u16(0)
            + b"".join(u16(start) for start, _, _ in segments)
            + b"".join(u16(delta) for _, _, delta in segments) + u16(0) * n)
    return u16(4) + u16(6 + len(body)) + u16(0) + body


def cmap_table(subtables: list[tuple[int, int, bytes]]) -> bytes:
    out, at = b"", 4 + 8 * len(subtables)
    records = b"\x00\x00" + len(subtables).to_bytes(2, "big")
    for platform, encoding, data in subtables:
        records += platform.to_bytes(2, "big") + encoding.to_bytes(2, "big") + (at + len(out)).to_bytes(4, "big")
        out += data
    return records + out


# Glyphs 1 and 2 are eacute and bullet; every glyph advances 500 of 1000.
MAC = cmap_format0({142: 1, 165: 2})               # (1,0): Mac OS Roman codes
WINDOWS = cmap_format4({0xE9: 1, 0x2022: 2})       # (3,1): Unicode values
PRESENCE = "font object 30 0 has no embedded TrueType glyph for rendered byte {}"


def truetype_showing(subtables, encoding: str, text: str) -> bytes:
    program = hostile_fixtures.sfnt_program(3, extra_tables={b"cmap": cmap_table(subtables)})
    font = ("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Mac /FirstChar 32 /LastChar 255 "
            f"/Widths [{' 500' * 224}] /Encoding {encoding} /FontDescriptor 31 0 R >>")
    descriptor = hostile_fixtures.font_descriptor("ABCDEF+Mac", 32, "/FontFile2 32 0 R")
    return showing(font, text, {31: descriptor, 32: pdfbuild.stream("", program)})


# A non-symbolic TrueType font's byte names a glyph through its encoding,
# /Differences included; a (3,1) subtable is asked for the name's Unicode
# value and a (1,0) subtable for its Mac OS Roman code. Byte 143 (egrave)
# has no glyph in either.
@pytest.mark.parametrize("subtables, encoding, text, missing", [
    ([(1, 0, MAC)], "/MacRomanEncoding", "<8EA58F> Tj", [143]),
    ([(1, 0, MAC)], "/WinAnsiEncoding", "<E995> Tj", []),
    ([(3, 1, WINDOWS)], "/MacRomanEncoding", "<8EA58F> Tj", [143]),
    ([(1, 0, MAC), (3, 1, cmap_format4({0x41: 1}))],
     "<< /BaseEncoding /MacRomanEncoding /Differences [200 /eacute /bullet] >>", "<C8C9> Tj", []),
    ([(3, 1, WINDOWS)], "<< /BaseEncoding /MacRomanEncoding /Differences [200 /eacute /bullet] >>",
     "<C8C9> Tj", []),
], ids=["Mac subtable", "Mac subtable under WinAnsi", "Windows subtable", "Mac subtable through Differences",
        "Windows subtable through Differences"])
@pytest.mark.parametrize("profile", [P.PDF_A_1B, P.PDF_A_2B, P.PDF_UA_1], ids=["1b", "2b", "ua1"])
def test_truetype_glyph_of_a_byte(subtables, encoding, text, missing, profile):
    report = _lumret.validate_pdf_bytes(truetype_showing(subtables, encoding, text), profile)
    presence = ("PDFUA1-FONT-GLYPH-PRESENCE-001" if profile == P.PDF_UA_1
                else reported_id("PDFA1B-TRUETYPE-GLYPH-PRESENCE-001", profile))
    got = [(f.rule_id, f.message) for f in report.failures if "GLYPH" in f.rule_id]
    assert got == ([(presence, "; ".join(PRESENCE.format(b) for b in missing))] if missing else [])
