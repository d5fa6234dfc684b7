#!/usr/bin/env python3
"""Hostile fixtures: small files whose cost, unbounded, grows far past their size.

Each function builds one fixture; its defaults are the full size (the one a
benchmark runs), its parameters let tests build the same shape smaller. The
docstring says what the fixture makes expensive. Generated on demand, never
committed: some are several megabytes.

usage: scripts/python tests/hostile_fixtures.py OUTDIR [NAME-SUBSTRING ...]
writes OUTDIR/<name>.pdf for every fixture (or those whose name contains one
of the substrings) and prints the sizes.
"""
from __future__ import annotations

import os
import random
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "python"))
import pdfbuild  # noqa: E402

MiB = 1 << 20
HELVETICA = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
TEXT_LINE = b"BT /F1 12 Tf 72 700 Td (The quick brown fox) Tj ET\n"


def deflated(dictionary: str, data: bytes) -> bytes:
    """A Flate stream, compressed at level 9 so that large runs stay small."""
    packed = zlib.compress(data, 9)
    return (b"<< " + dictionary.encode("latin-1") + b" /Filter /FlateDecode /Length %d >>\nstream\n" % len(packed)
            + packed + b"\nendstream")


def repeated(unit: bytes, size: int) -> bytes:
    """`unit` repeated to at most `size` bytes (whole units)."""
    return unit * (size // len(unit))


def tagged(objects: dict[int, bytes | str], struct_root: int, *, content: bytes = b"0 0 1 1 re f",
           catalog_extra: str = "") -> bytes:
    """A one-page tagged document (catalog 1, pages 2, page 10, content 4)
    whose structure tree root is object `struct_root`."""
    return pdfbuild.document(content=content, version="1.7", extra_objects=objects,
                             catalog_extra=f"/MarkInfo << /Marked true >> /StructTreeRoot {struct_root} 0 R "
                                           + catalog_extra)


# ---------------------------------------------------------------------------
# Tables and structure


def table_of_spanning_rows(rows: int = 16_000, columns: int = 150) -> bytes:
    """A table whose first row is one TH spanning `columns` columns and whose
    other rows are one TD each spanning them too. The connected-header search
    for each cell walks every row above it: cost columns × rows² / 2."""
    objects: dict[int, bytes | str] = {5: "<< /Type /StructTreeRoot /K [6 0 R] >>"}
    span = f"/A << /O /Table /ColSpan {columns} >>"
    row_refs = []
    for r in range(rows):
        tr, cell = 100 + 2 * r, 101 + 2 * r
        row_refs.append(f"{tr} 0 R")
        objects[tr] = f"<< /S /TR /P 6 0 R /K [{cell} 0 R] >>"
        objects[cell] = f"<< /S /{'TH' if r == 0 else 'TD'} /P {tr} 0 R {span} >>"
    objects[6] = f"<< /S /Table /P 5 0 R /K [{' '.join(row_refs)}] >>"
    return tagged(objects, 5)


def cells_sharing_long_headers(cells: int = 1_000, headers_size: int = MiB, width: int = 10) -> bytes:
    """A table of `cells` TD cells (`width` per row, under one row of TH) that
    share one attribute object whose /Headers names a single `headers_size`
    byte identifier that no header has: a copy of the identifier per grid
    cell or per finding costs cells × headers_size."""
    objects: dict[int, bytes | str] = {
        5: "<< /Type /StructTreeRoot /K [6 0 R] >>",
        7: b"<< /O /Table /Headers [(" + b"h" * headers_size + b")] >>",
    }
    rows = [["TH"] * width] + [["TD"] * width for _ in range(cells // width)]
    number, row_refs = 100, []
    for kinds in rows:
        tr = number
        row_refs.append(f"{tr} 0 R")
        kids = []
        for kind in kinds:
            number += 1
            kids.append(f"{number} 0 R")
            objects[number] = f"<< /S /{kind} /P {tr} 0 R" + (" /A 7 0 R" if kind == "TD" else "") + " >>"
        objects[tr] = f"<< /S /TR /P 6 0 R /K [{' '.join(kids)}] >>"
        number += 1
    objects[6] = f"<< /S /Table /P 5 0 R /K [{' '.join(row_refs)}] >>"
    return tagged(objects, 5)


def structure_reached_along_many_paths(levels: int = 10, width: int = 3, bad: int = 4) -> bytes:
    """A structure tree of `levels` levels of `width` elements, each naming
    every element of the level below as a kid; the last level names `bad`
    shared bad elements (a type without a role mapping, an invalid /Lang),
    reached along bad × width**levels paths (236,196, each walked through
    its chain of levels) from 5.3 KB. One level more trips the visit cap
    that reuses the object count."""
    objects: dict[int, bytes | str] = {}

    def number(level: int, i: int) -> int:
        return 100 + level * width + i

    bad_refs = " ".join(f"{number(levels, i)} 0 R" for i in range(bad))
    for i in range(bad):
        objects[number(levels, i)] = f"<< /S /Unmapped{i} /Lang (not a tag!) /Alt (x) >>"
    for level in range(levels):
        kids = bad_refs if level + 1 == levels else " ".join(f"{number(level + 1, k)} 0 R" for k in range(width))
        for i in range(width):
            objects[number(level, i)] = f"<< /S /Div /K [{kids}] >>"
    objects[5] = "<< /Type /StructTreeRoot /K [%s] >>" % " ".join(f"{number(0, i)} 0 R" for i in range(width))
    return tagged(objects, 5)


def structure_tree_sharing_kids(levels: int = 30, width: int = 2) -> bytes:
    """A structure tree of `levels` levels in which each element lists the
    same element of the level below `width` times: width**levels paths lead
    to the last, which holds a heading out of order with an invalid /Lang
    and a Note (whose /ID is shared with itself from its second visit on)."""
    objects: dict[int, bytes | str] = {
        5: "<< /Type /StructTreeRoot /K [100 0 R] >>",
        100 + levels: "<< /S /Div /P 5 0 R /K [6 0 R 7 0 R] >>",
        6: "<< /S /H3 /P 5 0 R /Lang (not a tag!) /Pg 10 0 R /K 0 >>",
        7: "<< /S /Note /P 5 0 R /ID (n1) /Alt (note) >>",
    }
    for level in range(levels):
        objects[100 + level] = "<< /S /Div /P 5 0 R /K [" + f"{101 + level} 0 R " * width + "] >>"
    return tagged(objects, 5, content=b"/H3 <</MCID 0>> BDC 0 0 1 1 re f EMC")


def optional_content_config_repeated(repeats: int = 1_000, name_size: int = MiB) -> bytes:
    """/Configs lists one optional-content configuration `repeats` times; its
    /Name is `name_size` bytes. Every repeat duplicates a name and omits an
    OCG from /Order: a message per repeat holding the whole name costs
    repeats × name_size."""
    objects = {
        6: "<< /Type /OCG /Name (layer) >>",
        7: "<< /Type /OCG /Name (other) >>",
        8: b"<< /Name (" + b"n" * name_size + b") /Order [6 0 R] >>",
    }
    configs = " ".join(["8 0 R"] * repeats)
    return pdfbuild.document(version="1.7", extra_objects=objects, catalog_extra=(
        f"/OCProperties << /OCGs [6 0 R 7 0 R] /D << /Name (default) /Order [6 0 R 7 0 R] >> "
        f"/Configs [{configs}] >>"))


# ---------------------------------------------------------------------------
# Pages and annotations


def one_page_listed_many_times(times: int = 999_000) -> bytes:
    """The page tree lists one page `times` times; the page inherits five
    invalid boxes (MediaBox, CropBox, BleedBox, TrimBox, ArtBox) from it:
    five findings per listed page."""
    boxes = " ".join(f"/{box} [0 0 0 0]" for box in ("MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"))
    return pdfbuild.pdf({
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: f"<< /Type /Pages /Kids [{' 10 0 R' * times}] /Count {times} {boxes} >>",
        4: pdfbuild.stream("", b"0 0 1 1 re f"),
        10: "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
    })


def pages_sharing_an_annotation_array(pages: int = 999, annotations: int = 1_000) -> bytes:
    """`pages` pages share one /Annots array of `annotations` direct
    annotations, each with several findings (hidden and not printed, no
    appearance, /CA below 1, an interior colour, a Launch action, a
    JavaScript additional action): the array is walked, and its findings
    kept, once per page."""
    annot = ("<< /Subtype /Text /Rect [0 0 10 10] /F 2 /CA 0.5 /ca 0.5 /BM /Multiply /IC [1 0 0] "
             "/A << /S /Launch /F (x) >> /AA << /E << /S /JavaScript /JS (x) >> >> /StructParent 9 >>")
    objects = {5: "[" + " ".join([annot] * annotations) + "]"}
    return pdfbuild.document(pages=pages, page_extra="/Annots 5 0 R", extra_objects=objects, version="1.7")


def annotations_sharing_a_form_chain(annotations: int = 300, forms: int = 200) -> bytes:
    """`annotations` annotations share one normal appearance: the first of a
    chain of `forms` forms, each painting the next twice. Replayed within one
    annotation, but a memo keyed by the annotation runs the chain (and copies
    its facts) once per annotation."""
    objects: dict[int, bytes | str] = {}
    first = 100
    for k in range(forms):
        n = first + k
        if k + 1 == forms:
            objects[n] = pdfbuild.stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", b"0 0 1 1 re f")
        else:
            objects[n] = pdfbuild.stream(
                f"/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /N {n + 1} 0 R >> >>",
                b"/N Do /N Do")
    annot = f"<< /Subtype /Square /Rect [0 0 10 10] /F 4 /AP << /N {first} 0 R >> >>"
    objects[5] = "[" + " ".join([annot] * annotations) + "]"
    return pdfbuild.document(page_extra="/Annots 5 0 R", extra_objects=objects, version="1.7")


def pages_sharing_an_array_of_links(pages: int = 4_000, links: int = 4_600, own_resources: bool = False) -> bytes:
    """`pages` pages share one /Annots array of `links` Link annotations,
    each an object of its own with a URI action, and one written in place
    with a Launch action: every pass that walks each page's annotations
    (actions, annotations, widgets, appearances) goes through the whole
    array once per page, pages × links. With `own_resources`, each page has
    resources of its own, under which its annotations run anew."""
    first = 10 + pages
    in_place = "<< /Subtype /Link /Rect [0 0 10 10] /A << /S /Launch /F (x) >> >>"
    objects: dict[int, bytes | str] = {
        5: "[" + " ".join(f"{first + i} 0 R" for i in range(links)) + f" {in_place}]",
    }
    for i in range(links):
        objects[first + i] = f"<< /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI (https://example.org/{i}) >> >>"
    page_extra = "/Annots 5 0 R" + (" /Resources << /ProcSet [/PDF] >>" if own_resources else "")
    return pdfbuild.document(pages=pages, page_extra=page_extra, extra_objects=objects, version="1.7")


def pages_sharing_annotations_with_appearances(pages: int = 1_000, annotations: int = 2_600,
                                               own_resources: bool = False) -> bytes:
    """`pages` pages share one /Annots array of `annotations` Square
    annotations, each an object of its own whose normal appearance is one
    shared form: the content pass runs, or replays, every appearance on
    every page, pages × annotations. With `own_resources`, each page has
    resources of its own, under which the appearances run anew."""
    first = 10 + pages
    objects: dict[int, bytes | str] = {
        5: "[" + " ".join(f"{first + i} 0 R" for i in range(annotations)) + "]",
        6: pdfbuild.stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", b"0 0 1 1 re f"),
    }
    for i in range(annotations):
        objects[first + i] = ("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /C [1 0 0] "
                              "/AP << /N 6 0 R >> >>")
    page_extra = "/Annots 5 0 R" + (" /Resources << /ProcSet [/PDF] >>" if own_resources else "")
    return pdfbuild.document(pages=pages, page_extra=page_extra, extra_objects=objects, version="1.7")


# ---------------------------------------------------------------------------
# Embedded files


def content_document(size: int, *, line: bytes = TEXT_LINE, pages: int = 1,
                     embedded: list[tuple[int, bytes]] | None = None, catalog_extra: str = "") -> bytes:
    """A document of `pages` pages sharing one Flate content stream of
    `size` bytes of `line` repeated, embedding `embedded` files: (stream
    object number, stream object body) each with a file specification."""
    objects: dict[int, bytes | str] = {
        4: deflated("", repeated(line, size)),
        5: f"<< /Font << /F1 {6} 0 R >> >>",
        6: HELVETICA,
    }
    if embedded:
        names = []
        for i, (number, body) in enumerate(embedded):
            spec = 200 + i
            objects[spec] = f"<< /Type /Filespec /F (f{i}.pdf) /UF (f{i}.pdf) /EF << /F {number} 0 R >> >>"
            if body:
                objects[number] = body
            names.append(f"(f{i:04d}.pdf) {spec} 0 R")
        catalog_extra += (" " if catalog_extra else "") + f"/Names << /EmbeddedFiles << /Names [{' '.join(names)}] >> >>"
    objects[1] = "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>"
    kids = " ".join(f"{10 + i} 0 R" for i in range(pages))
    objects[2] = f"<< /Type /Pages /Kids [{kids}] /Count {pages} >>"
    for i in range(pages):
        objects[10 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources 5 0 R >>"
    return pdfbuild.pdf(objects, version="1.7")


def embedded_file(data: bytes) -> bytes:
    return deflated("/Type /EmbeddedFile /Subtype /application#2Fpdf", data)


def embedded_fan_out(levels: int, copies: int, innermost: bytes, *, shared: bool) -> bytes:
    """Each level embeds `copies` copies of the level below; `shared`: one
    stream object named by every copy, else a stream object per copy."""
    document = innermost
    for _ in range(levels):
        if shared:
            files = [(300, embedded_file(document))] + [(300, b"")] * (copies - 1)
        else:
            files = [(300 + i, embedded_file(document)) for i in range(copies)]
        document = content_document(len(TEXT_LINE), embedded=files)
    return document


def embedded_fan_out_of_large_content(levels: int = 3, copies: int = 8, content_size: int = 30_000_000) -> bytes:
    """Embedded PDFs nested `levels` deep, each level embedding `copies`
    times (one shared stream) the level below: copies**levels (512) nested
    validations of an innermost document decoding `content_size` bytes of
    content."""
    return embedded_fan_out(levels, copies, content_document(content_size), shared=True)


def embedded_chain_of_large_content(depth: int = 8, content_size: int = 30_000_000) -> bytes:
    """Embedded PDFs `depth` deep, each level decoding `content_size` bytes of
    content of its own and embedding the next."""
    document = content_document(content_size)
    for level in range(depth - 1):
        line = b"BT /F1 %d Tf 72 700 Td (level) Tj ET\n" % (level + 2)
        document = content_document(content_size, line=line, embedded=[(300, embedded_file(document))])
    return document


def embedded_junk_starting_like_pdf(files: int = 100, size: int = 30_000_000) -> bytes:
    """`files` distinct embedded file streams, each decoding to `size` bytes
    of zeros after a "%PDF-" header of its own: each is decoded and parsed as
    a nested document."""
    embedded = [(300 + i, embedded_file(b"%%PDF-1.%d junk %d\n" % (i % 8, i) + bytes(size)))
                for i in range(files)]
    return content_document(len(TEXT_LINE), embedded=embedded)


def embedded_copies_of_text(levels: int = 3, copies: int = 8, content_size: int = 4 * MiB) -> bytes:
    """Each level embeds `copies` distinct stream objects with the same bytes
    (the level below), `levels` deep; the innermost runs `content_size` bytes
    of text operators. Identical content judged more than once multiplies
    the work per level."""
    return embedded_fan_out(levels, copies, content_document(content_size), shared=False)


# ---------------------------------------------------------------------------
# XFA


def xfa_document(packets: list[bytes]) -> bytes:
    """An AcroForm whose /XFA array names each packet stream once."""
    objects: dict[int, bytes | str] = {}
    entries = []
    for i, packet in enumerate(packets):
        objects[100 + i] = deflated("", packet)
        entries.append(f"(packet{i}) {100 + i} 0 R")
    return pdfbuild.document(version="1.7", extra_objects=objects,
                             catalog_extra=f"/AcroForm << /Fields [] /XFA [{' '.join(entries)}] >>")


def empty_elements(count: int, name: bytes = b"a") -> bytes:
    return b"<xdp>\n" + (b"<" + name + b"/>\n") * count + b"</xdp>\n"


def xfa_packet_of_empty_elements(elements: int = 6_700_000) -> bytes:
    """One XFA packet decoding to `elements` empty elements (about 33.5 MB):
    a full tree, or space reserved per '<', costs gigabytes."""
    return xfa_document([empty_elements(elements, b"a")])


def xfa_distinct_packets(packets: int = 12, elements: int = 4_700_000) -> bytes:
    """`packets` distinct XFA packets of `elements` empty elements each (about
    33 MB, under the decoded-size limit; names differ per packet, so no
    packet repeats another): each is decoded and scanned."""
    return xfa_document([empty_elements(elements, b"p%d" % i) for i in range(packets)])


def xfa_packet_of_open_elements(elements: int = 8_300_000) -> bytes:
    """One XFA packet (about 25 MB decoded) that opens `elements` elements,
    each inside the last, and closes none: every open element costs the
    parser memory until the nesting is refused."""
    return xfa_document([b"<xdp>\n" + b"<a>" * elements])


def xfa_declaration_beside_a_deep_branch(depth: int = 65_535) -> bytes:
    """A packet that declares dynamicRender after one branch nested `depth`
    deep, the deepest the search follows: read as malformed past a shallow
    bound, it would hide the declaration; followed, every open element costs
    the parser memory."""
    branch = b"<s>" * (depth - 1) + b"</s>" * (depth - 1)
    return xfa_document([b"<config>" + branch + b"<dynamicRender>required</dynamicRender></config>"])


def short_names(count: int) -> list[bytes]:
    """`count` distinct XML names of one to four letters, shortest first."""
    letters = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    names: list[bytes] = [bytes([c]) for c in letters]
    while len(names) < count:
        names += [name + bytes([c]) for name in names[-52 ** (len(names[-1])):] for c in letters]
    return names[:count]


def xfa_element_of_many_attributes(attributes: int = 3_900_000) -> bytes:
    """One XFA packet whose first element has `attributes` attributes of
    distinct short names (about 31 MB decoded): the parser interns every
    name and holds every attribute of the tag at once."""
    written = b"".join(b" " + name + b"=''" for name in short_names(attributes))
    return xfa_document([b"<xdp" + written + b"><config/></xdp>"])


def xfa_element_of_many_namespaces(declarations: int = 499_999, attributes: int | None = None) -> bytes:
    """One XFA element that declares `declarations` namespace prefixes and
    has one attribute in each of the first `attributes` (all by default;
    3.4 MB): the parser binds every prefix and expands every prefixed name,
    so a declaration costs it as much as an attribute does, and the two
    limits counted apart let it do twice the work of either."""
    # Prefixes that start with "xml" are reserved.
    names = [n for n in short_names(2 * declarations) if not n.lower().startswith(b"xml")][:declarations]
    prefixed = names if attributes is None else names[:attributes]
    written = (b"".join(b" xmlns:" + name + b"='u" + name + b"'" for name in names) +
               b"".join(b" " + name + b":x=''" for name in prefixed))
    return xfa_document([b"<xdp" + written + b"><config/></xdp>"])


# ---------------------------------------------------------------------------
# Fonts


def shown_with_tounicode(cmap_lines: list[bytes], shown: bytes) -> bytes:
    """`shown` in an Identity-H Type 0 font whose ToUnicode CMap is the
    Flate stream of `cmap_lines`."""
    objects = {
        5: "<< /Font << /F0 6 0 R >> >>",
        6: "<< /Type /Font /Subtype /Type0 /BaseFont /Hostile /Encoding /Identity-H "
           "/DescendantFonts [7 0 R] /ToUnicode 8 0 R >>",
        7: "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Hostile "
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /CIDToGIDMap /Identity >>",
        8: deflated("", b"\n".join(cmap_lines)),
    }
    return pdfbuild.document(content=b"BT /F0 12 Tf 10 10 Td " + shown + b" Tj ET", page_extra="/Resources 5 0 R",
                             extra_objects=objects, version="1.7")


def tounicode_wide_ranges(ranges: int = 4, codes: int = 63_488, destination_size: int = 4_004) -> bytes:
    """A Type 0 font whose ToUnicode CMap holds `ranges` bfranges of `codes`
    codes each, with `destination_size`-byte destinations, and text shown in
    it: expanding the ranges costs ranges × codes × destination_size
    (about 1 GB)."""
    lines = [b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap",
             b"/CMapName /Hostile def /CMapType 2 def",
             b"1 begincodespacerange <0000> <FFFF> endcodespacerange",
             b"%d beginbfrange" % ranges]
    for r in range(ranges):
        destination = bytes([0x00, 0x41 + r]) * (destination_size // 2)
        lines.append(b"<0000> <%04X> <%s>" % (codes - 1, destination.hex().encode()))
    lines += [b"endbfrange", b"endcmap CMapName currentdict /CMap defineresource pop end end"]
    return shown_with_tounicode(lines, b"<00010002F7FF>")


def tounicode_array_members(size: int = 32 * MiB) -> bytes:
    """A Type 0 font whose ToUnicode CMap holds bfranges of four-byte codes,
    each with an array of 65,536 strings <0041> (about `size` bytes of text
    from 50 KB): a map entry and a string kept per member cost about twenty
    times the text (some 800 MB)."""
    members = b"<0041> " * 65536
    ranges = max(1, size // len(members))
    lines = [b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap",
             b"/CMapName /Hostile def /CMapType 2 def",
             b"1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange",
             b"%d beginbfrange" % ranges]
    lines += [b"<%04X0000> <%04XFFFF> [" % (r, r) + members + b"]" for r in range(ranges)]
    lines += [b"endbfrange", b"endcmap CMapName currentdict /CMap defineresource pop end end"]
    return shown_with_tounicode(lines, b"<0001>")


def fonts_with_large_programs(fonts: int = 30, size: int = 30_000_000) -> bytes:
    """`fonts` TrueType fonts shown on one page, each embedding its own
    program that decodes to `size` bytes (a table directory of zeros): every
    decoded program kept for the whole run costs fonts × size."""
    objects: dict[int, bytes | str] = {}
    names, content = [], b"BT 10 10 Td "
    for i in range(fonts):
        font, descriptor, program = 100 + 3 * i, 101 + 3 * i, 102 + 3 * i
        names.append(f"/F{i} {font} 0 R")
        objects[font] = (f"<< /Type /Font /Subtype /TrueType /BaseFont /Junk{i} /FirstChar 65 /LastChar 65 "
                         f"/Widths [500] /Encoding /WinAnsiEncoding /FontDescriptor {descriptor} 0 R >>")
        objects[descriptor] = (f"<< /Type /FontDescriptor /FontName /Junk{i} /Flags 32 /FontBBox [0 0 1000 1000] "
                               f"/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 "
                               f"/FontFile2 {program} 0 R >>")
        objects[program] = deflated("", b"\x00\x01\x00\x00" + b"%04d" % i + bytes(size - 8))
        content += b"/F%d 12 Tf (A) Tj " % i
    objects[5] = "<< /Font << %s >> >>" % " ".join(names)
    return pdfbuild.document(content=content + b"ET", page_extra="/Resources 5 0 R", extra_objects=objects,
                             version="1.7")


# ---------------------------------------------------------------------------
# Font programs and CMaps shared by many fonts


def _u16(value: int) -> bytes:
    return value.to_bytes(2, "big")


def cff_index(objects: list[bytes]) -> bytes:
    """A CFF INDEX with three-byte offsets."""
    if not objects:
        return _u16(0)
    offsets = [1]
    for item in objects:
        offsets.append(offsets[-1] + len(item))
    return _u16(len(objects)) + b"\x03" + b"".join(o.to_bytes(3, "big") for o in offsets) + b"".join(objects)


def cff_int(value: int) -> bytes:
    """A DICT integer in its five-byte form, so that sizes do not depend on values."""
    return b"\x1d" + (value & 0xFFFFFFFF).to_bytes(4, "big")


def cff_program(charstrings: list[bytes], *, cid_keyed: bool, global_subrs: list[bytes] = (),
                name_ranges: int = 390) -> bytes:
    """A bare CFF program of the charstrings. CID-keyed: glyph i has CID i,
    one font DICT serves every glyph. Name-keyed: the glyphs take the
    standard strings 1 .. `name_ranges` in turn as names. Every Private DICT
    has default width 0 and nominal width 0."""
    count = len(charstrings)
    header, names = b"\x01\x00\x04\x04", cff_index([b"Hostile"])
    if cid_keyed:
        charset = b"\x02" + _u16(1) + _u16(count - 2)
    else:
        ranges, glyph = [], 1
        while glyph < count:
            run = min(name_ranges, count - glyph)
            ranges.append(_u16(1) + _u16(run - 1))
            glyph += run
        charset = b"\x02" + b"".join(ranges)
    private = cff_int(0) + b"\x14" + cff_int(0) + b"\x15"

    def top(charstrings_at: int, charset_at: int, tail_at: int) -> bytes:
        dictionary = cff_int(charstrings_at) + b"\x11" + cff_int(charset_at) + b"\x0f"
        if not cid_keyed:
            return dictionary + cff_int(len(private)) + cff_int(tail_at) + b"\x12"
        # ROS, CIDCount, FDArray at tail_at, FDSelect right after the FDArray.
        fd_array_size = len(cff_index([b"x" * 11]))
        return (cff_int(391) + cff_int(392) + cff_int(0) + b"\x0c\x1e" + cff_int(count) + b"\x0c\x22" + dictionary
                + cff_int(tail_at) + b"\x0c\x24" + cff_int(tail_at + fd_array_size) + b"\x0c\x25")

    strings, gsubrs, index = cff_index([]), cff_index(list(global_subrs)), cff_index(charstrings)
    top_size = len(cff_index([top(0, 0, 0)]))
    charstrings_at = len(header) + len(names) + top_size + len(strings) + len(gsubrs)
    charset_at = charstrings_at + len(index)
    tail_at = charset_at + len(charset)
    if cid_keyed:
        fd_array = cff_index([b"x" * 11])
        fd_select = b"\x03" + _u16(1) + _u16(0) + b"\x00" + _u16(count)
        private_at = tail_at + len(fd_array) + len(fd_select)
        tail = cff_index([cff_int(len(private)) + cff_int(private_at) + b"\x12"]) + fd_select + private
    else:
        tail = private
    return (header + names + cff_index([top(charstrings_at, charset_at, tail_at)]) + strings + gsubrs + index
            + charset + tail)


def sfnt_program(glyphs: int, advance: int = 500, units_per_em: int = 1000,
                 extra_tables: dict[bytes, bytes] | None = None) -> bytes:
    """A TrueType program of `glyphs` glyphs sharing one advance: 'head',
    'hhea', 'hmtx' and 'maxp' only, with `extra_tables` besides."""
    head = bytearray(54)
    head[0:4] = b"\x00\x01\x00\x00"
    head[12:16] = b"\x5f\x0f\x3c\xf5"
    head[18:20] = _u16(units_per_em)
    hhea = bytearray(36)
    hhea[0:4] = b"\x00\x01\x00\x00"
    hhea[34:36] = _u16(1)
    tables = {b"head": bytes(head), b"hhea": bytes(hhea), b"hmtx": _u16(advance) + _u16(0),
              b"maxp": b"\x00\x00\x50\x00" + _u16(glyphs), **(extra_tables or {})}
    out = b"\x00\x01\x00\x00" + _u16(len(tables)) + b"\x00\x40\x00\x02\x00\x00"
    at = 12 + 16 * len(tables)
    body = b""
    for tag, data in sorted(tables.items()):
        out += tag + b"\x00\x00\x00\x00" + (at + len(body)).to_bytes(4, "big") + len(data).to_bytes(4, "big")
        body += data + bytes(-len(data) % 4)
    return out + body


def type1_program(glyphs: list[bytes], padding: int) -> bytes:
    """A Type 1 program whose /CharStrings define `glyphs`, each 500 wide;
    `padding` bytes of zeros follow its encrypted part, which the readers
    decrypt as part of it (they compress to almost nothing)."""
    charstring = pdfbuild.type1_encrypt(bytes([139, 247 + (500 - 108) // 256, (500 - 108) % 256]) + b"\x0d\x0e",
                                        4330)
    private = (b"dup /Private 8 dict dup begin\n/lenIV 4 def\nend\n"
               b"dup /CharStrings %d dict dup begin\n" % len(glyphs))
    for name in glyphs:
        private += b"/" + name + b" %d RD " % len(charstring) + charstring + b" ND\n"
    private += b"end\n"
    return (b"%!PS-AdobeFont-1.0: Shared 001.000\n/FontName /Shared def\n/Encoding StandardEncoding def\n"
            b"currentdict end\ncurrentfile eexec\n" + pdfbuild.type1_encrypt(private, 55665) + bytes(padding))


def paged_fonts(fonts: list[str], content: bytes, extra: dict[int, bytes | str]) -> bytes:
    """One page per font (pages 10, 11, ...), each naming its font /F and
    showing it through one shared Flate content stream (4)."""
    objects: dict[int, bytes | str] = dict(extra)
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>"
    kids = " ".join(f"{10 + i} 0 R" for i in range(len(fonts)))
    objects[2] = f"<< /Type /Pages /Kids [{kids}] /Count {len(fonts)} >>"
    objects[4] = deflated("", content)
    for i, font in enumerate(fonts):
        objects[10 + i] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                           f"/Resources << /Font << /F {font} >> >> >>")
    return pdfbuild.pdf(objects, version="1.7")


def copies_on_pages(font_for, fonts: int, content: bytes, extra: dict[int, bytes | str]) -> bytes:
    """`fonts` font dictionaries, `font_for(i)` as object first + i, each on
    a page of its own (see paged_fonts): first is 100, or the number after
    the last page's where more than 90 pages would reach it."""
    first = max(100, 10 + fonts)
    objects = dict(extra)
    for i in range(fonts):
        objects[first + i] = font_for(i)
    return paged_fonts([f"{first + i} 0 R" for i in range(fonts)], content, objects)


def with_object_stream(objects: dict[int, bytes | str], packed: list[int]) -> bytes:
    """A PDF 1.5 file whose objects `packed` sit in one Flate object stream
    and whose cross-reference section is a stream."""
    return with_object_streams(objects, [packed])


def with_object_streams(objects: dict[int, bytes | str], groups: list[list[int]]) -> bytes:
    """A PDF 1.5 file whose objects in each of `groups` (at most 256 each)
    sit in a Flate object stream of their own, numbered after the objects,
    and whose cross-reference section is a stream."""
    packed = {number for group in groups for number in group}
    out = bytearray(b"%PDF-1.7\n" + pdfbuild.BINARY_COMMENT)
    rows: dict[int, bytes] = {}
    for number in sorted(n for n in objects if n not in packed):
        rows[number] = b"\x01" + len(out).to_bytes(4, "big") + b"\x00"
        out += b"%d 0 obj\n" % number + pdfbuild._bytes(objects[number]) + b"\nendobj\n"
    for k, group in enumerate(groups):
        number_of_stream = max(objects) + 1 + k
        heads, bodies = [], b""
        for number in group:
            heads.append(b"%d %d" % (number, len(bodies)))
            bodies += pdfbuild._bytes(objects[number]) + b"\n"
        head = b" ".join(heads) + b"\n"
        rows[number_of_stream] = b"\x01" + len(out).to_bytes(4, "big") + b"\x00"
        out += b"%d 0 obj\n" % number_of_stream + deflated(f"/Type /ObjStm /N {len(group)} /First {len(head)}",
                                                            head + bodies) + b"\nendobj\n"
        for index, number in enumerate(group):
            rows[number] = b"\x02" + number_of_stream.to_bytes(4, "big") + index.to_bytes(1, "big")
    return with_xref_stream(out, rows, max(objects) + 1 + len(groups))


def with_xref_stream(out: bytearray, rows: dict, xref_number: int) -> bytes:
    """`out` ended by a cross-reference stream (object `xref_number`, /W [1 4 1])
    of `rows`, object number to row; numbers without a row are free."""
    xref_at = len(out)
    rows[xref_number] = b"\x01" + xref_at.to_bytes(4, "big") + b"\x00"
    table = b"".join(rows.get(n, b"\x00\x00\x00\x00\x00\xff") for n in range(xref_number + 1))
    out += b"%d 0 obj\n" % xref_number + deflated(
        f"/Type /XRef /Size {xref_number + 1} /W [1 4 1] /Root 1 0 R "
        "/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]", table) + b"\nendobj\n"
    out += b"startxref\n%d\n%%%%EOF\n" % xref_at
    return bytes(out)


def font_descriptor(name: str, flags: int, entries: str) -> str:
    """A plain font descriptor for `name` with its program and other `entries`."""
    return (f"<< /Type /FontDescriptor /FontName /{name} /Flags {flags} /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
            f"/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 {entries} >>")


def cid_widths_of_many_groups(groups: int = 300_000, cids: int = 65_534) -> bytes:
    """A CIDFontType2 font whose /W holds `groups` groups, all for CID 0,
    and whose page shows CIDs 1 .. `cids`: every shown CID falls through
    every group to /DW, so looking each up by a walk of the groups costs
    cids × groups."""
    objects: dict[int, bytes | str] = {
        5: "<< /Font << /F0 6 0 R >> >>",
        6: "<< /Type /Font /Subtype /Type0 /BaseFont /Hostile /Encoding /Identity-H /DescendantFonts [7 0 R] >>",
        7: ("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Hostile "
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /CIDToGIDMap /Identity "
            "/FontDescriptor 8 0 R /DW 500 /W [" + "0 0 500 " * groups + "] >>"),
        8: font_descriptor("Hostile", 4, "/FontFile2 9 0 R"),
        9: deflated("", sfnt_program(65_535)),
    }
    shown = b"".join(_u16(cid) for cid in range(1, cids + 1))
    content = b"BT /F0 12 Tf 10 10 Td <" + shown.hex().encode() + b"> Tj ET"
    objects.update({
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [10 0 R] /Count 1 >>",
        4: deflated("", content),
        10: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources 5 0 R >>",
    })
    return with_object_stream(objects, [7])


def fonts_sharing_a_type1_program(fonts: int = 250, padding: int = 4 * MiB) -> bytes:
    """`fonts` Type 1 subset fonts share one /FontFile program whose
    encrypted part runs `padding` bytes: each reading of its glyph names,
    widths and encoding decrypts it whole, so reading it per font costs
    fonts × padding several times over."""
    objects: dict[int, bytes | str] = {
        6: font_descriptor("ABCDEF+Shared", 32, "/CharSet (/A/B) /FontFile 7 0 R"),
        7: deflated("/Length1 0 /Length2 0 /Length3 0", type1_program([b".notdef", b"A", b"B"], padding)),
    }
    font = ("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Shared /FirstChar 65 /LastChar 66 "
            "/Widths [500 500] /FontDescriptor 6 0 R >>")
    return copies_on_pages(lambda i: font, fonts, b"BT /F 12 Tf 10 10 Td (ABAB) Tj ET", objects)


def _gsubr_fan(depth: int = 10) -> list[bytes]:
    """Global subroutines 0 .. depth-1, each calling the next twice: a walk
    through them reads 2**depth calls unless a bound stops it."""
    subrs = []
    for level in range(depth):
        call = bytes([139 - 107 + level + 1]) + b"\x1d" if level + 1 < depth else b""
        subrs.append(call * 2 + b"\x0b")
    return subrs


def _type0_fonts_sharing_cff(program: bytes, fonts: int, cids) -> bytes:
    """`fonts` Type 0 fonts whose CIDFontType0 descendants share one CFF
    program, each showing every CID of `cids` on its page."""
    objects: dict[int, bytes | str] = {
        6: font_descriptor("Shared", 4, "/FontFile3 7 0 R"),
        7: deflated("/Subtype /CIDFontType0C", program),
    }
    names = []
    for i in range(fonts):
        objects[100 + 2 * i] = ("<< /Type /Font /Subtype /Type0 /BaseFont /Shared /Encoding /Identity-H "
                                f"/DescendantFonts [{101 + 2 * i} 0 R] >>")
        objects[101 + 2 * i] = ("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Shared /CIDSystemInfo "
                                "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 6 0 R "
                                "/DW 1000 >>")
        names.append(f"{100 + 2 * i} 0 R")
    shown = b"".join(_u16(cid) for cid in cids)
    return paged_fonts(names, b"BT /F 12 Tf 10 10 Td <" + shown.hex().encode() + b"> Tj ET", objects)


def fonts_sharing_cff_widths(fonts: int = 100, cids: int = 65_534) -> bytes:
    """`fonts` Type 0 fonts whose CIDFontType0 descendants share one
    CID-keyed CFF program of `cids` + 1 glyphs, each glyph's charstring
    walking a fan of subroutine calls to the walk's bound before it finds a
    width; every font shows every CID. Walking the widths per font costs
    fonts × cids walks."""
    program = cff_program([b"\x0e"] + [b"\x20\x1d"] * cids, cid_keyed=True, global_subrs=_gsubr_fan())
    return _type0_fonts_sharing_cff(program, fonts, range(1, cids + 1))


def fonts_naming_glyphs_a_shared_cff_lacks(fonts: int = 50, glyphs: int = 65_535) -> bytes:
    """`fonts` Type 1 subset fonts share one Type1C program of `glyphs`
    glyphs; each names all 256 codes, by /Differences, after glyphs the
    program lacks and shows them all. Searching every glyph for each shown
    name costs fonts × 256 × glyphs."""
    program = cff_program([b"\x0e"] * glyphs, cid_keyed=False)
    objects: dict[int, bytes | str] = {
        6: font_descriptor("ABCDEF+Shared", 4, "/CharSet (/space) /FontFile3 7 0 R"),
        7: deflated("/Subtype /Type1C", program),
    }
    def font(i: int) -> str:
        differences = " ".join(f"/f{i}g{code}" for code in range(256))
        return ("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Shared /FirstChar 0 /LastChar 255 "
                f"/Widths [{' 0' * 256}] /FontDescriptor 6 0 R "
                f"/Encoding << /Type /Encoding /Differences [0 {differences}] >> >>")
    return copies_on_pages(font, fonts, b"BT /F 12 Tf 10 10 Td <" + bytes(range(256)).hex().encode() + b"> Tj ET",
                           objects)


def fonts_sharing_a_tounicode_cmap(fonts: int = 40, entries: int = 65_536) -> bytes:
    """`fonts` Type 0 fonts share one ToUnicode CMap of `entries` bfchar
    mappings (about 1 MB of text): parsing it per font and per pass costs
    fonts × its size several times over."""
    lines = [b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap",
             b"/CMapName /Shared def /CMapType 2 def",
             b"1 begincodespacerange <0000> <FFFF> endcodespacerange"]
    for start in range(0, entries, 100):
        block = range(start, min(start + 100, entries))
        lines.append(b"%d beginbfchar" % len(block))
        lines += [b"<%04X> <%04X>" % (code, 0x4E00 + code % 0x5000) for code in block]
        lines.append(b"endbfchar")
    lines += [b"endcmap CMapName currentdict /CMap defineresource pop end end"]
    objects: dict[int, bytes | str] = {
        6: deflated("", b"\n".join(lines)),
        7: ("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Shared "
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /CIDToGIDMap /Identity >>"),
    }
    font = ("<< /Type /Font /Subtype /Type0 /BaseFont /Shared /Encoding /Identity-H "
            "/DescendantFonts [7 0 R] /ToUnicode 6 0 R >>")
    return copies_on_pages(lambda i: font, fonts, b"BT /F 12 Tf 10 10 Td <00010002FFFF> Tj ET", objects)


def fonts_over_a_predefined_cmap(fonts: int = 3_000, base: str = "UniJIS-UTF16-H") -> bytes:
    """`fonts` Type 0 fonts, one per page, each with an encoding CMap stream
    of its own that uses the large predefined `base` and adds one mapping:
    each CMap merged with a copy of its base costs the base's parse and
    memory once per font."""
    objects: dict[int, bytes | str] = {
        7: ("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Hostile /CIDToGIDMap /Identity "
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 7 >> >>"),
    }
    first_font, first_cmap = 10 + fonts, 10 + 2 * fonts
    for i in range(fonts):
        cmap = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 7 >> def\n"
                b"/CMapName /Hostile-%d def /CMapType 1 def\n/%s usecmap\n"
                b"1 begincidchar <3042> %d endcidchar\n"
                b"endcmap CMapName currentdict /CMap defineresource pop end end\n" % (i, base.encode(), i + 1))
        objects[first_cmap + i] = deflated("/Type /CMap /CMapName /Hostile-%d" % i, cmap)
        objects[first_font + i] = (f"<< /Type /Font /Subtype /Type0 /BaseFont /Hostile /Encoding {first_cmap + i} 0 R "
                                   "/DescendantFonts [7 0 R] >>")
    return paged_fonts([f"{first_font + i} 0 R" for i in range(fonts)],
                       b"BT /F 12 Tf 10 10 Td <304230434E00> Tj ET", objects)


def fonts_on_one_page(fonts: dict[int, str], extra: dict[int, bytes | str], shown: bytes,
                      packed: list[int] = ()) -> bytes:
    """One page whose /Font resources name each of `fonts` (object number to
    dictionary) /F0, /F1, ... in order, each set and showing `shown` in one
    Flate content stream. The fonts, their resource dictionary (5) and the
    objects `packed` sit in object streams; the other `extra` objects are
    written plainly."""
    objects: dict[int, bytes | str] = dict(extra)
    numbers = sorted(fonts)
    names = " ".join(f"/F{k} {n} 0 R" for k, n in enumerate(numbers))
    objects[5] = f"<< /Font << {names} >> >>"
    objects[4] = deflated("", b"BT 10 10 Td " + b"".join(b"/F%d 1 Tf " % k + shown for k in range(len(numbers)))
                          + b" ET")
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>"
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources 5 0 R >>"
    objects.update(fonts)
    groups = [numbers[i:i + 250] for i in range(0, len(numbers), 250)] + [[5]] + [[n] for n in packed]
    return with_object_streams(objects, groups)


def fonts_sharing_long_differences(fonts: int = 1_000, names: int = 130_000, subtype: str = "TrueType",
                                   name: str = "Euro") -> bytes:
    """`fonts` simple fonts share one encoding whose /Differences array
    holds `names` Adobe glyph names (WinAnsi's Euro, which every encoding
    table is searched for): reading the array, and judging each name
    against the encodings, per font costs fonts × names × the tables."""
    extra = {7: "<< /Type /Encoding /Differences [0 " + f"/{name} " * names + "] >>"}
    font = (f"<< /Type /Font /Subtype /{subtype} /BaseFont /Arial /FirstChar 65 /LastChar 65 /Widths [500] "
            "/Encoding 7 0 R >>")
    return fonts_on_one_page({100 + i: font for i in range(fonts)}, extra, b"(A) Tj ")


def pages_of_fonts_sharing_an_encoding(pages: int = 9_000, names: int = 224) -> bytes:
    """`pages` pages, each with an unembedded Type 1 font dictionary of its
    own, all sharing one /Encoding of `names` /Differences names and one
    /Widths array: an encoding kept and counted again for each font costs
    pages × names (about 20 KB a font at 224 names)."""
    differences = " ".join(f"/glyph{k}" for k in range(names))
    extra = {7: f"<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [32 {differences}] >>",
             8: "[" + " 500" * names + "]"}
    font = (f"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar {31 + names} "
            "/Widths 8 0 R /Encoding 7 0 R >>")
    return copies_on_pages(lambda i: font, pages, b"BT /F 12 Tf 10 10 Td (Shared names) Tj ET", extra)


def pages_of_cidfonts_sharing_widths_and_maps(pages: int = 9_000, groups: int = 3_000, cids: int = 30_000) -> bytes:
    """`pages` pages, each with a Type 0 font and a CIDFontType2 of its own,
    all sharing one embedded encoding CMap, one /W array of `groups` groups
    and one /CIDToGIDMap stream of `cids` CIDs: each kept and counted again
    for each font costs pages × (groups + cids)."""
    cmap = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Shared def\n"
            b"1 begincodespacerange <0000> <FFFF> endcodespacerange\n1 begincidrange\n<0000> <FFFF> 0\n"
            b"endcidrange\nendcmap CMapName currentdict /CMap defineresource pop end end")
    extra = {
        6: deflated("/Type /CMap /CMapName /Shared /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                    "/Supplement 0 >>", cmap),
        7: "[" + " ".join(f"{k} [{400 + k % 200}]" for k in range(1, groups + 1)) + "]",
        8: deflated("", b"".join(_u16(cid % 300) for cid in range(cids))),
        9: font_descriptor("Shared", 4, "/FontFile2 5 0 R"),
        5: deflated("", sfnt_program(300)),
    }
    font = ("<< /Type /Font /Subtype /Type0 /BaseFont /Shared /Encoding 6 0 R /DescendantFonts [<< /Type /Font "
            "/Subtype /CIDFontType2 /BaseFont /Shared /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
            "/Supplement 0 >> /FontDescriptor 9 0 R /DW 1000 /W 7 0 R /CIDToGIDMap 8 0 R >>] >>")
    return copies_on_pages(lambda i: font, pages, b"BT /F 12 Tf 10 10 Td <000100020003> Tj ET", extra)


def encoding_cmaps_of_many_mappings(cmaps: int = 2, entries: int = 1_600_000) -> bytes:
    """`cmaps` Type 0 fonts, one per page, each with an embedded encoding
    CMap of `entries` single mappings of random four-byte codes (a 32 MB
    text stored in about 13 MB): inserting them one by one into a map costs
    a cache miss per level of the tree, and a decoder too large to keep is
    read again by every use of its font."""
    generator = random.Random(1)
    objects: dict[int, bytes | str] = {
        7: ("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Hostile /CIDToGIDMap /Identity "
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>"),
    }
    fonts = []
    for c in range(cmaps):
        blocks = []
        for start in range(0, entries, 100):
            count = min(100, entries - start)
            blocks.append(b"%d begincidchar\n" % count + b"".join(
                b"<%08X> %d\n" % (generator.getrandbits(32), generator.getrandbits(15)) for _ in range(count))
                + b"endcidchar\n")
        cmap = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def\n"
                b"/CMapName /Many%d def /CMapType 1 def\n1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange\n"
                % c + b"".join(blocks) + b"endcmap CMapName currentdict /CMap defineresource pop end end\n")
        objects[20 + c] = deflated(f"/Type /CMap /CMapName /Many{c}", cmap)
        objects[100 + c] = (f"<< /Type /Font /Subtype /Type0 /BaseFont /Hostile /Encoding {20 + c} 0 R "
                            "/DescendantFonts [7 0 R] >>")
        fonts.append(f"{100 + c} 0 R")
    return paged_fonts(fonts, b"BT /F 12 Tf 10 10 Td <0000000100000002> Tj ET", objects)


def type0_fonts_sharing_a_subset_cidfont(fonts: int = 3_000, glyphs: int = 65_535) -> bytes:
    """`fonts` Type 0 fonts share one subset CIDFontType2 with a /CIDSet and
    an Identity /CIDToGIDMap over a program of `glyphs` glyphs: gathering the
    program's CIDs to hold against the /CIDSet per font costs fonts × glyphs
    set insertions."""
    extra = {
        6: deflated("", b"\xff" * 8192),
        7: ("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Shared "
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /CIDToGIDMap /Identity "
            "/FontDescriptor 8 0 R /DW 500 >>"),
        8: font_descriptor("ABCDEF+Shared", 4, "/FontFile2 9 0 R /CIDSet 6 0 R"),
        9: deflated("", sfnt_program(glyphs)),
    }
    font = ("<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Shared /Encoding /Identity-H "
            "/DescendantFonts [7 0 R] >>")
    return fonts_on_one_page({100 + i: font for i in range(fonts)}, extra, b"<0001> Tj ")


def sfnt_program_of_many_cmap_records(records: int, glyphs: int = 300) -> bytes:
    """sfnt_program's tables and a 'cmap' of `records` (1,0) encoding
    records that all name one empty format 6 subtable."""
    subtable_at = 4 + 8 * records
    cmap = (_u16(0) + _u16(records) + (_u16(1) + _u16(0) + subtable_at.to_bytes(4, "big")) * records
            + _u16(6) + _u16(10) + _u16(0) + _u16(0) + _u16(0))
    return sfnt_program(glyphs, extra_tables={b"cmap": cmap})


def truetype_fonts_sharing_many_cmap_subtables(fonts: int = 100, records: int = 65_535,
                                               symbolic: bool = False) -> bytes:
    """`fonts` TrueType fonts share one program whose 'cmap' lists `records`
    subtables that map nothing, and each shows all 256 byte values: looking
    each byte up through every subtable (and listing the subtables again for
    each look-up) per font costs fonts × 256 × records."""
    extra = {7: "[" + " 500" * 256 + "]",
             8: font_descriptor("Shared", 4 if symbolic else 32, "/FontFile2 9 0 R"),
             9: deflated("", sfnt_program_of_many_cmap_records(records))}
    encoding = "" if symbolic else "/Encoding /WinAnsiEncoding "
    font = ("<< /Type /Font /Subtype /TrueType /BaseFont /Shared /FirstChar 0 /LastChar 255 /Widths 7 0 R "
            f"{encoding}/FontDescriptor 8 0 R >>")
    return fonts_on_one_page({100 + i: font for i in range(fonts)}, extra,
                             b"<" + bytes(range(256)).hex().encode() + b"> Tj ")


def programs_of_many_cmap_subtables(fonts: int = 150, records: int = 65_535) -> bytes:
    """`fonts` TrueType fonts, each with a program of its own whose 'cmap'
    lists `records` subtables that map nothing, each showing all 256 byte
    values: what a program's look-ups cost is charged, so the distinct
    programs run the budget out instead of running for minutes."""
    extra: dict[int, bytes | str] = {7: "[" + " 500" * 256 + "]"}
    fonts_made = {}
    for i in range(fonts):
        descriptor, program = 100_000 + 2 * i, 100_001 + 2 * i
        extra[descriptor] = font_descriptor("Shared", 32, f"/FontFile2 {program} 0 R")
        extra[program] = deflated("", sfnt_program_of_many_cmap_records(records, glyphs=300 + i))
        fonts_made[100 + i] = ("<< /Type /Font /Subtype /TrueType /BaseFont /Shared /FirstChar 0 /LastChar 255 "
                               f"/Widths 7 0 R /Encoding /WinAnsiEncoding /FontDescriptor {descriptor} 0 R >>")
    return fonts_on_one_page(fonts_made, extra, b"<" + bytes(range(256)).hex().encode() + b"> Tj ")


def type1c_subsets_sharing_a_long_charset(fonts: int = 6_000, glyphs: int = 30_000) -> bytes:
    """`fonts` Type 1 subset fonts share one descriptor whose /CharSet lists
    the `glyphs` custom-named glyphs of its Type1C program: listing the
    program's names again and comparing them with the /CharSet per font
    costs fonts × glyphs."""
    names = [b"g%05d" % k for k in range(glyphs)]
    header, name_index, strings = b"\x01\x00\x04\x04", cff_index([b"Hostile"]), cff_index(names)
    charset = b"\x02" + _u16(391) + _u16(glyphs - 1)  # custom strings 391 ... for glyphs 1 ...
    private = cff_int(0) + b"\x14" + cff_int(0) + b"\x15"
    charstrings, global_subrs = cff_index([b"\x0e"] * (glyphs + 1)), cff_index([])

    def top(charstrings_at: int, charset_at: int, private_at: int) -> bytes:
        return (cff_int(charstrings_at) + b"\x11" + cff_int(charset_at) + b"\x0f" + cff_int(len(private))
                + cff_int(private_at) + b"\x12")

    charstrings_at = len(header) + len(name_index) + len(cff_index([top(0, 0, 0)])) + len(strings) + len(global_subrs)
    charset_at = charstrings_at + len(charstrings)
    program = (header + name_index + cff_index([top(charstrings_at, charset_at, charset_at + len(charset))])
               + strings + global_subrs + charstrings + charset + private)
    listed = b"".join(b"/" + name for name in names)
    extra = {6: font_descriptor("ABCDEF+Shared", 4, "/CharSet (" + listed.decode() + ") /FontFile3 7 0 R"),
             7: deflated("/Subtype /Type1C", program)}
    font = ("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Shared /FirstChar 65 /LastChar 65 /Widths [500] "
            "/Encoding << /Differences [65 /g00001] >> /FontDescriptor 6 0 R >>")
    return fonts_on_one_page({100 + i: font for i in range(fonts)}, extra, b"(A) Tj ", packed=[6])


def type0_fonts_sharing_long_widths(fonts: int = 300, groups: int = 300_000) -> bytes:
    """`fonts` Type 0 fonts share one CIDFontType2 whose /W array holds
    `groups` groups: reading it per font costs fonts × groups (a budget
    error within two seconds, where reading it once gives the report)."""
    extra: dict[int, bytes | str] = {
        6: "[" + "0 0 500 " * groups + "]",
        7: ("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Shared "
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /CIDToGIDMap /Identity "
            "/FontDescriptor 8 0 R /DW 500 /W 6 0 R >>"),
        8: font_descriptor("Shared", 4, "/FontFile2 9 0 R"),
        9: deflated("", sfnt_program(300)),
    }
    font = "<< /Type /Font /Subtype /Type0 /BaseFont /Shared /Encoding /Identity-H /DescendantFonts [7 0 R] >>"
    return fonts_on_one_page({100 + i: font for i in range(fonts)}, extra, b"<0001> Tj ", packed=[6])


def type3_fonts_sharing_large_charprocs(fonts: int = 1_000, procs: int = 200_000, names: int = 100_000) -> bytes:
    """`fonts` Type 3 fonts share one /CharProcs dictionary of `procs`
    entries and one encoding of `names` /Differences names, and each shows
    all 256 byte values: reading the encoding, and finding each shown
    glyph's procedure by a walk of the dictionary, per font costs fonts ×
    (names + 256 × procs)."""
    differences = " ".join(f"/g{k % 256}" for k in range(names))
    extra = {6: f"<< /Type /Encoding /Differences [0 {differences}] >>",
             7: "[" + " 500" * 256 + "]",
             8: "<< " + " ".join(f"/g{k} 9 0 R" for k in range(procs)) + " >>",
             9: deflated("", b"500 0 d0")}
    font = ("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
            "/CharProcs 8 0 R /FirstChar 0 /LastChar 255 /Widths 7 0 R /Encoding 6 0 R >>")
    return fonts_on_one_page({100 + i: font for i in range(fonts)}, extra,
                             b"<" + bytes(range(256)).hex().encode() + b"> Tj ", packed=[6, 8])


def type3_fonts_of_distinct_glyph_names(fonts: int = 3_000, names: int = 256) -> bytes:
    """`fonts` Type 3 fonts, each of its own `names` glyph names in its
    /Differences and /CharProcs (the procedures shared), each showing all
    its codes once: what the pass keeps for each (font, glyph) shown, the
    glyph's name and label and the record of its procedure's run, grows
    with fonts × names."""
    extra = {7: "[" + " 500" * names + "]"}
    for k in range(names):
        extra[100_000 + k] = pdfbuild.stream("", b"500 0 d0 0 0 %d 1 re f" % k)
    font = {}
    for i in range(fonts):
        glyph = [f"/f{i}.g{k}" for k in range(names)]
        procs = " ".join(f"{name} {100_000 + k} 0 R" for k, name in enumerate(glyph))
        font[100 + i] = ("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
                         f"/FirstChar 0 /LastChar {names - 1} /Widths 7 0 R "
                         f"/Encoding << /Differences [0 {' '.join(glyph)}] >> /CharProcs << {procs} >> >>")
    return fonts_on_one_page(font, extra, b"<" + bytes(range(names)).hex().encode() + b"> Tj ")


def font_resources_of_many_names(names: int = 100_000, selections: int = 3_000_000) -> bytes:
    """A /Font resource dictionary of `names` entries, and content that sets
    its first font `selections` times: finding the name by a walk of the
    dictionary per Tf costs names × selections."""
    objects: dict[int, bytes | str] = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources 5 0 R >>",
        4: deflated("", b"BT " + b"/F0 1 Tf " * selections + b"ET"),
        5: "<< /Font 6 0 R >>",
        6: "<< " + " ".join(f"/F{k} 7 0 R" for k in range(names)) + " >>",
        7: HELVETICA,
    }
    return with_object_stream(objects, [6])


def direct_font_selected_many_times(selections: int = 1_000_000, widths: int = 6_000, type3: bool = False,
                                    by_reference: bool = False) -> bytes:
    """A page whose font is a dictionary written in place in its /Font
    resources, with a /Widths array of `widths` numbers, and content that
    selects it `selections` times: a copy of the dictionary per `Tf` costs
    selections × widths. A Type 3 font (`type3`, 256 glyph procedures named
    by /Differences) also shows a byte after each selection, so that its
    glyphs are looked up per selection too. `by_reference` writes the same
    font as an object of its own: what the direct one should cost."""
    if type3:
        names = " ".join(f"/g{k}" for k in range(256))
        procs = " ".join(f"/g{k} 7 0 R" for k in range(256))
        font = ("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
                f"/Encoding << /Differences [0 {names}] >> /CharProcs << {procs} >> "
                f"/FirstChar 0 /LastChar {widths - 1} /Widths [" + " 500" * widths + "] >>")
        line = b"/F 1 Tf (a) Tj "
    else:
        font = (f"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 0 /LastChar {widths - 1} "
                "/Widths [" + " 500" * widths + "] >>")
        line = b"/F 1 Tf "
    objects: dict[int, bytes | str] = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
           f"/Resources << /Font << /F {'6 0 R' if by_reference else font} >> >> >>",
        4: deflated("", b"BT " + line * selections + b"ET"),
        7: deflated("", b"500 0 d0"),
    }
    if by_reference:
        objects[6] = font
    return pdfbuild.pdf(objects)


# ---------------------------------------------------------------------------
# Content


def pages_sharing_large_content(pages: int = 20, size: int = 32 * MiB) -> bytes:
    """`pages` pages share one Flate stream of `size` bytes of text
    operators: it counts once against the decoded total but runs on every
    page."""
    return content_document(size, pages=pages)


def pages_of_distinct_content(pages: int = 8, size: int = 32 * MiB, line: bytes = b"BT /F1 1 Tf (abcdefgh) Tj ET\n",
                              shared_resources: bool = True) -> bytes:
    """`pages` pages, each with a Flate content stream of its own (the same
    bytes, `size` of `line` repeated): nothing repeats that a replay could
    reuse, so the content pass runs the whole decoded total, the floor of the
    work budget. What it costs is the time of one budget unit of the
    operators in `line`."""
    data = deflated("", repeated(line, size))
    objects: dict[int, bytes | str] = {5: "<< /Font << /F1 6 0 R >> >>", 6: HELVETICA}
    kids = " ".join(f"{100 + 2 * i} 0 R" for i in range(pages))
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>"
    objects[2] = f"<< /Type /Pages /Kids [{kids}] /Count {pages} >>"
    for i in range(pages):
        objects[101 + 2 * i] = data
        resources = "5 0 R" if shared_resources else "<< /Font << /F1 6 0 R >> >>"
        objects[100 + 2 * i] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {101 + 2 * i} 0 R "
                                f"/Resources {resources} >>")
    return pdfbuild.pdf(objects, version="1.7")


def pages_joined_many_times(copies: int = 15, base_pages: int = 40, size: int = 64 * 1024) -> bytes:
    """A document joined with itself as `qpdf --empty --pages A A ... --`
    writes it: `copies` copies of `base_pages` pages, each copy's page an
    object of its own naming the same content stream (`size` bytes of text
    and paths), resources and annotations (a link with an appearance).
    Runs that follow the pages rather than the streams cost `copies` times
    the document."""
    objects: dict[int, bytes | str] = {
        5: "<< /Font << /F1 6 0 R >> /ExtGState << /G << /CA 0.5 >> >> >>",
        6: HELVETICA,
        7: pdfbuild.stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources 5 0 R",
                           b"BT /F1 9 Tf (link) Tj ET"),
        8: "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Border [0 0 0] /AP << /N 7 0 R >> >>",
        9: "[8 0 R]",
    }
    unit = b"/G gs 1 0 0 rg 0 0 m 10 10 l S " + TEXT_LINE
    pages = []
    for k in range(base_pages):
        objects[100 + k] = deflated("", b"%% page %d\n" % k + repeated(unit, size))
    for copy in range(copies):
        for k in range(base_pages):
            number = 1000 + copy * base_pages + k
            pages.append(f"{number} 0 R")
            objects[number] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {100 + k} 0 R "
                               f"/Resources 5 0 R /Annots 9 0 R >>")
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>"
    objects[2] = f"<< /Type /Pages /Kids [{' '.join(pages)}] /Count {len(pages)} >>"
    return pdfbuild.pdf(objects, version="1.7")


IDENTITY_H_FONT = ("<< /Type /Font /Subtype /Type0 /BaseFont /Fake /Encoding /Identity-H /DescendantFonts "
                   "[<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Fake /CIDSystemInfo "
                   "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor "
                   "<< /Type /FontDescriptor /FontName /Fake /Flags 4 /FontBBox [0 0 1 1] /ItalicAngle 0 "
                   "/Ascent 1 /Descent 0 /CapHeight 1 /StemV 1 >> >>] >>")


CMAP_FONT = ("<< /Type /Font /Subtype /Type0 /BaseFont /Fake /Encoding /UniJIS-UCS2-H /DescendantFonts "
             "[<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Fake /CIDSystemInfo "
             "<< /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> >>] >>")


def distinct_strings_shown(streams: int = 8, size: int = 30_000_000, string: int = 4_000,
                           font: str = IDENTITY_H_FONT) -> bytes:
    """`streams` pages, each with a Flate stream of `size` bytes showing
    strings of `string` bytes that all differ (a run of a's, then a
    10-digit counter) with `font`, by default a Type0 font over
    Identity-H: every distinct run a composite font shows is kept for the
    font checks."""
    pad = b"a" * (string - 10)
    per_stream = max(1, size // (string + 6))
    return pages_of_text(font, "<< /Type /Catalog /Pages 2 0 R >>",
                         (b"".join(b"(" + pad + b"%010d) Tj\n" % n
                                   for n in range(page * per_stream, (page + 1) * per_stream))
                          for page in range(streams)))


def pages_of_text(font: str, catalog: str, shows) -> bytes:
    """A page for each of `shows` (the text operations of its one Flate
    stream, shown with `font` as /F1 at size 1), under `catalog`."""
    objects: dict[int, bytes | str] = {5: "<< /Font << /F1 6 0 R >> >>", 6: font}
    kids = []
    for page, text in enumerate(shows):
        objects[101 + 2 * page] = deflated("", b"BT /F1 1 Tf\n" + text + b"ET\n")
        objects[100 + 2 * page] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                   f"/Contents {101 + 2 * page} 0 R /Resources 5 0 R >>")
        kids.append(f"{100 + 2 * page} 0 R")
    objects[1] = catalog
    objects[2] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {len(kids)} >>"
    return pdfbuild.pdf(objects, version="1.7")


def distinct_marked_content_ids(count: int = 860_000) -> bytes:
    """One Flate stream showing one byte with Helvetica inside each of
    `count` marked-content sequences of distinct MCIDs: the runs of a
    simple font are kept per MCID."""
    shows = b"".join(b"/P <</MCID %d>> BDC (a) Tj EMC\n" % n for n in range(count))
    return pdfbuild.pdf({
        1: "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> >>",
        2: "<< /Type /Pages /Kids [10 0 R] /Count 1 >>",
        4: deflated("", b"BT /F1 1 Tf\n" + shows + b"ET\n"),
        5: "<< /Font << /F1 6 0 R >> >>",
        6: HELVETICA,
        10: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources 5 0 R >>",
    }, version="1.7")


def forms_of_spaces(forms: int = 7, size: int = 32 * MiB, appearances: bool = False) -> bytes:
    """`forms` distinct Flate forms of `size` bytes of spaces, painted once
    each by `Do` from the page, or each the normal appearance of an
    annotation of the page: every decoded form is kept for a later use."""
    objects: dict[int, bytes | str] = {}
    names = []
    for i in range(forms):
        objects[100 + i] = deflated(f"/Type /XObject /Subtype /Form /BBox [0 0 {10 + i} 10]", b" " * size)
        names.append(f"/Fm{i} {100 + i} 0 R")
    if appearances:
        for i in range(forms):
            objects[300 + i] = (f"<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 "
                                f"/AP << /N {100 + i} 0 R >> >>")
        annots = " ".join(f"{300 + i} 0 R" for i in range(forms))
        objects[4] = pdfbuild.stream("", b"")  # 8 such forms fill the decoded total
        page_extra = f" /Annots [{annots}]"
    else:
        objects[4] = pdfbuild.stream("", b"".join(b"/Fm%d Do\n" % i for i in range(forms)))
        page_extra = ""
    objects[5] = f"<< /XObject << {' '.join(names)} >> >>"
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>"
    objects[2] = "<< /Type /Pages /Kids [10 0 R] /Count 1 >>"
    objects[10] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                   f"/Resources 5 0 R{page_extra} >>")
    return pdfbuild.pdf(objects, version="1.7")


def nested_forms_of_spaces(levels: int = 8, size: int = 32 * MiB) -> bytes:
    """`levels` distinct Flate forms of `size` bytes of spaces, each painting
    the next after its spaces: every form being run holds its decoded bytes
    until the forms it paints end, whether or not the decoded-stream cache
    still keeps them."""
    objects: dict[int, bytes | str] = {}
    for i in range(levels):
        inner = f" /Resources << /XObject << /Fm {101 + i} 0 R >> >>" if i + 1 < levels else ""
        call = b"/Fm Do\n" if i + 1 < levels else b""
        objects[100 + i] = deflated(f"/Type /XObject /Subtype /Form /BBox [0 0 {10 + i} 10]{inner}",
                                    b" " * (size - len(call)) + call)
    objects[4] = pdfbuild.stream("", b"/Fm Do\n")
    objects[5] = "<< /XObject << /Fm 100 0 R >> >>"
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>"
    objects[2] = "<< /Type /Pages /Kids [10 0 R] /Count 1 >>"
    objects[10] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources 5 0 R >>"
    return pdfbuild.pdf(objects, version="1.7")


def reached_array_of_small_values(size: int = 10 * MiB) -> bytes:
    """The catalog reaches one array of `size` bytes of one-digit numbers
    (and a DeviceN space inside it, at the end): every value is parsed, and
    the DeviceN search visits every value of every object."""
    values = repeated(b"0 ", size)
    array = b"[" + values + b"[/DeviceN [/A /B] /DeviceCMYK 5 0 R]]"
    return pdfbuild.document(content=b"0 0 1 1 re f", catalog_extra="/X 6 0 R",
                             extra_objects={5: "<< /FunctionType 2 /Domain [0 1] /N 1 >>", 6: array})


def pages_sharing_content_beside_padding(pages: int = 200, size: int = 32 * MiB, padding: int = 60_000_000) -> bytes:
    """`pages` pages share one Flate stream of `size` bytes of text, and the
    catalog reaches a dictionary holding `padding` bytes of comment lines:
    bytes read that buy work budget. The pages cost what one of them costs,
    so the padding buys nothing to spend."""
    comment = b"% " + b"x" * 61 + b"\n"
    objects: dict[int, bytes | str] = {
        1: "<< /Type /Catalog /Pages 2 0 R /Pad 7 0 R >>",
        4: deflated("", repeated(TEXT_LINE, size)),
        5: "<< /Font << /F1 6 0 R >> >>",
        6: HELVETICA,
        7: b"<< /Padding true\n" + repeated(comment, padding) + b">>",
    }
    kids = " ".join(f"{10 + i} 0 R" for i in range(pages))
    objects[2] = f"<< /Type /Pages /Kids [{kids}] /Count {pages} >>"
    for i in range(pages):
        objects[10 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources 5 0 R >>"
    return pdfbuild.pdf(objects, version="1.7")


def _chain(depth: int, fan: int, distinct: bool, make) -> dict[int, bytes]:
    """Objects 100 .. 100+depth: `make(k, names, body)` builds level k, which
    uses level k-1 `fan` times through the names listed (one name, or one
    per use); level 0 paints a rectangle."""
    objects = {}
    for k in range(depth + 1):
        names = [f"A{j}" if distinct else "A0" for j in range(fan)] if k else []
        objects[100 + k] = make(k, sorted(set(names)), names)
    return objects


def form_fan_out(depth: int = 40, fan: int = 2, distinct_names: bool = False) -> bytes:
    """Form k paints form k-1 `fan` times, `depth` deep: fan**depth runs
    unless repeated runs are replayed; with distinct names every path has a
    label of its own."""
    def make(k, resource_names, uses):
        resources = " ".join(f"/{n} {99 + k} 0 R" for n in resource_names)
        body = " ".join(f"/{n} Do" for n in uses).encode() if k else b"0 0 1 1 re f"
        return pdfbuild.stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]"
                               + (f" /Resources << /XObject << {resources} >> >>" if k else ""), body)
    return pdfbuild.document(content=b"/F Do", page_extra=f"/Resources << /XObject << /F {100 + depth} 0 R >> >>",
                             extra_objects=_chain(depth, fan, distinct_names, make))


def pattern_fan_out(depth: int = 40, fan: int = 2, distinct_names: bool = True) -> bytes:
    """Tiling pattern k fills `fan` rectangles with pattern k-1, `depth`
    deep."""
    def make(k, resource_names, uses):
        resources = " ".join(f"/{n} {99 + k} 0 R" for n in resource_names)
        body = (b"/Pattern cs " + b" ".join(b"/%s scn 0 0 1 1 re f" % n.encode() for n in uses)) if k \
            else b"0 0 1 1 re f"
        return pdfbuild.stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] "
                               "/XStep 1 /YStep 1" + (f" /Resources << /Pattern << {resources} >> >>" if k
                                                      else " /Resources << >>"), body)
    return pdfbuild.document(content=b"/Pattern cs /P scn 0 0 1 1 re f",
                             page_extra=f"/Resources << /Pattern << /P {100 + depth} 0 R >> >>",
                             extra_objects=_chain(depth, fan, distinct_names, make))


