#!/usr/bin/env python3
"""Time and peak memory of the counts that one small file can make grow.

Builds the inputs below, writes them into a temporary directory and
validates each under each profile in a fresh child process (as
bench/hostile_fixtures.py does, whose child it reuses), printing the wall
time, the child's peak resident size and the outcome. A line over 5 s or
256 MB is flagged with "!". Run by hand; the tests check only outcomes.

- operands before one operator: 10 M operands .5 then m (also on 8 pages);
- unclosed marked content: /P BMC x 4.5 M, and 1.2 M sequences each with
  its own /MCID;
- inline images: BI ID x EI x 2.9 M;
  each of these also inside a form XObject, a Type 3 glyph procedure and
  an annotation appearance;
- 3,000 fonts whose embedded encoding CMaps usecmap a large predefined CMap;
- 8 nested embedded documents, each near its own parsed-value allowance;
- 3.9 M attributes on one XFA element; 499,999 namespace declarations with
  an attribute in each prefix, and the mixes at the limit of 500,000;
- one huge operand: a TJ array of 10 M numbers (also on 8 pages) or 5 M
  strings, a dash array of 10 M numbers, property lists of 6 M entries or
  4 M repeated keys, 10 M nested or unclosed arrays, an inline image's /D
  of 10 M numbers.

usage: scripts/python bench/unbounded_counts.py [-f NAME-SUBSTRING ...] [-p PROFILE ...]
       [--timeout SECONDS] [--memory-limit MB] [--jobs N] [--keep DIR] [--module-dir DIR]
--module-dir runs the children with the _lumret built in DIR (to measure
another build, e.g. main's, with the same inputs).
"""
from __future__ import annotations

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
import hostile_fixtures as fx  # noqa: E402
from hostile_fixtures import deflated, pdfbuild  # noqa: E402

import importlib.util  # noqa: E402

_spec = importlib.util.spec_from_file_location("hostile_bench", os.path.join(HERE, "hostile_fixtures.py"))
hostile_bench = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(hostile_bench)


# ---------------------------------------------------------------------------
# The inputs that are not content counts


