#!/usr/bin/env python3
"""Writes the saved inputs of the content fuzz target to tests/fuzz/content/.

An input's first byte is even for a page content stream (the target wraps it
in a page offering fonts, a self-painting form, a Type 3 font, a pattern and
an image) and odd for a whole file. The seeds cover each operator family,
inline images with and without EI in their data, marked content, unbalanced
and hostile nesting, content cut into the streams of a /Contents array (a
byte 0x1E cuts it), and a few small whole documents (one with image masks
that loop). Deterministic: run it
again after changing a seed.
"""
import os
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))
import pdfbuild  # noqa: E402

OUT = os.path.join(HERE, "content")

CONTENT = {
    "text": b"BT /F1 12 Tf 10 10 Td (Hello) Tj [(a) -20 (b)] TJ (c) ' 1 2 (d) \" T* ET",
    "graphics": b"q 1 0 0 1 5 5 cm 0.5 w 1 J 0 j [1 2] 0 d 0 0 m 10 10 l 5 5 10 10 re S Q",
    "colour": b"/DeviceRGB cs 1 0 0 sc 0 g 0 0 0 1 k /Pattern cs /P1 scn 0 0 5 5 re f /G gs /Perceptual ri",
    "form_self": b"/Fm Do",
    "type3_self": b"BT /T3 1 Tf (aaaa) Tj ET",
    "pattern": b"/Pattern cs /P1 scn 0 0 1 1 re f",
    "image_smask": b"/Im Do",
    "inline_image": b"BI /W 2 /H 1 /CS /G /BPC 8 /F /AHx ID 00ff> EI Q",
    "inline_image_ei_in_data": b"BI /W 4 /H 1 /BPC 8 /CS /G ID \x00EI\x01\x02 EI 0 0 m",
    "inline_image_unterminated": b"BI /W 4 /H 1 /BPC 8 /IM true ID abc",
    "inline_lzw": b"BI /W 1 /H 1 /BPC 8 /CS /RGB /F /LZW /Intent /Bogus /I true ID xxx EI",
    "inline_images_in_graphics": b"q 4 0 0 -4 7 8 cm\nBI\n/IM true\n/W 1\n/H 1\n/BPC 1\nID \x00\nEI Q\n"
                                 b"[ BI /W 1 /Intent /X ID x EI ] d0 ] BI /W 1 ID y EI 0 0 m (BI) Tj % BI\n",
    "marked": b"/Artifact BMC 0 0 1 1 re f EMC /P << /MCID 0 >> BDC BT /F1 1 Tf (x) Tj ET EMC",
    "span_lang": b"/Span << /Lang (en-US) /ActualText (x) /Alt (y) /E (z) >> BDC BT /F1 1 Tf (t) Tj ET EMC",
    "properties": b"/Span /Pr BDC /OC /Pr BDC EMC EMC EMC",
    "artifact_in_tagged": b"/P << /MCID 3 >> BDC /Artifact BMC 0 0 1 1 re f EMC EMC",
    "unbalanced": b"q q ( unclosed [ << /A 1 >> ] ) ) Q Q Q EMC ] >> <4142 <zz>",
    "deep_q": b"q " * 40 + b"Q " * 40,
    "open_bmc": b"/X BMC " * 300,
    "numbers": b"99999999999999999999 1e40 -.5 +3 .0 1.2.3 -- 0.00000000001 2147483648 -2147483649 m",
    "strings": b"(" + b"x" * 70000 + b") (\\053\\n\\\r\n\\q) <41 4> <4G> Tj",
    "names": b"/" + b"a" * 200 + b" /#41#4 /#zz /" + b" gs",
    "unknown_ops": b"BX foo bar EX sh_ d0 d1 BDC BMC EMC MP DP baz",
    "compat": b"BX /Unknown1 zork EX zork2",
    "comments": b"% a comment\r0 0 m % another\n10 10 l S",
    "empty": b"",
    "extra_operands": b"1 /Fm Do (x) /Im Do 1 /DeviceRGB cs 2 /G gs 3 /Sh sh 4 /Perceptual ri BT 5 /F1 12 Tf "
                      b"/F1 12 6 Tf 7 3 Tr (a) Tj ET 8 /Artifact BMC 9 /P << /MCID 0 >> BDC 1 /P /Pr DP EMC EMC",
    # Cut by 0x1E into the streams of the page's /Contents array: a comment,
    # strings, an image's dictionary and data, and an operation going on
    # into the next stream, and stray tokens at a stream's head.
    "split": b"/Fm %c\x1eDo\n(ab\x1ec) Tj <41\x1e42> BT /F1 1 Tf (H\x1e\x1ei) Tj ET q BI /W 2 /H 1 /CS /G\x1e/BPC 8 "
             b"ID \x01\x1e\x02 EI Q /P <</MCID\x1e0 >>BDC EMC\x1e>> [ Do ] << /A Do >> /Fm Do (open",
    "split_strays": b">>\x1e[ Do ]\x1e<< /A Do >> /Fm Do\x1e) } { ] << 1 2 >> /G gs\x1eBI /W 1 %x\x1ey\n/H 1 ID a",
    # Operands of more elements than the lexer keeps: the rest are handed on
    # as they are read, and a property list keeps the entries read of it.
    "long_operands": b"BT /F1 1 Tf [" + b"1 " * 5000 + b"(a) 99999999999] TJ ET /Span << " + b"/A 1 " * 3000 +
                     b"/Lang (1-x) /MCID 0 >> BDC EMC BI /W 1 /D [" + b"0 " * 5000 + b"1e40] ID x EI [" +
                     b".5 " * 5000 + b"[[(b)]] << /K [1] >>] 0 d",
}