def soft_mask_fan_out(depth: int = 40, fan: int = 2, distinct_names: bool = True) -> bytes:
    """Soft-mask group k paints `fan` times under a graphics state whose
    soft mask is group k-1, `depth` deep."""
    def make(k, resource_names, uses):
        states = " ".join(f"/{n} << /SMask << /S /Luminosity /G {99 + k} 0 R >> >>" for n in resource_names)
        body = b" ".join(b"/%s gs 0 0 1 1 re f" % n.encode() for n in uses) if k else b"0 0 1 1 re f"
        return pdfbuild.stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency /CS "
                               "/DeviceGray >>" + (f" /Resources << /ExtGState << {states} >> >>" if k else ""),
                               body)
    return pdfbuild.document(
        content=b"/G gs 0 0 1 1 re f",
        page_extra=f"/Resources << /ExtGState << /G << /SMask << /S /Luminosity /G {100 + depth} 0 R >> >> >> >>",
        extra_objects=_chain(depth, fan, distinct_names, make))



def image_mask_fan_out(depth: int = 40) -> bytes:
    """Image k names image k+1 as its /Mask, its /SMask and twice as an
    alternate, `depth` deep: 4**depth paths to the last image unless each
    image is judged once."""
    objects = {}
    for k in range(depth + 1):
        nxt = 101 + k
        entries = (f" /Mask {nxt} 0 R /SMask {nxt} 0 R /Alternates [<< /Image {nxt} 0 R >> << /Image {nxt} 0 R >>]"
                   if k < depth else "")
        objects[100 + k] = pdfbuild.stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                                           "/ColorSpace /DeviceGray" + entries, b"\x00")
    return pdfbuild.document(content=b"/Im Do", page_extra="/Resources << /XObject << /Im 100 0 R >> >>",
                             extra_objects=objects)

