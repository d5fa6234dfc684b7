"""Embedded Type 1 programs end to end: a page shows "Md" with a subset
font whose /FontFile is built here, in the shapes real producers write
(pdfTeX with TeX Gyre and CM-Super, font editors), and whose /Widths and
/CharSet are right. The validator must read the program as a PostScript
interpreter would: no width, CharSet, presence or embedding failure."""
import pytest

import _lumret
import pdfbuild

P = _lumret.ValidationProfile
EEXEC_KEY, CHARSTRING_KEY = 55665, 4330


def number(v: int) -> bytes:
    if -107 <= v <= 107:
        return bytes([v + 139])
    assert 108 <= v <= 1131
    return bytes([247 + (v - 108) // 256, (v - 108) % 256])


def glyph(width: int, first: int | None = None) -> bytes:
    """`0 width hsbw endchar`, encrypted; `first` fixes the first cipher byte."""
    lead = b"abcd" if first is None else bytes([first ^ (CHARSTRING_KEY >> 8)]) + b"bcd"
    cipher = pdfbuild.type1_encrypt(number(0) + number(width) + b"\x0d\x0e", CHARSTRING_KEY, lead)
    assert first is None or cipher[0] == first
    return cipher


def program(glyphs: dict[str, bytes], *, header=b"%!PS-AdobeFont-1.0: Fixture 001.000",
            rd=b"RD", nd=b"ND", encoding=b"/Encoding StandardEncoding def") -> bytes:
    private = b"dup /Private 8 dict dup begin\n/lenIV 4 def\nend\ndup /CharStrings %d dict dup begin\n" % len(glyphs)
    for name, cipher in glyphs.items():
        private += b"/%s %d %s %s %s\n" % (name.encode(), len(cipher), rd, cipher, nd)
    private += b"end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n"
    return (header + b"\n/FontName /Fixture def\n" + encoding + b"\ncurrentdict end\ncurrentfile eexec\n"
            + pdfbuild.type1_encrypt(private, EEXEC_KEY) + b"\n" + b"0" * 512 + b"\ncleartomark\n")


def document(font_file: bytes, *, encoding: str = "", widths: str = "833" + " 0" * 22 + " 556",
             text: str = "Md", charset: str = "/CharSet (/M/d) ") -> bytes:
    font = ("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Fixture " + encoding + "/FirstChar 77 /LastChar 100 "
            "/Widths [" + widths + "] /FontDescriptor 31 0 R >>")
    descriptor = ("<< /Type /FontDescriptor /FontName /ABCDEF+Fixture /Flags 32 /FontBBox [0 0 1000 1000] "
                  "/ItalicAngle 0 /Ascent 700 /Descent -200 /CapHeight 700 /StemV 80 "
                  + charset + "/FontFile 32 0 R >>")
    return pdfbuild.document(content=f"BT /F1 12 Tf 10 10 Td ({text}) Tj ET",
                             page_extra="/Resources << /Font << /F1 30 0 R >> >>",
                             extra_objects={30: font, 31: descriptor, 32: pdfbuild.stream("", font_file)})


NOTDEF = glyph(500)


def builtin_encoding(entries: bytes) -> bytes:
    """A program's own encoding: every code .notdef, then `entries`."""
    return (b"/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n" + entries + b"\nreadonly def")


# The font dictionary names no encoding, so M and d are named by the
# program's own; PostScript ends a number at the "/" of the name after it.
UNSPACED = builtin_encoding(b"dup 77/M put\ndup 100/d put")
SPACED = builtin_encoding(b"dup 77 /M put\ndup 100 /d put")
# The same encoding written as a literal array (code n is the array's n-th
# name), and with its codes in radix notation (77 is 8#115, 2#1001101 and
# 16#4d; 100 is 16#64 and 2#1100100): read wrongly, M and d were .notdef.
ARRAY = b"/Encoding [" + b" /.notdef" * 77 + b" /M" + b" /.notdef" * 22 + b" /d" + b" /.notdef" * 155 + b"] readonly def"
# A literal array that the program then changes with put before defining
# it, as PostScript runs it: read wrongly, d kept the array's .notdef.
ARRAY_CHANGED = (b"/Encoding [" + b" /.notdef" * 77 + b" /M" + b" /.notdef" * 178 + b"]\ndup 100 /d put\n"
                 b"readonly def")
RADIX = builtin_encoding(b"dup 8#115 /M put\ndup 2#1100100/d put")
RADIX_HEX = builtin_encoding(b"dup 16#4d /M put\ndup 16#64 /d put")
BUILTIN = {"unspaced": UNSPACED, "spaced": SPACED, "array": ARRAY, "array changed by put": ARRAY_CHANGED,
           "radix": RADIX, "radix hex": RADIX_HEX}
CASES = {
    # pdfTeX's TeX Gyre subsets: charstrings whose first encrypted byte is
    # white space, which belongs to the charstring, not to the separator
    # (read wrongly, M's width was 0: a glyph-width failure).
    "first encrypted byte is white space": program({".notdef": NOTDEF, "M": glyph(833, 0x20), "d": glyph(556, 0x0D)}),
    # CM-Super and t1asm: -| and |- in place of RD and ND (read wrongly, the
    # program defined no glyph: a subset CharSet failure).
    "charstrings written with -|": program({".notdef": NOTDEF, "M": glyph(833), "d": glyph(556)},
                                           rd=b"-|", nd=b"|-"),
    # Encrypted bytes that read as "/k8o{" name no glyph (read wrongly, the
    # CharSet missed k8o: a PDF/UA-1 CharSet failure).
    "a name inside charstring bytes": program({".notdef": NOTDEF, "M": glyph(833) + b"/k8o{", "d": glyph(556)}),
    # Read wrongly, the font counted as not embedded.
    "a PostScript font resource": program({".notdef": NOTDEF, "M": glyph(833), "d": glyph(556)},
                                          header=b"%!PS-Adobe-3.0 Resource-Font\n%%Title: Fixture"),
    # TCPDF's ZapfDingbats and half of Debian's Type 1 programs (read wrongly,
    # M and d were .notdef: a width and a .notdef failure).
    "built-in encoding without a space before each name": program(
        {".notdef": NOTDEF, "M": glyph(833), "d": glyph(556)}, encoding=UNSPACED),
    "built-in encoding with a space before each name": program(
        {".notdef": NOTDEF, "M": glyph(833), "d": glyph(556)}, encoding=SPACED),
    "built-in encoding written as a literal array": program(
        {".notdef": NOTDEF, "M": glyph(833), "d": glyph(556)}, encoding=ARRAY),
    "built-in encoding written as a literal array, then changed by put": program(
        {".notdef": NOTDEF, "M": glyph(833), "d": glyph(556)}, encoding=ARRAY_CHANGED),
    "built-in encoding with radix codes": program(
        {".notdef": NOTDEF, "M": glyph(833), "d": glyph(556)}, encoding=RADIX),
    "built-in encoding with hexadecimal radix codes": program(
        {".notdef": NOTDEF, "M": glyph(833), "d": glyph(556)}, encoding=RADIX_HEX),
}
FONT_RULES = ("FONT-EMBEDDING", "GLYPH", "CHARSET")


@pytest.mark.parametrize("profile", [P.PDF_A_1B, P.PDF_UA_1], ids=["1b", "ua1"])
@pytest.mark.parametrize("case", list(CASES))
def test_real_program_shapes_pass_the_font_rules(case, profile):
    report = _lumret.validate_pdf_bytes(document(CASES[case]), profile)
    assert [(f.rule_id, f.message) for f in report.failures if any(r in f.rule_id for r in FONT_RULES)] == []


def test_a_wrong_width_still_fails():
    """The same fixture with /Widths off by two units for M: the width rule sees it."""
    data = document(CASES["first encrypted byte is white space"]).replace(b"/Widths [833", b"/Widths [835")
    report = _lumret.validate_pdf_bytes(data, P.PDF_A_1B)
    assert [(f.rule_id, f.message) for f in report.failures if "GLYPH" in f.rule_id] == [
        ("PDFA1B-TRUETYPE-GLYPH-WIDTH-001",
         "font object 30 0 has rendered byte 77 width 833.000 in its embedded Type1 program but 835.000 in /Widths")]


@pytest.mark.parametrize("profile", [P.PDF_A_1B, P.PDF_A_2B], ids=["1b", "2b"])
def test_a_byte_shown_as_notdef_asks_nothing_of_the_charset(profile):
    """/Differences names .notdef for N: producers never list .notdef in a
    /CharSet, and the rendered-glyph check does not ask them to."""
    data = document(CASES["first encrypted byte is white space"], encoding="/Encoding << /Differences [78 /.notdef] >> ",
                    widths="833 500" + " 0" * 21 + " 556", text="MNd")
    report = _lumret.validate_pdf_bytes(data, profile)
    assert [(f.rule_id, f.message) for f in report.failures if "CHARSET" in f.rule_id] == []


UNICODE_RULES = ("PDFA2U-UNICODE-MAPPING-001", "PDFUA1-FONT-UNICODE-MAPPING-001")


@pytest.mark.parametrize("encoding", list(BUILTIN.values()), ids=list(BUILTIN))
@pytest.mark.parametrize("profile", [P.PDF_A_2U, P.PDF_UA_1], ids=["2u", "ua1"])
def test_builtin_names_of_known_meaning_need_no_tounicode(encoding, profile):
    """Without /CharSet and ToUnicode, the names the program's own encoding
    gives M and d (Latin letters) are what makes the text's meaning known."""
    font_file = program({".notdef": NOTDEF, "M": glyph(833), "d": glyph(556)}, encoding=encoding)
    report = _lumret.validate_pdf_bytes(document(font_file, charset=""), profile)
    assert [(f.rule_id, f.message) for f in report.failures if f.rule_id in UNICODE_RULES] == []


@pytest.mark.parametrize("encoding", list(BUILTIN.values()), ids=list(BUILTIN))
@pytest.mark.parametrize("profile, expected", [
    (P.PDF_A_2U, ("PDFA2U-NOTDEF-GLYPH-001", "font object 30 0 references the .notdef glyph for a rendered byte")),
    (P.PDF_UA_1, ("PDFUA1-NOTDEF-GLYPH-001",
                  "font object 30 0 references the .notdef glyph from a PDF/UA-1 text showing operator")),
], ids=["2u", "ua1"])
def test_byte_the_builtin_encoding_leaves_undefined_is_notdef(encoding, profile, expected):
    """N (78) is .notdef in the program's own encoding: every profile that
    forbids .notdef reads the byte through it, as the glyph checks do."""
    font_file = program({".notdef": NOTDEF, "M": glyph(833), "d": glyph(556)}, encoding=encoding)
    report = _lumret.validate_pdf_bytes(document(font_file, text="MNd"), profile)
    assert [(f.rule_id, f.message) for f in report.failures if "NOTDEF" in f.rule_id] == [expected]