def document(content: bytes, *, filter_bomb: bool = False, inherited: bool = False) -> bytes:
    objects = {5: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
    if filter_bomb:
        data = zlib.compress(b" " * (8 << 20), 9)
        objects[4] = pdfbuild.stream("/Filter /FlateDecode", data)
        return pdfbuild.document(content=b"", page_extra="/Resources << /Font << /F1 5 0 R >> >>",
                                 extra_objects=objects)
    if inherited:
        return pdfbuild.pdf({
            1: "<< /Type /Catalog /Pages 2 0 R >>",
            2: "<< /Type /Pages /Kids [10 0 R] /Count 1 /Resources << /Font << /F1 5 0 R >> >> >>",
            4: pdfbuild.stream("", content),
            5: objects[5],
            10: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents 4 0 R >>",
        })
    return pdfbuild.document(content=content, page_extra="/Resources << /Font << /F1 5 0 R >> >>",
                             extra_objects=objects)


def mask_loops() -> bytes:
    """Images whose /SMask, /Mask and /Alternates lead back to each other."""
    image = "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
    return pdfbuild.document(content=b"/Im Do /Im2 Do",
                             page_extra="/Resources << /XObject << /Im 20 0 R /Im2 21 0 R >> >>",
                             extra_objects={
                                 20: pdfbuild.stream(image + "/SMask 21 0 R /Alternates [<< /Image 21 0 R >> 7]",
                                                     b"x"),
                                 21: pdfbuild.stream(image + "/SMask 20 0 R /Mask 21 0 R", b"y"),
                             })


FILES = {
    "doc_text": document(CONTENT["text"]),
    "doc_marked": document(CONTENT["marked"]),
    "doc_inherited": document(b"BT /F1 9 Tf (i) Tj ET", inherited=True),
    "doc_flate_bomb": document(b"", filter_bomb=True),
    "doc_mask_loops": mask_loops(),
    # A property list value of arrays nested 300,000 deep (found crashing:
    # the property list was built by recursion as deep as the nesting).
    "doc_deep_property_value": pdfbuild.document(
        page_extra="/Resources << /Font << /F1 5 0 R >> >>",
        extra_objects={4: pdfbuild.stream("", b"/P << /A " + b"[" * 300_000 + b"]" * 300_000 + b" /MCID 0 >> BDC EMC",
                                          compress=True)}),
}


def main() -> None:
    os.makedirs(OUT, exist_ok=True)
    for name, data in CONTENT.items():
        with open(os.path.join(OUT, f"gen_{name}"), "wb") as f:
            f.write(b"\x00" + data)
    for name, data in FILES.items():
        with open(os.path.join(OUT, f"gen_{name}"), "wb") as f:
            f.write(b"\x01" + data)


if __name__ == "__main__":
    main()