# What each kind of resource a content operator names is, written at the end
# of a chain of references, and the operators that name it (`use`, once
# the colour space or text object it needs is set by `setup`).
CHAINED_RESOURCES = {
    "gs": ("ExtGState", "<< /Type /ExtGState /LW 1 >>", b"", b"/R gs\n", b""),
    "do": ("XObject", pdfbuild.stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", b""), b"", b"/R Do\n", b""),
    "sh": ("Shading", "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] "
                      "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >>", b"", b"/R sh\n", b""),
    "bdc": ("Properties", "<< /Lang (en) >>", b"", b"/P /R BDC EMC\n", b""),
    "scn": ("Pattern", "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] "
                       "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >> >>", b"/Pattern cs\n", b"/R scn\n", b""),
    # The glyph procedure of the code shown sits at the end of the chain, and
    # so does the font, which every show looks at.
    "type3": ("Font", "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
                      "/CharProcs << /a {glyph} 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 "
                      "/LastChar 97 /Widths [500] >>", b"BT /R 1 Tf\n", b"(a) Tj\n", b"ET\n"),
}


def resource_behind_a_reference_chain(kind: str = "gs", links: int = 250, size: int = 30 * MiB,
                                      streams: int = 1) -> bytes:
    """The resource /R of the `kind` of CHAINED_RESOURCES is reached through
    `links` objects that each hold only a reference to the next, and one
    page runs `streams` Flate streams of `size` bytes that name it over and
    over. Walking the chain again at every operator that names the resource
    costs links × operators; the uses are otherwise cheap."""
    category, resource, setup, use, close = CHAINED_RESOURCES[kind]
    first, glyph = 100, 100 + links + 1
    objects: dict[int, bytes | str] = {k: f"{k + 1} 0 R" for k in range(first, first + links)}
    objects[first + links] = resource.format(glyph=glyph) if isinstance(resource, str) else resource
    objects[glyph] = pdfbuild.stream("", b"500 0 d0 0 0 1 1 re f")
    for k in range(streams):
        # The same bytes in objects of their own: each stream runs.
        objects[20 + k] = deflated("", setup + repeated(use, size - len(setup) - len(close)) + close)
    contents = " ".join(f"{20 + k} 0 R" for k in range(streams))
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>"
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
    objects[3] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [{contents}] "
                  f"/Resources << /{category} << /R {first} 0 R >> >> >>")
    return pdfbuild.pdf(objects, version="1.7")