def fonts_using_a_large_predefined_cmap(fonts: int = 3_000, base: str = "UniJIS-UTF16-H") -> bytes:
    """`fonts` Type 0 fonts shown on one page, each with its own embedded
    encoding CMap that usecmaps the predefined `base`."""
    objects: dict[int, bytes | str] = {}
    names, content = [], [b"BT"]
    for i in range(fonts):
        font, descendant, cmap = 100 + 3 * i, 101 + 3 * i, 102 + 3 * i
        program = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                   b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> def\n"
                   b"/CMapName /Custom-%d def /CMapType 1 def\n/%s usecmap\n"
                   b"1 begincidchar <%04X> %d endcidchar\n"
                   b"endcmap CMapName currentdict /CMap defineresource pop end end\n"
                   % (i, base.encode(), 0x3000 + i % 0x1000, 1 + i))
        objects[cmap] = pdfbuild.stream(
            f"/Type /CMap /CMapName /Custom-{i} "
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >>", program)
        objects[descendant] = ("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /KozMinPr6N-Regular "
                               "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> >>")
        objects[font] = (f"<< /Type /Font /Subtype /Type0 /BaseFont /KozMinPr6N-Regular /Encoding {cmap} 0 R "
                         f"/DescendantFonts [{descendant} 0 R] >>")
        names.append(f"/F{i} {font} 0 R")
        content.append(b"/F%d 12 Tf 0 0 Td <0041%04X> Tj" % (i, 0x3000 + i % 0x1000))
    content.append(b"ET")
    objects[5] = "<< /Font << " + " ".join(names) + " >> >>"
    objects[4] = deflated("", b"\n".join(content))
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>"
    objects[2] = "<< /Type /Pages /Kids [10 0 R] /Count 1 >>"
    objects[10] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources 5 0 R >>"
    return pdfbuild.pdf(objects, version="1.7")


def nested_documents_near_their_allowance(levels: int = 8, zeros: int = 2_600_000) -> bytes:
    """Embedded documents `levels` deep, each holding one array of `zeros`
    zeros in an object stream (near what its own parsed-value allowance
    takes) and embedding the next."""
    document = b""
    for level in range(levels):
        objects: dict[int, bytes | str] = {
            2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R /PieceInfo << /Z 10 0 R >> >>",
            4: pdfbuild.stream("", b"0 0 1 1 re f"),
            10: b"[" + b"0 " * zeros + b"]",
        }
        names = ""
        if document:
            objects[20] = "<< /Type /Filespec /F (inner.pdf) /UF (inner.pdf) /EF << /F 21 0 R >> >>"
            objects[21] = fx.embedded_file(document)
            names = " /Names << /EmbeddedFiles << /Names [(inner.pdf) 20 0 R] >> >>"
        objects[1] = "<< /Type /Catalog /Pages 2 0 R" + names + " >>"
        document = fx.with_object_stream(objects, [10])
    return document


def _attribute_names(count: int):
    first = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    rest = first + "0123456789-_"
    produced = 0
    length = 1
    while True:
        # Every name of `length` characters, in order.
        total = len(first) * len(rest) ** (length - 1)
        for n in range(total):
            chars = []
            for _ in range(length - 1):
                n, r = divmod(n, len(rest))
                chars.append(rest[r])
            chars.append(first[n])
            yield "".join(reversed(chars))
            produced += 1
            if produced == count:
                return
        length += 1


def xfa_element_of_many_attributes(attributes: int = 3_900_000) -> bytes:
    """One XFA element with `attributes` distinct empty attributes (about
    31 MB, under the decoded-size limit)."""
    body = " ".join(f"{name}=''" for name in _attribute_names(attributes)).encode()
    return fx.xfa_document([b"<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'><a " + body + b"/></xdp:xdp>\n"])


def content_inputs():
    out = []
    for place in ("page", "form", "type3", "appearance"):
        suffix = "" if place == "page" else "_in_" + place
        out += [
            ("operands_before_one_operator" + suffix, lambda p=place: fx.operands_before_one_operator(place=p)),
            ("unclosed_marked_content" + suffix, lambda p=place: fx.unclosed_marked_content(place=p)),
            ("unclosed_distinct_marked_content" + suffix,
             lambda p=place: fx.unclosed_distinct_marked_content(place=p)),
            ("inline_images_before_execution" + suffix, lambda p=place: fx.inline_images_before_execution(place=p)),
        ]
    out.append(("operands_before_one_operator_on_8_pages", lambda: fx.operands_before_one_operator(pages=8)))
    return out


def operand_inputs():
    """One huge operand: each shape of tests/hostile_fixtures.py at full size."""
    return [(name, make) for name, make in [
        ("text_array_of_numbers", fx.text_array_of_numbers),
        ("text_array_of_numbers_on_8_pages", lambda: fx.text_array_of_numbers(pages=8)),
        ("text_array_of_pairs", fx.text_array_of_pairs),
        ("dash_array_of_halves", fx.dash_array_of_halves),
        ("property_list_of_many_entries", fx.property_list_of_many_entries),
        ("property_list_of_repeated_keys", fx.property_list_of_repeated_keys),
        ("nested_arrays", fx.nested_arrays),
        ("unclosed_arrays", fx.unclosed_arrays),
        ("inline_image_of_a_long_decode_array", fx.inline_image_of_a_long_decode_array),
    ]]


INPUTS = content_inputs() + operand_inputs() + [
    ("fonts_using_a_large_predefined_cmap", fonts_using_a_large_predefined_cmap),
    ("nested_documents_near_their_allowance", nested_documents_near_their_allowance),
    ("xfa_element_of_many_attributes", xfa_element_of_many_attributes),
    # Namespace declarations and prefixed attributes: past the limit they
    # count towards together, and the worst mixes at it.
    ("xfa_element_of_many_namespaces", fx.xfa_element_of_many_namespaces),
    ("xfa_namespaces_and_attributes_at_the_limit",
     lambda: fx.xfa_element_of_many_namespaces(declarations=250_000)),
    ("xfa_namespaces_at_the_limit", lambda: fx.xfa_element_of_many_namespaces(declarations=500_000, attributes=0)),
    ("xfa_attributes_at_the_limit", lambda: xfa_element_of_many_attributes(attributes=499_999)),
]


def main() -> int:
    return hostile_bench.run_inputs(INPUTS, __doc__.split("\n\n")[0], default_profiles=list(hostile_bench.PROFILES),
                                    default_timeout=120.0, prefix="counts-", width=42)


if __name__ == "__main__":
    sys.exit(main())