# ---------------------------------------------------------------------------
# Colour, images and graphics states


def twice_deflated(dictionary: str, data: bytes, damaged: bool = False) -> bytes:
    """A stream whose data passes two Flate filters: a run of zeros a
    thousand times larger than the stream takes a few hundred bytes.
    `damaged` leaves the inner data without its checksum: it decodes in
    full, but only step by step, after a whole inflate failed at its end."""
    inner = zlib.compress(data, 9)
    packed = zlib.compress(inner[:-4] if damaged else inner, 9)
    return (b"<< " + dictionary.encode("latin-1") + b" /Filter [/FlateDecode /FlateDecode] /Length %d >>\nstream\n"
            % len(packed) + packed + b"\nendstream")


def icc_profile_head(color_space: bytes = b"RGB ") -> bytes:
    """The 128-byte header of a version 2 display profile."""
    head = bytearray(128)
    head[8], head[9] = 2, 0x10
    head[12:16], head[16:20], head[20:24] = b"mntr", color_space, b"XYZ "
    return bytes(head)


def page_using(resources: str, content: bytes, objects: dict[int, bytes | str]) -> bytes:
    """One page (10) running `content` (a Flate stream, 4) with `resources`
    (5), beside `objects`."""
    objects = dict(objects)
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>"
    objects[2] = "<< /Type /Pages /Kids [10 0 R] /Count 1 >>"
    objects[4] = deflated("", content)
    objects[5] = resources
    objects[10] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R /Resources 5 0 R >>"
    return pdfbuild.pdf(objects, version="1.7")


def content_behind_filter_chains(pages: int = 30, size: int = 33_000_000, failing: bool = False) -> bytes:
    """`pages` pages, each with a content stream of its own whose filters
    are [/FlateDecode /ASCIIHexDecode]: the first step unpacks `size` bytes
    of spaces (from about 32 KB), the second turns them into nothing, or
    with `failing` fails at their end, so the stream runs as stored. What
    runs costs nothing; the steps before it cost what they produce."""
    data = zlib.compress(b" " * size + (b"zz>" if failing else b">"), 9)
    objects: dict[int, bytes | str] = {1: "<< /Type /Catalog /Pages 2 0 R >>"}
    kids = []
    for i in range(pages):
        objects[100 + 2 * i] = f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents {101 + 2 * i} 0 R >>"
        objects[101 + 2 * i] = (b"<< /Length %d /Filter [/FlateDecode /ASCIIHexDecode] >>\nstream\n" % len(data)
                                + data + b"\nendstream")
        kids.append(f"{100 + 2 * i} 0 R")
    objects[2] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {pages} >>"
    return pdfbuild.pdf(objects, version="1.7")


def streams_sharing_a_filter_array(streams: int = 4_000, filters: int = 100_000, name: str = "AHx",
                                   forms: bool = False) -> bytes:
    """`streams` streams name one indirect /Filter array of `filters`
    filter names: checks of each stream's filters that read the array anew
    cost streams × filters. Nothing references the streams, or, with
    `forms`, the page paints each as a form."""
    first = 20
    objects: dict[int, bytes | str] = {
        6: "[" + " ".join([f"/{name}"] * filters) + "]",
    }
    form = b"/Subtype /Form /BBox [0 0 1 1] " if forms else b""
    for i in range(streams):
        objects[first + i] = b"<< " + form + b"/Filter 6 0 R /Length 0 >>\nstream\n\nendstream"
    if not forms:
        return pdfbuild.document(extra_objects=objects, version="1.7")
    objects[5] = "<< /XObject << " + " ".join(f"/X{i} {first + i} 0 R" for i in range(streams)) + " >> >>"
    content = b" ".join(b"/X%d Do" % i for i in range(streams))
    return pdfbuild.document(content=content, page_extra="/Resources 5 0 R", extra_objects=objects, version="1.7")


def distinct_streams_decoded_in_full(kind: str, streams: int = 2_000, size: int = 32 * MiB - 1024,
                                     damaged: bool = False) -> bytes:
    """`streams` distinct stream objects, each twice deflated from `size`
    bytes (about 400 bytes stored), whose data a pass decodes in full to
    read a header or take a digest: ICC profiles of output intents or of
    colour spaces, JPEG 2000 images behind a Flate filter, or the tint
    transforms of Separations of one colorant (compared by digest). Each
    decode costs what it unpacks to, whatever the file's size; a `damaged`
    one (see `twice_deflated`) twice that."""
    objects: dict[int, bytes | str] = {}
    numbers = range(100, 100 + streams)
    if kind == "output_intents":
        body = twice_deflated("/N 3", icc_profile_head() + bytes(size - 128))
        objects.update({n: body for n in numbers})
        intents = " ".join(f"<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (x) "
                           f"/DestOutputProfile {n} 0 R >>" for n in numbers)
        return pdfbuild.document(content=b"0 0 1 1 re f", catalog_extra=f"/OutputIntents [{intents}]",
                                 extra_objects=objects, version="1.7")
    if kind == "icc_spaces":
        body = twice_deflated("/N 3", icc_profile_head() + bytes(size - 128))
        resources = " ".join(f"/C{n} [/ICCBased {n} 0 R]" for n in numbers)
        content = b"".join(b"/C%d cs 0 0 0 sc 0 0 1 1 re f\n" % n for n in numbers)
        category = "ColorSpace"
    elif kind == "jpx_images":
        data = b"\x00\x00\x00\x0cjP  \r\n\x87\n" + bytes(size)
        body = twice_deflated("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                              "/BitsPerComponent 8", data).replace(b"/FlateDecode]", b"/FlateDecode /JPXDecode]")
        resources = " ".join(f"/I{n} {n} 0 R" for n in numbers)
        content = b"".join(b"/I%d Do\n" % n for n in numbers)
        category = "XObject"
    elif kind == "tint_transforms":
        body = twice_deflated("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]", bytes(size), damaged)
        resources = " ".join(f"/C{n} [/Separation /Spot /DeviceRGB {n} 0 R]" for n in numbers)
        content = b"".join(b"/C%d cs 1 sc 0 0 1 1 re f\n" % n for n in numbers)
        category = "ColorSpace"
    else:
        raise ValueError(kind)
    objects.update({n: body for n in numbers})
    return page_using(f"<< /{category} << {resources} >> >>", content, objects)


def embedded_files_past_the_decoded_size_limit(files: int = 2_000, size: int = 33 * MiB) -> bytes:
    """`files` distinct embedded files, each twice deflated from `size`
    zeros, past the decoded-size limit: each is decoded to the limit before
    it is found too large, and that costs what a file that fits costs."""
    body = twice_deflated("/Type /EmbeddedFile /Subtype /application#2Fpdf", bytes(size))
    return content_document(len(TEXT_LINE), embedded=[(300 + i, body) for i in range(files)])


def separations_sharing_a_large_array(spaces: int = 12_000, values: int = 200_000) -> bytes:
    """`spaces` Separation colour spaces of distinct colorants, used once
    each, whose tint transforms are one function holding an array of
    `values` numbers and a Separation of its own: every space leads to the
    array, and a walk per space would cost spaces × values."""
    objects = {8: "<< /FunctionType 3 /Domain [0 1] /Functions [] /Encode [] /Bounds [" + "0 " * values +
                  "[/Separation /Inner /DeviceGray 9 0 R]] >>",
               9: "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"}
    resources = " ".join(f"/C{i} [/Separation /S{i} /DeviceRGB 8 0 R]" for i in range(spaces))
    content = b"".join(b"/C%d cs\n" % i for i in range(spaces))
    return page_using(f"<< /ColorSpace << {resources} >> >>", content, objects)


def extgstates_sharing_a_large_halftone(states: int = 20_000, colorants: int = 100_000) -> bytes:
    """`states` graphics states used once each share one type 5 halftone of
    `colorants` spot colorants, each a halftone without a transfer
    function (a finding each), in an object stream: reading the halftone
    per state costs states × colorants."""
    objects: dict[int, bytes | str] = {
        9: "<< /HalftoneType 1 /Frequency 60 /Angle 45 /SpotFunction /Round >>",
        8: "<< /HalftoneType 5 " + " ".join(f"/S{i} 9 0 R" for i in range(colorants)) + " /Default 9 0 R >>",
    }
    for i in range(states):
        objects[100 + i] = "<< /Type /ExtGState /HT 8 0 R >>"
    resources = " ".join(f"/G{i} {100 + i} 0 R" for i in range(states))
    objects.update({
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [10 0 R] /Count 1 >>",
        4: deflated("", b"".join(b"/G%d gs\n" % i for i in range(states))),
        5: f"<< /ExtGState << {resources} >> >>",
        10: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R /Resources 5 0 R >>",
    })
    packed = [8, 5] + [100 + i for i in range(states)]
    return with_object_streams(objects, [packed[k:k + 250] for k in range(0, len(packed), 250)])


def direct_extgstate_on_pages(pages: int = 2_000, entries: int = 50_000, halftone: bool = True) -> bytes:
    """Resources shared by `pages` pages hold one direct graphics state,
    known on each page by where it stands: with `halftone`, a direct type 5
    halftone of `entries` colorants; without, `entries` entries of its own.
    A copy or a reading of it per page costs pages × entries."""
    if halftone:
        state = ("<< /Type /ExtGState /HT << /HalftoneType 5 " +
                 " ".join(f"/Cyan{i} 9 0 R" for i in range(entries)) + " /Default 9 0 R >> >>")
    else:
        state = "<< /Type /ExtGState " + " ".join(f"/K{i} 1" for i in range(entries)) + " /CA 0.5 >>"
    objects: dict[int, bytes | str] = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(f"{100 + i} 0 R" for i in range(pages)), pages),
        4: deflated("", b"/G0 gs 0 0 1 1 re f\n"),
        5: f"<< /ExtGState << /G0 {state} >> >>",
        9: "<< /HalftoneType 1 /Frequency 60 /Angle 45 /SpotFunction /Round >>",
    }
    for i in range(pages):
        objects[100 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R /Resources 5 0 R >>"
    return with_object_stream(objects, [5])


def output_intent_listed_many_times(times: int = 100_000, hex_digits: int = 600_000) -> bytes:
    """The /OutputIntents array names one intent `times` times; its profile
    is an ASCIIHex stream of `hex_digits` digits and a bad character at the
    end, which the reading falls back to decoding again: once per listing,
    that costs times × hex_digits."""
    objects: dict[int, bytes | str] = {
        1: "<< /Type /Catalog /Pages 2 0 R /OutputIntents 20 0 R >>",
        2: "<< /Type /Pages /Kids [10 0 R] /Count 1 >>",
        4: pdfbuild.stream("", b"0 0 1 1 re f"),
        7: "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (x) /DestOutputProfile 8 0 R >>",
        8: pdfbuild.stream("/N 3 /Filter /ASCIIHexDecode", b"0" * hex_digits + b"zz>"),
        10: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>",
        20: "[" + "7 0 R " * times + "]",
    }
    return with_object_stream(objects, [20])


def devicen_spaces_sharing_many_colorants(spaces: int = 10_000, colorants: int = 100_000) -> bytes:
    """`spaces` distinct DeviceN colour spaces, each used once, share one
    list of `colorants` spot colorants and one attributes dictionary whose
    /Colorants holds all but the last two, one of them a name that is not
    UTF-8 (in object streams): checking the colorants per space costs
    spaces × colorants."""
    objects: dict[int, bytes | str] = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [10 0 R] /Count 1 >>",
        4: deflated("", b"".join(b"/C%d cs\n" % i for i in range(spaces))),
        5: "<< /ColorSpace << " + " ".join(f"/C{i} {100 + i} 0 R" for i in range(spaces)) + " >> >>",
        8: "[" + " ".join(f"/Spot{i}" for i in range(colorants)) + " /Missing /Not#FFUTF8]",
        9: "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>",
        10: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R /Resources 5 0 R >>",
        11: "<< /Colorants << " + " ".join(f"/Spot{i} null" for i in range(colorants)) + " >> >>",
    }
    for i in range(spaces):
        objects[100 + i] = "[/DeviceN 8 0 R /DeviceGray 9 0 R 11 0 R]"
    packed = [8, 11, 5] + [100 + i for i in range(spaces)]
    return with_object_streams(objects, [packed[k:k + 250] for k in range(0, len(packed), 250)])


def separation_tints_of_many_entries(spaces: int = 200, entries: int = 60_000) -> bytes:
    """Separations of one colorant: the first with a direct tint transform
    dictionary of `entries` entries, `spaces` more naming an indirect copy
    of it (in object streams). Comparing two dictionaries by looking each
    key up in the other costs entries², and comparing again per space
    multiplies that."""
    tint = ("<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 " +
            " ".join(f"/K{i} {i}" for i in range(entries)) + " >>")
    objects: dict[int, bytes | str] = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [10 0 R] /Count 1 >>",
        4: deflated("", b"/C cs\n" + b"".join(b"/C%d cs\n" % i for i in range(spaces))),
        5: "<< /ColorSpace << /C 7 0 R " + " ".join(f"/C{i} {100 + i} 0 R" for i in range(spaces)) + " >> >>",
        7: f"[/Separation /Spot /DeviceGray {tint}]",
        9: tint,
        10: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R /Resources 5 0 R >>",
    }
    for i in range(spaces):
        objects[100 + i] = "[/Separation /Spot /DeviceGray 9 0 R]"
    packed = [9, 7, 5] + [100 + i for i in range(spaces)]
    return with_object_streams(objects, [packed[k:k + 250] for k in range(0, len(packed), 250)])


def embedded_files_naming_one_large_spec(names: int = 200_000, entries: int = 100_000) -> bytes:
    """The EmbeddedFiles name tree names one file specification `names`
    times; the specification has `entries` entries besides its own (in an
    object stream): each name read anew searches the whole dictionary."""
    spec = ("<< /Type /Filespec /F (a.pdf) /UF (a.pdf) " + " ".join(f"/K{i} 1" for i in range(entries)) +
            " /EF << /F 8 0 R >> >>")
    objects: dict[int, bytes | str] = {
        1: "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names 9 0 R >> >> >>",
        2: "<< /Type /Pages /Kids [10 0 R] /Count 1 >>",
        4: pdfbuild.stream("", b"0 0 1 1 re f"),
        7: spec,
        8: pdfbuild.stream("/Type /EmbeddedFile /Subtype /application#2Fpdf", b"not a pdf"),
        9: "[" + "(a) 7 0 R " * names + "]",
        10: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>",
    }
    return with_object_stream(objects, [7, 9])


def embedded_files_tree_sharing_kids(levels: int = 30, width: int = 2) -> bytes:
    """An EmbeddedFiles name tree of `levels` levels in which each node
    lists the same node of the level below `width` times: width**levels
    paths lead to the one leaf, which names a file specification with an
    empty /UF."""
    objects: dict[int, bytes | str] = {
        7: "<< /Type /Filespec /F (a.txt) /UF () /EF << /F 8 0 R >> >>",
        8: pdfbuild.stream("/Type /EmbeddedFile /Subtype /text#2Fplain", b"text"),
        100 + levels: "<< /Names [(a) 7 0 R] >>",
    }
    for level in range(levels):
        objects[100 + level] = "<< /Kids [" + f"{101 + level} 0 R " * width + "] >>"
    return pdfbuild.document(extra_objects=objects, catalog_extra="/Names << /EmbeddedFiles 100 0 R >>",
                             version="1.7")


def xfa_packets_failing_after_decoding(packets: int = 2_000, size: int = 32 * MiB - 1024) -> bytes:
    """`packets` distinct XFA packets whose filters unpack `size` hex digits
    (twice deflated, a few hundred bytes stored) that end in a bad
    character: each decode fails after all its work, and a failed packet
    is passed over for the next."""
    packed = zlib.compress(zlib.compress(b"0" * size + b"z", 9), 9)
    body = (b"<< /Filter [/FlateDecode /FlateDecode /ASCIIHexDecode] /Length %d >>\nstream\n" % len(packed) +
            packed + b"\nendstream")
    objects: dict[int, bytes | str] = {100 + i: body for i in range(packets)}
    entries = " ".join(f"(packet{i}) {100 + i} 0 R" for i in range(packets))
    return pdfbuild.document(version="1.7", extra_objects=objects,
                             catalog_extra=f"/AcroForm << /Fields [] /XFA [{entries}] >>")


# ---------------------------------------------------------------------------
# Parsed objects


def array_of_zeros_in_an_object_stream(zeros: int = 16_000_000) -> bytes:
    """One array of `zeros` zeros (32 MB of text, under the decoded-size
    limit) in a Flate object stream that the page names: the file is about
    32 KB, and each zero becomes an object several times its two bytes."""
    return with_object_stream({
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R /PieceInfo << /Z 10 0 R >> >>",
        4: pdfbuild.stream("", b"0 0 1 1 re f"),
        10: b"[" + b"0 " * zeros + b"]",
    }, [10])



def embedded_documents_holding_zeros(levels: int = 1, zeros: int = 15_000_000) -> bytes:
    """An embedded PDF whose catalog holds an array of `zeros` zeros (30 MB
    of text in a Flate stream of about 30 KB), embedded `levels` deep: the
    text it unpacks to must not buy its values more memory than the
    outermost file's bytes allow."""
    document = pdfbuild.document(content=b"0 0 1 1 re f", catalog_extra="/Zeros [" + "0 " * zeros + "]")
    for _ in range(levels):
        document = content_document(len(TEXT_LINE), embedded=[(300, embedded_file(document))])
    return document


def large_dictionary(entries: int = 6_000_000, reached: bool = True) -> bytes:
    """A dictionary of `entries` entries /a 0 written in the file (30 MB),
    which the catalog names or which nothing names: its entries, held while
    it is read and again once made, must be charged as they are taken."""
    body = "<< " + "/a 0 " * entries + ">>"
    return pdfbuild.document(content=b"0 0 1 1 re f", catalog_extra="/Big 20 0 R" if reached else "",
                             extra_objects={20: body})


def comments_in_a_reached_dictionary(pages: int = 200, size: int = 32 * MiB, comments: int = 60_000_000) -> bytes:
    """`pages` pages sharing one Flate stream of `size` bytes of text
    operators, and `comments` bytes of comment lines inside the catalog:
    the comments parse into nothing and must buy no work or memory."""
    line = "% " + "c" * 78 + "\n"
    return content_document(size, pages=pages, catalog_extra="\n" + line * (comments // len(line)))


def object_stream_with_trailing_bytes(zeros: int = 1_000_000, trailing: int = 30_000_000) -> bytes:
    """An unfiltered object stream holding an array of `zeros` zeros that the
    page names, followed by `trailing` spaces inside the stream: the bytes
    after its last object carry no value and must buy nothing."""
    head = b"10 0\n"
    body = head + b"[" + b"0 " * zeros + b"]" + b" " * trailing
    holder = b"<< /Type /ObjStm /N 1 /First %d /Length %d >>\nstream\n" % (len(head), len(body)) + body + \
        b"\nendstream"
    plain = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R /PieceInfo << /Z 10 0 R >> >>",
        4: pdfbuild.stream("", b"0 0 1 1 re f"),
        20: holder,
    }
    out = bytearray(b"%PDF-1.7\n" + pdfbuild.BINARY_COMMENT)
    rows: dict[int, bytes] = {}
    for number, body in plain.items():
        rows[number] = b"\x01" + len(out).to_bytes(4, "big") + b"\x00"
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    rows[10] = b"\x02" + (20).to_bytes(4, "big") + b"\x00"
    xref_number = 21
    return with_xref_stream(out, rows, xref_number)



# ---------------------------------------------------------------------------
# Counts inside one content stream


def content_placed(content: bytes, place: str = "page", pages: int = 1) -> bytes:
    """`content` as one Flate stream run from `place`: the page's own
    contents, a form XObject the page paints, the procedure of a Type 3
    glyph the page shows, or the normal appearance of an annotation; on
    `pages` pages sharing the stream."""
    objects: dict[int, bytes | str] = {}
    page_content = b"0 0 1 1 re f"
    resources = "<< >>"
    page_extra = ""
    if place == "page":
        objects[4] = deflated("", content)
    elif place == "form":
        objects[4] = pdfbuild.stream("", b"/Fm Do")
        objects[7] = deflated("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", content)
        resources = "<< /XObject << /Fm 7 0 R >> >>"
    elif place == "type3":
        objects[4] = pdfbuild.stream("", b"BT /T3 12 Tf 0 0 Td (a) Tj ET")
        objects[7] = deflated("", b"0 0 d0\n" + content)
        objects[8] = ("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
                      "/CharProcs << /a 7 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
                      "/FirstChar 97 /LastChar 97 /Widths [1000] >>")
        resources = "<< /Font << /T3 8 0 R >> >>"
    elif place == "appearance":
        objects[4] = pdfbuild.stream("", page_content)
        objects[7] = deflated("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", content)
        objects[9] = "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /AP << /N 7 0 R >> >>"
        page_extra = " /Annots [9 0 R]"
    else:
        raise ValueError(place)
    objects[5] = resources
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>"
    kids = " ".join(f"{10 + i} 0 R" for i in range(pages))
    objects[2] = f"<< /Type /Pages /Kids [{kids}] /Count {pages} >>"
    for i in range(pages):
        objects[10 + i] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                           f"/Resources 5 0 R{page_extra} >>")
    return pdfbuild.pdf(objects, version="1.7")


def operands_before_one_operator(operands: int = 10_000_000, place: str = "page", pages: int = 1) -> bytes:
    """`operands` operands .5 before one m (30 MB of content from 30 KB):
    a lexer that keeps every operand until its operator costs tens of
    bytes each."""
    return content_placed(b".5 " * operands + b"m\n", place, pages)


def unclosed_marked_content(sequences: int = 4_500_000, place: str = "page") -> bytes:
    """/P BMC `sequences` times, none closed: every open sequence is kept
    until its EMC."""
    return content_placed(b"/P BMC\n" * sequences + b"0 0 1 1 re f\n", place)


def unclosed_distinct_marked_content(sequences: int = 1_200_000, place: str = "page") -> bytes:
    """Marked content with a new /MCID each, `sequences` deep, none closed:
    no two open sequences are alike."""
    body = b"".join(b"/P <</MCID %d>> BDC\n" % i for i in range(sequences))
    return content_placed(body + b"0 0 1 1 re f\n", place)


def inline_images_before_execution(images: int = 2_900_000, place: str = "page") -> bytes:
    """`images` inline images BI ID x EI (29 MB of content from 63 KB): the
    scan before execution finds all of them before any is judged."""
    return content_placed(b"BI ID x EI\n" * images, place)



# ---------------------------------------------------------------------------
# One huge operand


def operand_document(content: bytes, pages: int = 1) -> bytes:
    """`content` as one Flate stream on `pages` tagged pages sharing it, with
    Helvetica as /F1: structure element 21 (a P) refers to MCID 0 of the
    first page, so what a property list says decides the tagging findings,
    and the text shown decides the font's."""
    kids = " ".join(f"{10 + i} 0 R" for i in range(pages))
    objects: dict[int, bytes | str] = {
        1: "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 20 0 R >>",
        2: f"<< /Type /Pages /Kids [{kids}] /Count {pages} >>",
        4: deflated("", content),
        5: f"<< /Font << /F1 6 0 R >> >>",
        6: HELVETICA,
        20: "<< /Type /StructTreeRoot /K 21 0 R /ParentTree 22 0 R >>",
        21: "<< /Type /StructElem /S /P /P 20 0 R /Pg 10 0 R /K 0 >>",
        22: "<< /Nums [0 [21 0 R]] >>",
    }
    for i in range(pages):
        objects[10 + i] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                           f"/Resources 5 0 R /StructParents {i} >>")
    return pdfbuild.pdf(objects, version="1.7")


def text_array_of_numbers(elements: int = 10_000_000, pages: int = 1) -> bytes:
    """One TJ array of `elements` kerning numbers 1 ending with a string
    (20 MB of content from 20 KB): a lexer that keeps every element of an
    operand costs tens of bytes and about a microsecond each."""
    return operand_document(b"BT /F1 12 Tf [" + b"1 " * elements + b"(\\200)] TJ ET\n", pages)


def text_array_of_pairs(pairs: int = 5_000_000) -> bytes:
    """One TJ array of `pairs` strings, each followed by a kerning number,
    the last string a code Helvetica's encoding leaves unmapped: every
    string is shown, whatever its place in the array."""
    return operand_document(b"BT /F1 12 Tf [" + b"(a) 1 " * pairs + b"(\\200)] TJ ET\n")


def dash_array_of_halves(elements: int = 10_000_000) -> bytes:
    """A dash array of `elements` numbers .5 ending with one out of range:
    every element meets the number limits."""
    return operand_document(b"[" + b".5 " * elements + b"99999999999] 0 d 0 0 1 1 re f\n")


def property_list_of_many_entries(entries: int = 6_000_000) -> bytes:
    """/Span with an inline property list of `entries` entries /A 1 before
    /Lang, /ActualText and /MCID (40 MB of content from 40 KB): the entries
    read at its end decide the tagging and language findings."""
    return operand_document(b"/Span << " + b"/A 1 " * entries +
                            b"/Lang (1-invalid) /ActualText (x) /MCID 0 >> BDC BT /F1 12 Tf (a) Tj ET EMC\n")


def property_list_of_repeated_keys(entries: int = 4_000_000) -> bytes:
    """/P with an inline property list that repeats /MCID `entries` times
    (the last one wins), and a nested array value: what the checks read
    stays bounded whatever the entries repeat."""
    return operand_document(b"/P << /X [[1]] " + b"/MCID 7 " * entries +
                            b"/MCID 0 /Lang [(en)] >> BDC BT /F1 12 Tf (a) Tj ET EMC\n")


def nested_arrays(depth: int = 10_000_000) -> bytes:
    """A TJ operand of arrays nested `depth` deep around one string (20 MB
    of content from 20 KB): each open array is an element of the one
    around it."""
    return operand_document(b"BT /F1 12 Tf " + b"[" * depth + b"(\\200)" + b"]" * depth + b" TJ ET\n")


def unclosed_arrays(depth: int = 10_000_000) -> bytes:
    """`depth` arrays opened and never closed (10 MB of content from 10 KB):
    the scan before execution keeps each open array until the end."""
    return operand_document(b"0 0 1 1 re f " + b"[" * depth + b"\n")


def inline_image_of_a_long_decode_array(elements: int = 10_000_000) -> bytes:
    """An inline image whose /D array holds `elements` numbers, the last out
    of range: the image dictionary meets the number limits."""
    return operand_document(b"BI /W 1 /H 1 /BPC 8 /CS /G /D [" + b"0 " * elements +
                            b"99999999999] ID x EI\n")


# ---------------------------------------------------------------------------

# Name, builder and the arguments of a reduced size: the same shape, quick
# enough for every profile in a test.
# ---------------------------------------------------------------------------
# Document structure reached again: shared kids, long chains, long arrays


def page_listed_under_a_long_parent_chain(outer: int = 1_000, inner: int = 1_000, chain: int = 250) -> bytes:
    """One page listed `outer` × `inner` times through two levels of /Pages
    nodes; its /Parent leads through `chain` dictionaries that set nothing,
    so each of its inherited entries (five boxes, resources, the glyph-name
    pass's resources) is looked up along the whole chain: a lookup per
    listing costs listings × chain, and a chain checked for loops by a
    linear search costs chain² per lookup."""
    objects: dict[int, bytes | str] = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: f"<< /Type /Pages /Kids [{' 3 0 R' * outer}] /Count {outer * inner} >>",
        3: f"<< /Type /Pages /Parent 2 0 R /Kids [{' 10 0 R' * inner}] /Count {inner} >>",
        4: pdfbuild.stream("", b"0 0 1 1 re f"),
        10: "<< /Type /Page /Parent 100 0 R /Contents 4 0 R /MediaBox [0 0 10 10] >>",
    }
    for k in range(chain):
        objects[100 + k] = f"<< /Parent {101 + k} 0 R >>" if k + 1 < chain else "<< >>"
    return pdfbuild.pdf(objects)


def field_chain_over_a_long_kids_array(depth: int = 250, kids: int = 450_000) -> bytes:
    """A chain of `depth` fields, each the only kid of the one before, whose
    last field's /Kids is an array of `kids` zeros: a walk that pushes every
    kid with its label (about 8 bytes a level) holds kids × depth × 8 bytes
    at once."""
    objects: dict[int, bytes | str] = {50: "[" + "0 " * kids + "]"}
    for k in range(depth):
        kids_entry = f"[{101 + k} 0 R]" if k + 1 < depth else "50 0 R"
        objects[100 + k] = f"<< /T (f{k}) /Kids {kids_entry} >>"
    return pdfbuild.document(version="1.7", extra_objects=objects, catalog_extra="/AcroForm << /Fields [100 0 R] >>")


def action_chain_over_a_long_next_array(depth: int = 257, width: int = 450_000) -> bytes:
    """The open action starts a chain of `depth` actions linked by /Next;
    the last one's /Next is an array of `width` zeros: a walk that pushes
    every element with its label (a few bytes a link, for up to the depth
    limit's links) holds width × depth × 6 bytes at once."""
    objects: dict[int, bytes | str] = {50: "[" + "0 " * width + "]"}
    for k in range(depth):
        next_entry = f"{101 + k} 0 R" if k + 1 < depth else "50 0 R"
        objects[100 + k] = f"<< /S /URI /URI (x) /Next {next_entry} >>"
    return pdfbuild.document(version="1.7", extra_objects=objects, catalog_extra="/OpenAction 100 0 R")


def structure_kids_through_reference_chains(kids: int = 120_000, chain: int = 250) -> bytes:
    """A Div whose /K lists `kids` times the first of `chain` objects, each
    nothing but a reference to the next, the last a Span: every resolution
    of a kid runs the chain, and a chain checked for loops by a linear
    search costs chain² per resolution."""
    objects: dict[int, bytes | str] = {
        5: "<< /Type /StructTreeRoot /K [6 0 R] >>",
        6: "<< /S /Div /P 5 0 R /K 9 0 R >>",
        9: "[" + " 500 0 R" * kids + "]",
    }
    for k in range(chain):
        objects[500 + k] = f"{501 + k} 0 R" if k + 1 < chain else "<< /S /Span /P 6 0 R >>"
    return tagged(objects, 5)


def name_tree_kids_through_reference_chains(kids: int = 120_000, chain: int = 250) -> bytes:
    """An EmbeddedFiles name tree whose root's /Kids lists `kids` times the
    first of `chain` objects, each nothing but a reference to the next, the
    last a leaf: every visit of a kid runs the chain."""
    objects: dict[int, bytes | str] = {100: "<< /Kids [" + " 500 0 R" * kids + "] >>"}
    for k in range(chain):
        objects[500 + k] = f"{501 + k} 0 R" if k + 1 < chain else "<< /Names [] >>"
    return pdfbuild.document(extra_objects=objects, catalog_extra="/Names << /EmbeddedFiles 100 0 R >>",
                             version="1.7")


def fields_through_reference_chains(fields: int = 120_000, chain: int = 250) -> bytes:
    """An AcroForm whose /Fields lists `fields` times the first of `chain`
    objects, each nothing but a reference to the next, the last a text
    field: every visit of a listing runs the chain."""
    objects: dict[int, bytes | str] = {100: "<< /Fields [" + " 500 0 R" * fields + "] >>"}
    for k in range(chain):
        objects[500 + k] = f"{501 + k} 0 R" if k + 1 < chain else "<< /T (a) /FT /Tx >>"
    return pdfbuild.document(extra_objects=objects, catalog_extra="/AcroForm 100 0 R", version="1.7")


def tables_sharing_long_kids(tables: int = 3_000, kids: int = 3_000) -> bytes:
    """A Div lists one Table `tables` times; the Table's /K is an array of
    `kids` Spans. The Table's rules (kid types, captions, heads and feet,
    its grid) scan its kids several times on each visit: tables × kids ×
    the scans, while its visits cost tables × kids kid visits."""
    objects: dict[int, bytes | str] = {
        5: "<< /Type /StructTreeRoot /K [6 0 R] >>",
        6: f"<< /S /Div /P 5 0 R /K [{' 8 0 R' * tables}] >>",
        8: "<< /S /Table /P 6 0 R /K 9 0 R >>",
        9: "[" + " 20 0 R" * kids + "]",
        20: "<< /S /Span /P 8 0 R >>",
    }
    return tagged(objects, 5)


def parents_on_distinct_pages_sharing_kids(parents: int = 3_000, kids: int = 3_000) -> bytes:
    """`parents` Divs, each naming a page of its own in /Pg, share one /K
    array of `kids` Spans: every Span is met once under each parent, in a
    context of its own, so that no walk repeats another: parents × kids
    visits, and as many keys the memo of walks would keep."""
    objects: dict[int, bytes | str] = {
        5: "<< /Type /StructTreeRoot /K [" + "".join(f" {100 + p} 0 R" for p in range(parents)) + "] >>",
        9: "[" + "".join(f" {100 + parents + k} 0 R" for k in range(kids)) + "]",
    }
    for p in range(parents):
        objects[100 + p] = f"<< /Type /StructElem /S /Div /P 5 0 R /Pg {1_000_000 + p} 0 R /K 9 0 R >>"
    for k in range(kids):
        objects[100 + parents + k] = "<< /Type /StructElem /S /Span /P 100 0 R >>"
    return tagged(objects, 5)


def distinct_tables_sharing_long_kids(tables: int = 20_000, kids: int = 500) -> bytes:
    """`tables` distinct Tables (in object streams) share one /K array of
    `kids` Spans: the rules on a Table's kids, answered again for each
    Table, scan the shared array tables × several times."""
    objects: dict[int, bytes | str] = {
        1: "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 5 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>",
        4: pdfbuild.stream("", b"0 0 1 1 re f"),
        5: "<< /Type /StructTreeRoot /K [6 0 R] >>",
        6: "<< /S /Div /P 5 0 R /K 7 0 R >>",
        7: "[" + "".join(f" {100 + t} 0 R" for t in range(tables)) + "]",
        9: "[" + " 20 0 R" * kids + "]",
        20: "<< /S /Span /P 6 0 R >>",
    }
    for t in range(tables):
        objects[100 + t] = "<< /S /Table /P 6 0 R /K 9 0 R >>"
    return with_object_streams(objects, [list(range(100 + g, 100 + min(tables, g + 250))) for g in range(0, tables, 250)])


def tables_sharing_kids_of_long_role_names(tables: int = 1_000, kids: int = 1_000, roles: int = 10_000,
                                           prefix: int = 1_000) -> bytes:
    """`tables` listings of one Table whose /K holds `kids` listings of one
    kid typed by a role-mapped name; the role map (in an object stream) has
    `roles` names sharing a `prefix`-byte start, chained to TR: each type
    looked up compares names of `prefix` bytes along the map, once per kid
    per scan per visit."""
    start = "R" * prefix
    role_map = " ".join(f"/{start}{i} /{start}{i + 1}" for i in range(roles - 1)) + f" /{start}{roles - 1} /TR"
    return with_object_stream({
        1: "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 5 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>",
        4: pdfbuild.stream("", b"0 0 1 1 re f"),
        5: "<< /Type /StructTreeRoot /K [6 0 R] /RoleMap 7 0 R >>",
        6: f"<< /S /Div /P 5 0 R /K [{' 8 0 R' * tables}] >>",
        7: "<< " + role_map + " >>",
        8: "<< /S /Table /P 6 0 R /K 9 0 R >>",
        9: "[" + " 10 0 R" * kids + "]",
        10: f"<< /S /{start}0 /P 8 0 R >>",
    }, [7, 9])


def parent_tree_sharing_long_nums(listings: int = 20_000, pairs: int = 400_000) -> bytes:
    """A parent tree whose root lists one node `listings` times; the node's
    /Nums holds `pairs` pairs, all in an object stream of a few KB. An
    annotation's /StructParent indexes the tree: the pairs, read again at
    each listing, cost listings × pairs."""
    return with_object_stream({
        1: "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 5 0 R >>",
        2: "<< /Type /Pages /Kids [10 0 R] /Count 1 >>",
        4: pdfbuild.stream("", b"0 0 1 1 re f"),
        5: "<< /Type /StructTreeRoot /K [6 0 R] /ParentTree 7 0 R >>",
        6: "<< /S /P /P 5 0 R >>",
        7: f"<< /Kids [{' 8 0 R' * listings}] >>",
        8: "<< /Nums 9 0 R >>",
        9: "[" + "0 0 " * pairs + "]",
        10: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R /Annots 20 0 R >>",
        20: "[<< /Subtype /Square /Rect [0 0 1 1] /F 4 /StructParent 1 >>]",
    }, [7, 9])


def _pages_naming(objects: dict[int, bytes | str], pages: int, page_extra: str) -> list[list[int]]:
    """Adds a page tree (2) of `pages` pages (100, 101, ...) sharing content
    4 and `page_extra`; returns the page numbers in groups for object streams."""
    objects[2] = f"<< /Type /Pages /Kids [{' '.join(f'{100 + i} 0 R' for i in range(pages))}] /Count {pages} >>"
    objects[4] = pdfbuild.stream("", b"0 0 1 1 re f")
    for i in range(pages):
        objects[100 + i] = f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R {page_extra} >>"
    return [list(range(100 + g, 100 + min(pages, g + 250))) for g in range(0, pages, 250)]


def button_sharing_many_appearance_states(pages: int = 2_000, states: int = 300_000) -> bytes:
    """`pages` pages share an /Annots array of one button widget whose
    normal appearance is a dictionary (in an object stream) of `states`
    states, none a stream: searching the states for a stream, with a label
    per state, costs pages × states."""
    objects: dict[int, bytes | str] = {
        1: "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] >> >>",
        7: "<< /N 8 0 R >>",
        8: "<< " + "".join(f"/s{i} 0 " for i in range(states)) + ">>",
        9: "[<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /Rect [0 0 10 10] /F 4 /AP 7 0 R >>]",
    }
    return with_object_streams(objects, [[8]] + _pages_naming(objects, pages, "/Annots 9 0 R"))


def annotations_sharing_a_wide_appearance_dictionary(pages: int = 2_000, entries: int = 300_000) -> bytes:
    """`pages` pages share an /Annots array of one annotation whose /AP
    dictionary (in an object stream) has `entries` entries: every look-up of
    its /N, and every check of its keys, reads them all, pages × entries."""
    objects: dict[int, bytes | str] = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        7: "<< " + "".join(f"/s{i} 0 " for i in range(entries)) + ">>",
        9: "[<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /AP 7 0 R >>]",
    }
    return with_object_streams(objects, [[7]] + _pages_naming(objects, pages, "/Annots 9 0 R"))


def page_of_many_entries_listed_many_times(outer: int = 100, inner: int = 100, entries: int = 200_000) -> bytes:
    """One page dictionary (in an object stream) of `entries` entries,
    listed `outer` × `inner` times: every entry the passes look up in it
    (its boxes, resources, contents, annotations, actions...) reads them
    all, for each listing."""
    junk = "".join(f"/x{i} 0 " for i in range(entries))
    return with_object_streams({
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: f"<< /Type /Pages /Kids [{' 3 0 R' * outer}] /Count {outer * inner} >>",
        3: f"<< /Type /Pages /Parent 2 0 R /Kids [{' 10 0 R' * inner}] /Count {inner} >>",
        4: pdfbuild.stream("", b"0 0 1 1 re f"),
        10: f"<< /Type /Page /Parent 3 0 R /Contents 4 0 R /MediaBox [0 0 10 10] {junk}>>",
    }, [[10]])


def direct_page_listed_many_times(listings: int = 2_000, entries: int = 100_000) -> bytes:
    """A /Pages node whose /Kids (in an object stream) holds one page
    written in place, of `entries` entries, and which the root lists
    `listings` times: a copy of the page kept for each listing holds
    listings × entries entries."""
    junk = "".join(f"/x{i} 0 " for i in range(entries))
    return with_object_streams({
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: f"<< /Type /Pages /Kids [{' 3 0 R' * listings}] /Count {listings} >>",
        3: "<< /Type /Pages /Parent 2 0 R /Kids 5 0 R /Count 1 >>",
        4: pdfbuild.stream("", b"0 0 1 1 re f"),
        5: f"[<< /Type /Page /Parent 3 0 R /Contents 4 0 R /MediaBox [0 0 10 10] {junk}>>]",
    }, [[5]])



def pages_replaying_marked_text(pages: int = 200, runs: int = 5_000) -> bytes:
    """`pages` pages share one Flate content stream of `runs` text runs, each
    in marked content of its own MCID: the pages after the first replay the
    first's runs, each owned by its own page. A copy of every run for every
    page holds pages × runs runs."""
    content = b"".join(b"/P << /MCID %d >> BDC BT /F1 12 Tf 72 700 Td (Hi) Tj ET EMC\n" % i for i in range(runs))
    objects: dict[int, bytes | str] = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: f"<< /Type /Pages /Kids [{' '.join(f'{10 + i} 0 R' for i in range(pages))}] /Count {pages} >>",
        4: deflated("", content),
        5: "<< /Font << /F1 6 0 R >> >>",
        6: HELVETICA,
    }
    for i in range(pages):
        objects[10 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources 5 0 R >>"
    return pdfbuild.pdf(objects, version="1.7")


def content_padded_inside_its_stream(pages: int = 7, size: int = 32 * MiB, padding: int = 25_000_000,
                                     comments: bool = False) -> bytes:
    """A first page whose stored content stream holds `padding` bytes of
    spaces (or comment lines) around one path, then `pages` pages of Flate
    content of `size` bytes of short path operators each, which run the
    work budget out. Padding that bought budget by its stored bytes would
    let them all run."""
    unit = b"% " + b"c" * 77 + b"\n" if comments else b" " * 80
    padded = repeated(unit, padding // 2) + b"\n0 0 1 1 re f\n" + repeated(unit, padding - padding // 2)
    objects: dict[int, bytes | str] = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        5: "<< >>",
        9: pdfbuild.stream("", padded),
    }
    kids = ["10 0 R"] + [f"{100 + 2 * i} 0 R" for i in range(pages)]
    objects[2] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {len(kids)} >>"
    objects[10] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 9 0 R /Resources 5 0 R >>"
    data = deflated("", repeated(b"0 0 m\n", size))
    for i in range(pages):
        objects[101 + 2 * i] = data
        objects[100 + 2 * i] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {101 + 2 * i} 0 R "
                                "/Resources 5 0 R >>")
    return pdfbuild.pdf(objects, version="1.7")


PADDING_SHAPES = {
    "pairs": lambda size: repeated(b"q Q ", size),
    "numbers": lambda size: repeated(b"0 ", size),
    "string": lambda size: b"BX (" + b"x" * size + b") EX\n",
}


def empty_forms_after_cheap_padding(padding: str | None = "pairs", size: int = 24_000_000,
                                    uses: int = 4_000_000) -> bytes:
    """A page whose contents are a stored stream of `size` bytes of cheap
    tokens (`padding`: "pairs" of q Q, bare "numbers", or one "string" inside
    BX ... EX; none without it), then a Flate stream of `uses` /Fe Do of an
    empty form, which run the work budget out. Tokens that earned budget by
    their bytes, whatever running them costs, would let the forms all run."""
    objects: dict[int, bytes | str] = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [10 0 R] /Count 1 >>",
        5: "<< /XObject << /Fe 6 0 R >> >>",
        6: pdfbuild.stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", b""),
        8: deflated("", repeated(b"/Fe Do\n", 7 * uses)),
    }
    contents = "8 0 R"
    if padding:
        objects[7] = pdfbuild.stream("", PADDING_SHAPES[padding](size))
        contents = "[7 0 R 8 0 R]"
    objects[10] = f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {contents} /Resources 5 0 R >>"
    return pdfbuild.pdf(objects, version="1.7")


def empty_forms_beside_spaces(where: str = "before", size: int = 8_000_000, uses: int = 2_060_000,
                              operation: bytes = b"/Fe Do\n") -> bytes:
    """A page that paints an empty form `uses` times from a Flate stream (at
    the defaults near the edge of the work budget), with a stored stream of
    `size` spaces in its /Contents "before" or "after" that stream, or as the
    content of a second page ("page"). Space costs nothing to run wherever
    it stands, so each ends as the unpadded page does. `operation` paints
    the form (`1 /Fe Do` paints it too, as readers read it)."""
    objects: dict[int, bytes | str] = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        5: "<< /XObject << /Fe 6 0 R >> >>",
        6: pdfbuild.stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", b""),
        7: pdfbuild.stream("", b" " * size),
        8: deflated("", operation * uses),
    }
    contents = {"before": "[7 0 R 8 0 R]", "after": "[8 0 R 7 0 R]", "page": "8 0 R"}[where]
    kids = ["10 0 R", "11 0 R"] if where == "page" else ["10 0 R"]
    objects[2] = f"<< /Type /Pages /Kids [{' '.join(kids)}] /Count {len(kids)} >>"
    objects[10] = f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {contents} /Resources 5 0 R >>"
    if where == "page":
        objects[11] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R /Resources 5 0 R >>"
    return pdfbuild.pdf(objects, version="1.7")


def bare_font_selections(kind: str = "helvetica", streams: int = 8, size: int = 30_000_000) -> bytes:
    """A page whose /Contents are `streams` Flate streams of `size` bytes of
    font selections that show nothing: `/H 1 Tf ` of Helvetica by reference
    ("helvetica"), `/T 1 Tf /U 1 Tf ` of two Type 3 fonts in turn ("type3").
    Each `Tf` that looked its font up and made a selection of its own would
    cost many times what its four bytes earn back."""
    type3 = ("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [0.001 0 0 0.001 0 0] "
             "/CharProcs << /a 9 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> "
             "/FirstChar 97 /LastChar 97 /Widths [1000] >>")
    if kind == "helvetica":
        fonts, unit = "/H 6 0 R", b"/H 1 Tf "
    elif kind == "type3":
        fonts, unit = "/T 6 0 R /U 7 0 R", b"/T 1 Tf /U 1 Tf "
    else:
        raise ValueError(kind)
    objects: dict[int, bytes | str] = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        5: f"<< /Font << {fonts} >> >>",
        6: HELVETICA if kind == "helvetica" else type3,
        7: type3,
        9: pdfbuild.stream("", b"1000 0 d0 0 0 1 1 re f"),
    }
    data = deflated("", repeated(unit, size))
    for k in range(streams):
        objects[20 + k] = data
    contents = " ".join(f"{20 + k} 0 R" for k in range(streams))
    objects[3] = f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [{contents}] /Resources 5 0 R >>"
    return pdfbuild.pdf(objects, version="1.7")


def type0_fonts_sharing_a_name_keyed_cff(fonts: int = 100, glyphs: int = 65_535, operations: int = 450) -> bytes:
    """`fonts` Type 0 fonts whose CIDFontType0 descendants share one
    name-keyed CFF program of `glyphs` glyphs, each glyph calling a global
    subroutine of `operations` operations before its width (100, where /DW
    says 1000); every font shows every glyph. Every shown CID of every font
    differs in width: walking the advances per font, or making each
    finding's message, costs fonts × glyphs times as much."""
    subroutine = b"\x8c\x0c\x12" * operations + b"\x0b"  # 1 drop, ..., return
    charstring = b"\x20\x1d\xef\xbd\x16\x0e"  # callgsubr 0, 100 50 hmoveto (width 100), endchar
    program = cff_program([b"\x0e"] + [charstring] * (glyphs - 1), cid_keyed=False, global_subrs=[subroutine])
    return _type0_fonts_sharing_cff(program, fonts, range(1, glyphs))

def junk_startxref_sections_after_the_end(sections: int = 2_000_000) -> bytes:
    """A small document followed by `sections` startxref sections, each
    closed by a marker and naming no section, at distinct offsets, each
    after the header of an object that says /XRef but is no cross-reference
    stream: finding where the file ends steps back over every one of them,
    and a look at each offset, or a search for each object's stream keyword,
    would cost sections × the file's size."""
    document = pdfbuild.document(version="1.7")
    junk = b"".join(b"9 0 obj << /Type /XRef >>\nstartxref %d\n%%%%EOF\n" % (i % len(document))
                    for i in range(sections))
    return document + junk


# ---------------------------------------------------------------------------
# Shapes that outside fuzzing found costly once the parse let them through


def fonts_each_shown_once(fonts: int = 200_000, indirect: bool = False) -> bytes:
    """One page whose /Font resources hold `fonts` Helvetica dictionaries
    (direct, or each an object of its own), each set and shown once by
    `BT /Fi 1 Tf (a) Tj ET`: every font shown is a font use with its record
    of bytes, kept for the font checks, from a few bytes of the file."""
    numbers = list(range(100, 100 + fonts))
    objects: dict[int, bytes | str] = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources 5 0 R >>",
        4: deflated("", b"".join(b"BT /F%d 1 Tf (a) Tj ET\n" % k for k in range(fonts))),
    }
    if indirect:
        objects[5] = "<< /Font << " + " ".join(f"/F{k} {n} 0 R" for k, n in enumerate(numbers)) + " >> >>"
        for n in numbers:
            objects[n] = HELVETICA
        groups = [numbers[i:i + 250] for i in range(0, fonts, 250)] + [[5]]
    else:
        objects[5] = "<< /Font << " + " ".join(f"/F{k} {HELVETICA}" for k in range(fonts)) + " >> >>"
        groups = [[5]]
    return with_object_streams(objects, groups)


def indexed_spaces_each_named(spaces: int = 400_000, streams: int = 8, size: int = 30 * MiB) -> bytes:
    """A page whose /ColorSpace resources hold `spaces` direct
    `[/Indexed /DeviceRGB 0 <000000>]` arrays, and whose /Contents are
    `streams` Flate streams of `size` bytes of `/Ni cs 0 sc ` naming them in
    turn: every distinct name looks its space up and judges it."""
    objects: dict[int, bytes | str] = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        5: "<< /ColorSpace << " + " ".join(f"/N{k} [/Indexed /DeviceRGB 0 <000000>]" for k in range(spaces))
           + " >> >>",
    }
    cycle = b"".join(b"/N%d cs 0 sc " % k for k in range(spaces))
    data = deflated("", (cycle * (size // len(cycle) + 1))[:size])
    for k in range(streams):
        objects[20 + k] = data
    contents = " ".join(f"{20 + k} 0 R" for k in range(streams))
    objects[3] = f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [{contents}] /Resources 5 0 R >>"
    return with_object_streams(objects, [[5]])


def marked_runs_of_a_cmap_font(streams: int = 8, size: int = 20 * MiB) -> bytes:
    """`streams` pages, each a Flate stream of `size` bytes of marked-content
    sequences of distinct MCIDs, each showing a distinct run of 16 codes
    with a Type 0 font over UniJIS-UCS2-H: every run is kept for the
    checks after the content, so what they hold fills the memory account."""
    per_stream = size // 64
    return pages_of_text(CMAP_FONT, "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> >>",
                         (b"".join(b"/P <</MCID %d>> BDC <%s> Tj EMC\n"
                                   % (n, b"30%02x" % (n & 0x3F) * 15 + b"%04x" % (n >> 6 & 0xFFFF))
                                   for n in range(page * per_stream, (page + 1) * per_stream))
                          for page in range(streams)))


def marked_runs_of_a_simple_font(streams: int = 8, size: int = 20 * MiB) -> bytes:
    """`streams` pages, each a Flate stream of `size` bytes of marked-content
    sequences of distinct MCIDs, each showing 16 distinct bytes with
    Helvetica: a place for every MCID, each past the codes a place keeps
    in its record, until the budget runs out."""
    per_stream = size // 48
    return pages_of_text(HELVETICA, "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> >>",
                         (b"".join(b"/P <</MCID %d>> BDC (%s) Tj EMC\n" % (n, bytes(65 + (n + k) % 26 for k in range(16)))
                                   for n in range(page * per_stream, (page + 1) * per_stream))
                          for page in range(streams)))


def ladders_of_shared_divs(ladders: int = 2_500, levels: int = 60) -> bytes:
    """`ladders` chains of `levels` Divs, each Div's /K naming the next Div
    twice ([next next]): 2**levels paths down each ladder, which only the
    walks' memos keep from being walked."""
    objects: dict[int, bytes | str] = {}
    tops = []
    number = 100
    for _ in range(ladders):
        tops.append(f"{number} 0 R")
        for level in range(levels):
            if level + 1 == levels:
                objects[number] = "<< /Type /StructElem /S /Span >>"
            else:
                objects[number] = f"<< /Type /StructElem /S /Div /K [{number + 1} 0 R {number + 1} 0 R] >>"
            number += 1
    objects[5] = "<< /Type /StructTreeRoot /K [" + " ".join(tops) + "] >>"
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 5 0 R >>"
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"
    objects[4] = pdfbuild.stream("", b"0 0 1 1 re f")
    numbers = sorted(n for n in objects if n >= 100) + [5]
    return with_object_streams(objects, [numbers[i:i + 250] for i in range(0, len(numbers), 250)])


def pages_of_small_own_content(pages: int = 200_000, shared_first: bool = False) -> bytes:
    """`pages` pages (in object streams), each with a 20-byte content stream
    of its own showing one byte: every page is a run of its own, with what
    it keeps for the checks after the content. With `shared_first`, each
    page runs one stream that all share (`BT /F1 1 Tf `) before a short one
    of its own: every page keeps a record for replay, since another page
    lists its first stream, and no page replays another's."""
    objects: dict[int, bytes | str] = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        5: "<< /Font << /F1 6 0 R >> >>",
        6: HELVETICA,
    }
    if shared_first:
        objects[4] = pdfbuild.stream("", b"BT /F1 1 Tf ")
    first_page, first_content = 100, 100 + pages
    objects[2] = ("<< /Type /Pages /Kids [" + " ".join(f"{first_page + i} 0 R" for i in range(pages))
                  + f"] /Count {pages} >>")
    for i in range(pages):
        contents = f"[4 0 R {first_content + i} 0 R]" if shared_first else f"{first_content + i} 0 R"
        objects[first_page + i] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                   f"/Contents {contents} /Resources 5 0 R >>")
        objects[first_content + i] = pdfbuild.stream("", b"(a)Tj ET" if shared_first else b"BT /F1 1 Tf (a)Tj ET")
    packed = [first_page + i for i in range(pages)] + [2, 5, 6]
    return with_object_streams(objects, [packed[i:i + 250] for i in range(0, len(packed), 250)])


def pages_sharing_their_first_stream(pages: int = 200_000) -> bytes:
    """Pages of small content of their own, each run after one stream that
    all share: a replay record kept for every page."""
    return pages_of_small_own_content(pages, shared_first=True)


FIXTURES = [
    ("table_of_spanning_rows", table_of_spanning_rows, dict(rows=40, columns=6)),
    ("cells_sharing_long_headers", cells_sharing_long_headers, dict(cells=20, headers_size=2_000, width=4)),
    ("optional_content_config_repeated", optional_content_config_repeated, dict(repeats=6, name_size=2_000)),
    ("structure_reached_along_many_paths", structure_reached_along_many_paths, dict(levels=3, width=3, bad=2)),
    ("one_page_listed_many_times", one_page_listed_many_times, dict(times=50)),
    ("pages_sharing_an_annotation_array", pages_sharing_an_annotation_array, dict(pages=5, annotations=6)),
    ("pages_sharing_an_array_of_links", pages_sharing_an_array_of_links, dict(pages=5, links=6)),
    ("pages_sharing_annotations_with_appearances", pages_sharing_annotations_with_appearances,
     dict(pages=5, annotations=6)),
    ("pages_of_own_resources_sharing_annotations_with_appearances",
     lambda **kw: pages_sharing_annotations_with_appearances(own_resources=True, **kw), dict(pages=5, annotations=6)),
    ("structure_tree_sharing_kids", structure_tree_sharing_kids, dict(levels=4)),
    ("parents_on_distinct_pages_sharing_kids", parents_on_distinct_pages_sharing_kids, dict(parents=4, kids=5)),
    ("embedded_fan_out_of_large_content", embedded_fan_out_of_large_content,
     dict(levels=2, copies=2, content_size=20_000)),
    ("embedded_chain_of_large_content", embedded_chain_of_large_content, dict(depth=3, content_size=20_000)),
    ("embedded_junk_starting_like_pdf", embedded_junk_starting_like_pdf, dict(files=3, size=20_000)),
    ("xfa_packet_of_empty_elements", xfa_packet_of_empty_elements, dict(elements=2_000)),
    ("xfa_distinct_packets", xfa_distinct_packets, dict(packets=3, elements=500)),
    ("xfa_packet_of_open_elements", xfa_packet_of_open_elements, dict(elements=2_000)),
    ("xfa_declaration_beside_a_deep_branch", xfa_declaration_beside_a_deep_branch, dict(depth=300)),
    ("xfa_element_of_many_attributes", xfa_element_of_many_attributes, dict(attributes=2_000)),
    ("xfa_element_of_many_namespaces", xfa_element_of_many_namespaces, dict(declarations=1_000)),
    ("tounicode_wide_ranges", tounicode_wide_ranges, dict(ranges=2, codes=300, destination_size=40)),
    ("tounicode_array_members", tounicode_array_members, dict(size=20_000)),
    ("fonts_with_large_programs", fonts_with_large_programs, dict(fonts=3, size=20_000)),
    ("annotations_sharing_a_form_chain", annotations_sharing_a_form_chain, dict(annotations=5, forms=8)),
    ("embedded_copies_of_text", embedded_copies_of_text, dict(levels=2, copies=2, content_size=20_000)),
    ("pages_sharing_large_content", pages_sharing_large_content, dict(pages=3, size=20_000)),
    ("form_fan_out", form_fan_out, dict(depth=8)),
    ("form_fan_out_distinct_names", lambda **kw: form_fan_out(distinct_names=True, **kw), dict(depth=8)),
    ("pattern_fan_out", pattern_fan_out, dict(depth=8)),
    ("pattern_fan_out_one_name", lambda **kw: pattern_fan_out(distinct_names=False, **kw), dict(depth=8)),
    ("soft_mask_fan_out", soft_mask_fan_out, dict(depth=8)),
    ("soft_mask_fan_out_one_name", lambda **kw: soft_mask_fan_out(distinct_names=False, **kw), dict(depth=8)),
    ("image_mask_fan_out", image_mask_fan_out, dict(depth=8)),
    ("cid_widths_of_many_groups", cid_widths_of_many_groups, dict(groups=40, cids=30)),
    ("fonts_sharing_a_type1_program", fonts_sharing_a_type1_program, dict(fonts=3, padding=2_000)),
    ("fonts_sharing_cff_widths", fonts_sharing_cff_widths, dict(fonts=3, cids=40)),
    ("fonts_naming_glyphs_a_shared_cff_lacks", fonts_naming_glyphs_a_shared_cff_lacks, dict(fonts=3, glyphs=300)),
    ("fonts_sharing_a_tounicode_cmap", fonts_sharing_a_tounicode_cmap, dict(fonts=3, entries=300)),
    ("fonts_over_a_predefined_cmap", fonts_over_a_predefined_cmap, dict(fonts=3)),
    ("fonts_sharing_long_differences", fonts_sharing_long_differences, dict(fonts=3, names=300)),
    ("type1_fonts_sharing_long_differences",
     lambda fonts=2_000, **kw: fonts_sharing_long_differences(fonts=fonts, subtype="Type1", **kw),
     dict(fonts=3, names=300)),
    ("type0_fonts_sharing_a_subset_cidfont", type0_fonts_sharing_a_subset_cidfont, dict(fonts=3, glyphs=300)),
    ("truetype_fonts_sharing_many_cmap_subtables", truetype_fonts_sharing_many_cmap_subtables,
     dict(fonts=3, records=300)),
    ("symbolic_truetype_fonts_sharing_many_cmap_subtables",
     lambda **kw: truetype_fonts_sharing_many_cmap_subtables(symbolic=True, **kw), dict(fonts=3, records=300)),
    ("programs_of_many_cmap_subtables", programs_of_many_cmap_subtables, dict(fonts=3, records=300)),
    ("type1c_subsets_sharing_a_long_charset", type1c_subsets_sharing_a_long_charset, dict(fonts=3, glyphs=300)),
    ("type0_fonts_sharing_long_widths", type0_fonts_sharing_long_widths, dict(fonts=3, groups=300)),
    ("encoding_cmaps_of_many_mappings", encoding_cmaps_of_many_mappings, dict(entries=300)),
    ("pages_of_fonts_sharing_an_encoding", pages_of_fonts_sharing_an_encoding, dict(pages=3, names=30)),
    ("pages_of_cidfonts_sharing_widths_and_maps", pages_of_cidfonts_sharing_widths_and_maps,
     dict(pages=3, groups=30, cids=300)),
    ("content_behind_filter_chains", content_behind_filter_chains, dict(pages=3, size=20_000)),
    ("content_behind_failing_filter_chains", lambda **kw: content_behind_filter_chains(failing=True, **kw),
     dict(pages=3, size=20_000)),
    ("type3_fonts_sharing_large_charprocs", type3_fonts_sharing_large_charprocs,
     dict(fonts=3, procs=300, names=600)),
    ("font_resources_of_many_names", font_resources_of_many_names, dict(names=300, selections=1_000)),
    ("direct_font_selected_many_times", direct_font_selected_many_times, dict(selections=1_000, widths=300)),
    ("direct_type3_font_selected_many_times",
     lambda selections=200_000, widths=2_000, **kw: direct_font_selected_many_times(
         selections=selections, widths=widths, type3=True, **kw), dict(selections=1_000, widths=300)),
    ("array_of_zeros_in_an_object_stream", array_of_zeros_in_an_object_stream, dict(zeros=1_000)),
    ("embedded_document_holding_zeros", embedded_documents_holding_zeros, dict(zeros=1_000)),
    ("embedded_documents_holding_zeros_three_deep", lambda **kw: embedded_documents_holding_zeros(levels=3, **kw),
     dict(zeros=1_000)),
    ("large_dictionary", large_dictionary, dict(entries=1_000)),
    ("large_dictionary_nothing_reaches", lambda **kw: large_dictionary(reached=False, **kw), dict(entries=1_000)),
    ("comments_in_a_reached_dictionary", comments_in_a_reached_dictionary,
     dict(pages=3, size=20_000, comments=20_000)),
    ("object_stream_with_trailing_bytes", object_stream_with_trailing_bytes, dict(zeros=1_000, trailing=20_000)),
    ("operands_before_one_operator", lambda **kw: operands_before_one_operator(place="page", **kw),
     dict(operands=5_000)),
    ("unclosed_marked_content", lambda **kw: unclosed_marked_content(place="page", **kw),
     dict(sequences=2_000)),
    ("unclosed_distinct_marked_content",
     lambda **kw: unclosed_distinct_marked_content(place="page", **kw), dict(sequences=2_000)),
    ("inline_images_before_execution",
     lambda **kw: inline_images_before_execution(place="page", **kw), dict(images=2_000)),
    ("operands_before_one_operator_in_form", lambda **kw: operands_before_one_operator(place="form", **kw),
     dict(operands=5_000)),
    ("unclosed_marked_content_in_form", lambda **kw: unclosed_marked_content(place="form", **kw),
     dict(sequences=2_000)),
    ("unclosed_distinct_marked_content_in_form",
     lambda **kw: unclosed_distinct_marked_content(place="form", **kw), dict(sequences=2_000)),
    ("inline_images_before_execution_in_form",
     lambda **kw: inline_images_before_execution(place="form", **kw), dict(images=2_000)),
    ("operands_before_one_operator_in_type3", lambda **kw: operands_before_one_operator(place="type3", **kw),
     dict(operands=5_000)),
    ("unclosed_marked_content_in_type3", lambda **kw: unclosed_marked_content(place="type3", **kw),
     dict(sequences=2_000)),
    ("unclosed_distinct_marked_content_in_type3",
     lambda **kw: unclosed_distinct_marked_content(place="type3", **kw), dict(sequences=2_000)),
    ("inline_images_before_execution_in_type3",
     lambda **kw: inline_images_before_execution(place="type3", **kw), dict(images=2_000)),
    ("operands_before_one_operator_in_appearance", lambda **kw: operands_before_one_operator(place="appearance", **kw),
     dict(operands=5_000)),
    ("unclosed_marked_content_in_appearance", lambda **kw: unclosed_marked_content(place="appearance", **kw),
     dict(sequences=2_000)),
    ("unclosed_distinct_marked_content_in_appearance",
     lambda **kw: unclosed_distinct_marked_content(place="appearance", **kw), dict(sequences=2_000)),
    ("inline_images_before_execution_in_appearance",
     lambda **kw: inline_images_before_execution(place="appearance", **kw), dict(images=2_000)),
    ("operands_before_one_operator_on_pages", lambda **kw: operands_before_one_operator(pages=8, **kw),
     dict(operands=5_000)),
    ("text_array_of_numbers", text_array_of_numbers, dict(elements=10_000)),
    ("text_array_of_numbers_on_pages", lambda **kw: text_array_of_numbers(pages=8, **kw), dict(elements=10_000)),
    ("text_array_of_pairs", text_array_of_pairs, dict(pairs=5_000)),
    ("dash_array_of_halves", dash_array_of_halves, dict(elements=10_000)),
    ("property_list_of_many_entries", property_list_of_many_entries, dict(entries=5_000)),
    ("property_list_of_repeated_keys", property_list_of_repeated_keys, dict(entries=5_000)),
    ("nested_arrays", nested_arrays, dict(depth=10_000)),
    ("unclosed_arrays", unclosed_arrays, dict(depth=10_000)),
    ("inline_image_of_a_long_decode_array", inline_image_of_a_long_decode_array, dict(elements=10_000)),
    ("pages_of_distinct_text", pages_of_distinct_content, dict(pages=3, size=20_000)),
    ("pages_of_distinct_paths", lambda **kw: pages_of_distinct_content(line=b"0 0 m\n", **kw),
     dict(pages=3, size=20_000)),
    ("pages_joined_many_times", pages_joined_many_times, dict(copies=3, base_pages=4, size=2_000)),
    ("reached_array_of_small_values", reached_array_of_small_values, dict(size=20_000)),
    ("output_intents_of_large_profiles", lambda **kw: distinct_streams_decoded_in_full("output_intents", **kw),
     dict(streams=3, size=20_000)),
    ("icc_spaces_of_large_profiles", lambda **kw: distinct_streams_decoded_in_full("icc_spaces", **kw),
     dict(streams=3, size=20_000)),
    ("jpx_images_behind_flate", lambda **kw: distinct_streams_decoded_in_full("jpx_images", **kw),
     dict(streams=3, size=20_000)),
    ("separations_with_large_tint_streams", lambda **kw: distinct_streams_decoded_in_full("tint_transforms", **kw),
     dict(streams=3, size=20_000)),
    ("separations_with_damaged_tint_streams",
     lambda **kw: distinct_streams_decoded_in_full("tint_transforms", damaged=True, **kw), dict(streams=3, size=20_000)),
    ("embedded_files_past_the_decoded_size_limit", embedded_files_past_the_decoded_size_limit,
     dict(files=3, size=20_000)),
    ("separations_sharing_a_large_array", separations_sharing_a_large_array, dict(spaces=5, values=100)),
    ("extgstates_sharing_a_large_halftone", extgstates_sharing_a_large_halftone, dict(states=5, colorants=20)),
    ("direct_extgstate_with_a_large_halftone_on_pages", direct_extgstate_on_pages, dict(pages=4, entries=20)),
    ("direct_extgstate_of_many_entries_on_pages", lambda **kw: direct_extgstate_on_pages(halftone=False, **kw),
     dict(pages=4, entries=20)),
    ("output_intent_listed_many_times", output_intent_listed_many_times, dict(times=20, hex_digits=100)),
    ("embedded_files_naming_one_large_spec", embedded_files_naming_one_large_spec, dict(names=20, entries=20)),
    ("embedded_files_tree_sharing_kids", embedded_files_tree_sharing_kids, dict(levels=4)),
    ("streams_sharing_a_filter_array", streams_sharing_a_filter_array, dict(streams=4, filters=30)),
    ("forms_sharing_a_filter_array", lambda **kw: streams_sharing_a_filter_array(forms=True, **kw),
     dict(streams=4, filters=30)),
    ("streams_sharing_an_array_of_pdfa2_filters",
     lambda filters=60_000, **kw: streams_sharing_a_filter_array(name="DCTDecode", filters=filters, **kw),
     dict(streams=4, filters=30)),
    ("devicen_spaces_sharing_many_colorants", devicen_spaces_sharing_many_colorants, dict(spaces=5, colorants=40)),
    ("separation_tints_of_many_entries", separation_tints_of_many_entries, dict(spaces=5, entries=40)),
    ("xfa_packets_failing_after_decoding", xfa_packets_failing_after_decoding, dict(packets=3, size=20_000)),
    ("pages_sharing_content_beside_padding", pages_sharing_content_beside_padding,
     dict(pages=4, size=20_000, padding=20_000)),
    ("page_listed_under_a_long_parent_chain", page_listed_under_a_long_parent_chain,
     dict(outer=3, inner=4, chain=20)),
    ("field_chain_over_a_long_kids_array", field_chain_over_a_long_kids_array, dict(depth=12, kids=50)),
    ("action_chain_over_a_long_next_array", action_chain_over_a_long_next_array, dict(depth=12, width=50)),
    ("structure_kids_through_reference_chains", structure_kids_through_reference_chains, dict(kids=30, chain=20)),
    ("name_tree_kids_through_reference_chains", name_tree_kids_through_reference_chains, dict(kids=30, chain=20)),
    ("fields_through_reference_chains", fields_through_reference_chains, dict(fields=30, chain=20)),
    ("tables_sharing_long_kids", tables_sharing_long_kids, dict(tables=4, kids=6)),
    ("distinct_tables_sharing_long_kids", distinct_tables_sharing_long_kids, dict(tables=5, kids=6)),
    ("tables_sharing_kids_of_long_role_names", tables_sharing_kids_of_long_role_names,
     dict(tables=3, kids=4, roles=5, prefix=20)),
    ("parent_tree_sharing_long_nums", parent_tree_sharing_long_nums, dict(listings=4, pairs=10)),
    ("button_sharing_many_appearance_states", button_sharing_many_appearance_states, dict(pages=3, states=40)),
    ("annotations_sharing_a_wide_appearance_dictionary", annotations_sharing_a_wide_appearance_dictionary,
     dict(pages=3, entries=40)),
    ("page_of_many_entries_listed_many_times", page_of_many_entries_listed_many_times,
     dict(outer=2, inner=3, entries=40)),
    ("direct_page_listed_many_times", direct_page_listed_many_times, dict(listings=4, entries=40)),
    ("pages_replaying_marked_text", pages_replaying_marked_text, dict(pages=4, runs=20)),
    ("content_padded_inside_its_stream", content_padded_inside_its_stream,
     dict(pages=2, size=20_000, padding=20_000)),
    ("content_padded_with_comments_inside_its_stream",
     lambda **kw: content_padded_inside_its_stream(comments=True, **kw), dict(pages=2, size=20_000, padding=20_000)),
    ("extgstate_behind_a_reference_chain", lambda **kw: resource_behind_a_reference_chain("gs", **kw),
     dict(size=200_000)),
    ("extgstate_behind_a_reference_chain_in_eight_streams",
     lambda **kw: resource_behind_a_reference_chain("gs", streams=8, **kw), dict(size=200_000)),
    ("form_behind_a_reference_chain", lambda **kw: resource_behind_a_reference_chain("do", **kw),
     dict(size=200_000)),
    ("shading_behind_a_reference_chain", lambda **kw: resource_behind_a_reference_chain("sh", **kw),
     dict(size=200_000)),
    ("properties_behind_a_reference_chain", lambda **kw: resource_behind_a_reference_chain("bdc", **kw),
     dict(size=200_000)),
    ("pattern_behind_a_reference_chain", lambda **kw: resource_behind_a_reference_chain("scn", **kw),
     dict(size=200_000)),
    ("type3_font_behind_a_reference_chain", lambda **kw: resource_behind_a_reference_chain("type3", **kw),
     dict(size=200_000)),
    ("type0_fonts_sharing_a_name_keyed_cff", type0_fonts_sharing_a_name_keyed_cff,
     dict(fonts=3, glyphs=40, operations=20)),
    ("distinct_strings_of_an_identity_font", distinct_strings_shown, dict(streams=2, size=40_000)),
    ("distinct_short_strings_of_an_identity_font", lambda string=100, **kw: distinct_strings_shown(string=string, **kw),
     dict(streams=2, size=40_000)),
    ("distinct_strings_of_a_cmap_font", lambda **kw: distinct_strings_shown(font=CMAP_FONT, **kw),
     dict(streams=2, size=40_000)),
    ("distinct_short_strings_of_a_cmap_font",
     lambda string=100, **kw: distinct_strings_shown(string=string, font=CMAP_FONT, **kw),
     dict(streams=2, size=40_000)),
    ("distinct_marked_content_ids", distinct_marked_content_ids, dict(count=2_000)),
    ("forms_of_spaces_painted_once", forms_of_spaces, dict(forms=3, size=100_000)),
    ("appearances_of_spaces", lambda forms=8, **kw: forms_of_spaces(forms, appearances=True, **kw),
     dict(forms=3, size=100_000)),
    ("many_smaller_forms_of_spaces", lambda forms=60, size=4 * MiB: forms_of_spaces(forms, size),
     dict(forms=5, size=100_000)),
    ("nested_forms_of_spaces", nested_forms_of_spaces, dict(levels=3, size=100_000)),
    ("type3_fonts_of_distinct_glyph_names", type3_fonts_of_distinct_glyph_names, dict(fonts=4, names=20)),
    ("empty_forms_used_many_times", lambda **kw: empty_forms_after_cheap_padding(None, **kw),
     dict(size=2_000, uses=300)),
    ("empty_forms_after_q_q_pairs", empty_forms_after_cheap_padding, dict(size=2_000, uses=300)),
    ("empty_forms_after_fewer_q_q_pairs", lambda size=4_250_000, **kw: empty_forms_after_cheap_padding(size=size, **kw),
     dict(size=2_000, uses=300)),
    ("empty_forms_after_numbers", lambda **kw: empty_forms_after_cheap_padding("numbers", **kw),
     dict(size=2_000, uses=300)),
    ("empty_forms_after_a_string", lambda **kw: empty_forms_after_cheap_padding("string", **kw),
     dict(size=2_000, uses=300)),
    ("empty_forms_after_a_shorter_string",
     lambda size=1_500_000, **kw: empty_forms_after_cheap_padding("string", size=size, **kw),
     dict(size=2_000, uses=300)),
    ("junk_startxref_sections_after_the_end", junk_startxref_sections_after_the_end, dict(sections=200)),
    ("fonts_each_shown_once", fonts_each_shown_once, dict(fonts=300)),
    ("fonts_each_shown_once_fewer", lambda fonts=100_000, **kw: fonts_each_shown_once(fonts=fonts, **kw),
     dict(fonts=300)),
    ("indirect_fonts_each_shown_once", lambda **kw: fonts_each_shown_once(indirect=True, **kw), dict(fonts=300)),
    ("indexed_spaces_each_named", indexed_spaces_each_named, dict(spaces=300, streams=2, size=20_000)),
    ("marked_runs_of_a_cmap_font", marked_runs_of_a_cmap_font, dict(streams=2, size=20_000)),
    ("marked_runs_of_a_simple_font", marked_runs_of_a_simple_font, dict(streams=2, size=20_000)),
    ("ladders_of_shared_divs", ladders_of_shared_divs, dict(ladders=4, levels=12)),
    ("pages_of_small_own_content", pages_of_small_own_content, dict(pages=300)),
    ("pages_sharing_their_first_stream", pages_sharing_their_first_stream, dict(pages=300)),
]


def build(name: str, reduced: bool = False) -> bytes:
    for fixture_name, make, small in FIXTURES:
        if fixture_name == name:
            return make(**small) if reduced else make()
    raise KeyError(name)


def write_all(directory: str, substrings: list[str] | None = None, reduced: bool = False) -> list[str]:
    """Writes the chosen fixtures as `<name>.pdf`; returns their paths."""
    os.makedirs(directory, exist_ok=True)
    paths = []
    for name, _, _ in FIXTURES:
        if substrings and not any(s in name for s in substrings):
            continue
        path = os.path.join(directory, name + ".pdf")
        with open(path, "wb") as fh:
            fh.write(build(name, reduced))
        paths.append(path)
    return paths


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for written in write_all(sys.argv[1], sys.argv[2:]):
        print(f"{os.path.getsize(written):>12,}  {written}")
