#!/usr/bin/env python3
"""The shapes that buy more work or memory than their bytes cost: huge
operands, small files that spend the whole work budget, values bought by
decoded bytes, and padding that is read. Each is validated under each
profile in a fresh child (bench/measured.py, as bench/hostile_fixtures.py
does), printing the wall time, the child's peak resident size and the
outcome; a line over 5 s or 256 MB is flagged "!" (a file over 1 MB may
take 256 MB plus ten times its size: compare with bench/qpdf_side_by_side.py
on the files --keep writes); the flag uses that bound. Run by hand; the tests check only outcomes,
with the same shapes built small in tests/hostile_fixtures.py where the
engine's fixes added them.

- huge operands: a TJ array of 10 M numbers (also on 8 pages sharing the
  stream) or of 5 M string-number pairs, a dash array of 10 M numbers, a
  BDC property dictionary of 6 M entries, 10 M arrays never closed, an
  inline image whose /D array holds 10 M entries;
- deep graphics-state nesting: `q` nested 100,000 deep on a page and in a
  form, 15 M `q` never restored, 3 M `q` each saving a state unlike
  the one saved before it, and 200,000 `q` each after a large direct font
  selected in turn;
- the work budget's floor on small files: 30 MB of `BT /F1 1 Tf
  (abcdefgh) Tj ET` (Flate) run on 8 pages, `0 0 m` x 5 M on 8 pages;
- values bought by decoded bytes: an embedded document whose catalog holds
  an array of 15 M zeros (30 KB stored), also 3 levels down and at each of
  3 levels; an uncompressed reached array of 10 MB and of 60 MB of zeros; a
  dictionary of 6 M entries (30 MB), reached and unreached; 499,999
  namespace declarations and 499,999 prefixed attributes on one XFA
  element;
- values bought by a large file: an uncompressed reached array of 100 MB
  of short names (each costs about 13 times its bytes), and 24 MB of
  incompressible text in object streams beside 36 MB of short names that
  they unpack to (the tokens read there buy up to 16 times their stored bytes);
- bare font selections: 8 Flate streams of 30 MB of `/H 1 Tf ` (Helvetica
  by reference) or `/T 1 Tf /U 1 Tf ` (two Type 3 fonts in turn);
- spaces beside the work: 2,060,000 `/Fe Do` of an empty form, near the
  edge of the budget, alone and with 8 MB of spaces in a stream before
  them, after them or on a second page (each must end as the one alone),
  and 2,079,792 `1 /Fe Do`, which paint the form as `/Fe Do` does;
- memory kept for later passes: 8 Flate streams of 30 MB of distinct
  strings of 4,000 and of 100 bytes shown with a Type0 font over
  Identity-H and over a predefined CMap (text runs kept for the font
  checks), 860,000 distinct MCIDs each showing one byte of Helvetica, 8
  annotation appearances of 32 MiB of spaces each, 7 forms of 32 MiB
  painted by `Do`, 60 forms of 4 MiB (decoded forms kept for later uses);
- read padding: 200 pages sharing one 32 MiB content stream, alone and with
  60 MB of comments inside a dictionary the catalog names, a first page of
  30 MB of comment lines or of `0 0 m`, or 30 MB after the last object of
  an uncompressed object stream (each must buy no more work than reading
  it costs: the padded runs should end as soon as the one alone).

usage: scripts/python bench/costly_shapes.py [-f NAME-SUBSTRING ...] [-p PROFILE ...]
       [--timeout SECONDS] [--memory-limit MB] [--jobs N] [--keep DIR] [--module-dir DIR]
--module-dir runs the children with the _lumret built in DIR.
"""
from __future__ import annotations

import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
import hostile_fixtures as fx  # noqa: E402
from hostile_fixtures import pdfbuild  # noqa: E402

_spec = importlib.util.spec_from_file_location("hostile_bench", os.path.join(HERE, "hostile_fixtures.py"))
hostile_bench = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(hostile_bench)

PAD_UNIT = b"0123456789abcdef" * 4096


def padding_bytes(size: int) -> bytes:
    return (PAD_UNIT * (size // len(PAD_UNIT) + 1))[:size]


# ---------------------------------------------------------------------------
# Huge operands, repeated content and values bought by decoded bytes


def huge_operands_inputs():
    """Content whose operands are each one huge array or dictionary, or that
    opens arrays it never closes; each a Flate content stream of a few
    tens of kilobytes decoding to tens of megabytes."""
    image = b"BI /W 1 /H 1 /BPC 8 /CS /G /D [" + b"0 1 " * 5_000_000 + b"] ID x EI\n"
    return [
        ("tj_array_of_10m_numbers", lambda: fx.content_placed(b"BT [" + b"1 " * 10_000_000 + b"] TJ ET\n")),
        ("tj_array_of_10m_numbers_on_8_pages",
         lambda: fx.content_placed(b"BT [" + b"1 " * 10_000_000 + b"] TJ ET\n", pages=8)),
        ("tj_array_of_5m_string_number_pairs",
         lambda: fx.content_placed(b"BT [" + b"(a) 1 " * 5_000_000 + b"] TJ ET\n")),
        ("dash_array_of_10m_numbers", lambda: fx.content_placed(b"[" + b".5 " * 10_000_000 + b"] 0 d\n")),
        ("bdc_property_dictionary_of_6m_entries",
         lambda: fx.content_placed(b"/P << " + b"/A 1 " * 6_000_000 + b">> BDC EMC\n")),
        ("unclosed_arrays_10m", lambda: fx.content_placed(b"[" * 10_000_000 + b"\n")),
        ("inline_image_decode_array_of_10m_entries", lambda: fx.content_placed(image)),
    ]


def deep_nesting_inputs():
    """Graphics states saved deep, each restored exactly: 100,000 saves of one
    state on the page and in a form, and 15 M never restored (30 MB
    decoded), kept as one entry each; and 3 M saves of a state that differs
    from the one saved before it (27 MB decoded), each an entry charged to
    the work budget, which ends the run."""
    nested = b"q " * 100_000 + b"0 0 1 1 re f " + b"Q " * 100_000
    distinct = b"1 Tr q 0 Tr q " * 1_500_000 + b"0 0 1 1 re f " + b"Q " * 3_000_000
    return [
        ("q_nested_100k", lambda: fx.content_placed(nested)),
        ("q_nested_100k_in_a_form", lambda: fx.content_placed(nested, place="form")),
        ("q_unrestored_15m", lambda: fx.content_placed(b"q\n" * 15_000_000)),
        ("q_nested_3m_each_saving_a_new_state", lambda: fx.content_placed(distinct)),
        ("q_nested_200k_selecting_large_direct_fonts_in_turn", fonts_selected_in_turn_and_saved),
    ]


def fonts_selected_in_turn_and_saved(levels: int = 200_000, widths: int = 2_000) -> bytes:
    """Two direct fonts of `widths` widths each (about 10 KB), selected in
    turn with a save after each, `levels` deep: each `Tf` copies its font's
    dictionary, and a saved state holding its own copy would hold one per
    level."""
    font = ("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 0 /LastChar %d /Widths [%s] >>"
            % (widths - 1, " ".join(["500"] * widths)))
    content = b"/F1 1 Tf q /F2 1 Tf q " * (levels // 2) + b"Q " * levels
    return pdfbuild.pdf({
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [10 0 R] /Count 1 >>",
        4: fx.deflated("", content),
        10: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R "
            "/Resources << /Font << /F1 %s /F2 %s >> >> >>" % (font, font),
    }, version="1.7")


def work_budget_floor_inputs():
    """Small files that spend the whole work budget: 8 pages share one
    content stream, which is run on each."""
    text = b"BT /F1 1 Tf (abcdefgh) Tj ET\n"
    return [
        ("text_runs_on_8_pages", lambda: fx.content_document(30_000_000, line=text, pages=8)),
        ("moves_5m_on_8_pages", lambda: fx.content_placed(b"0 0 m\n" * 5_000_000, pages=8)),
    ]


def embedded_array_of_zeros(levels: int = 1, zeros: int = 15_000_000, every_level: bool = False) -> bytes:
    """A document embedding, `levels` deep, a document whose catalog holds an
    array of `zeros` zeros (30 MB of text stored in about 30 KB of Flate);
    with `every_level`, each embedded level's catalog holds such an array
    too (the outermost document's does not: it would be stored plain)."""
    array = b"[" + b"0 " * zeros + b"]"

    def level(inner: bytes | None, with_array: bool) -> bytes:
        objects: dict[int, bytes | str] = {
            2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>",
            4: pdfbuild.stream("", b"0 0 1 1 re f"),
        }
        catalog = b"<< /Type /Catalog /Pages 2 0 R"
        if with_array:
            catalog += b" /Zeros " + array
        if inner is not None:
            objects[20] = "<< /Type /Filespec /F (inner.pdf) /UF (inner.pdf) /EF << /F 21 0 R >> >>"
            objects[21] = fx.embedded_file(inner)
            catalog += b" /Names << /EmbeddedFiles << /Names [(inner.pdf) 20 0 R] >> >>"
        objects[1] = catalog + b" >>"
        return pdfbuild.pdf(objects, version="1.7")

    document = level(None, True)
    for k in range(levels):
        document = level(document, every_level and k < levels - 1)
    return document


def reached_value(value: bytes) -> bytes:
    """`value` written uncompressed as an object that the page names."""
    return pdfbuild.pdf({
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R /PieceInfo << /Z 10 0 R >> >>",
        4: pdfbuild.stream("", b"0 0 1 1 re f"),
        10: value,
    }, version="1.7")


def reached_array_of_small_values(size: int) -> bytes:
    """An uncompressed array of `size` bytes of zeros that the page names."""
    return reached_value(b"[" + b"0 " * (size // 2) + b"]")


def large_dictionary(entries: int = 6_000_000, reached: bool = True) -> bytes:
    """An uncompressed dictionary of `entries` entries /A 1 (30 MB), named by
    the page or by nothing."""
    return pdfbuild.pdf({
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R"
           + (" /PieceInfo << /Z 10 0 R >>" if reached else "") + " >>",
        4: pdfbuild.stream("", b"0 0 1 1 re f"),
        10: b"<< " + b"/A 1 " * entries + b">>",
    }, version="1.7")


def reached_array_of_short_names(size: int = 100_000_000) -> bytes:
    """An uncompressed array of `size` bytes of names /abcd that the page
    names: each name is held in about 13 times the bytes that write it."""
    return reached_value(b"[" + b"/abcd " * (size // 6) + b"]")


def object_streams_of_short_names(streams: int = 3, carried: int = 8_000_000, names: int = 2_000_000) -> bytes:
    """`streams` Flate object streams, each holding a string of `carried`
    bytes of random hexadecimal digits (stored in about half as many bytes)
    and an array of `names` names /abcd that deflate to almost nothing: the
    tokens read buy memory up to 16 times the stored bytes that carried them."""
    objects: dict[int, bytes | str] = {
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        4: pdfbuild.stream("", b"0 0 1 1 re f"),
    }
    held = []
    stream_objects = []
    for k in range(streams):
        text, array = 100 + 2 * k, 101 + 2 * k
        held += [f"/T{k} {text} 0 R /N{k} {array} 0 R"]
        objects[text] = b"<" + os.urandom(carried // 2).hex().encode() + b">"
        objects[array] = b"[" + b"/abcd " * names + b"]"
        stream_objects.append([text, array])
    objects[1] = "<< /Type /Catalog /Pages 2 0 R >>"
    objects[3] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R /PieceInfo << "
                  + " ".join(held) + " >> >>")
    return fx.with_object_streams(objects, stream_objects)


def xfa_namespaces_and_prefixed_attributes(count: int = 499_999) -> bytes:
    """One XFA element with `count` namespace declarations, each of its own
    prefix and name, and `count` attributes, one in each prefix: each count
    just under its own limit."""
    prefixes = fx.short_names(count)
    declarations = b"".join(b" xmlns:" + p + b"='urn:" + p + b"'" for p in prefixes)
    attributes = b"".join(b" " + p + b":x=''" for p in prefixes)
    return fx.xfa_document([b"<xdp" + declarations + attributes + b"><config/></xdp>"])


def bought_values_inputs():
    return [
        ("embedded_array_of_15m_zeros", embedded_array_of_zeros),
        ("embedded_array_of_15m_zeros_3_levels_down", lambda: embedded_array_of_zeros(levels=3)),
        ("embedded_array_of_15m_zeros_at_each_of_3_levels",
         lambda: embedded_array_of_zeros(levels=3, every_level=True)),
        ("reached_array_of_10mb_of_zeros", lambda: reached_array_of_small_values(10_000_000)),
        ("reached_array_of_60mb_of_zeros", lambda: reached_array_of_small_values(60_000_000)),
        ("dictionary_of_6m_entries_reached", large_dictionary),
        ("dictionary_of_6m_entries_unreached", lambda: large_dictionary(reached=False)),
        ("xfa_namespaces_and_prefixed_attributes", xfa_namespaces_and_prefixed_attributes),
        ("reached_array_of_100mb_of_short_names", reached_array_of_short_names),
        ("objstm_24mb_of_text_beside_short_names", object_streams_of_short_names),
    ]


# ---------------------------------------------------------------------------
# Padding that is read


def pages_sharing_content_padded(kind: str, size: int, pages: int = 200, content: int = 32 * 2**20) -> bytes:
    """`pages` pages sharing one Flate stream of `content` bytes of text
    operators, with `size` bytes of padding that is read: as comments inside
    a dictionary the catalog names ("dict"), as the content of a page of its
    own before the others, of comment lines ("comments") or of `0 0 m`
    ("moves"), or after the last object of an uncompressed object stream
    ("objstm"). Size 0: none."""
    line = fx.TEXT_LINE
    objects: dict[int, bytes | str] = {
        4: fx.deflated("", fx.repeated(line, content)),
        5: "<< /Font << /F1 6 0 R >> >>",
        6: fx.HELVETICA,
    }
    kids = [10 + i for i in range(pages)]
    catalog = "<< /Type /Catalog /Pages 2 0 R"
    if size and kind == "dict":
        comment = b"% " + b"padding " * 7 + b"\n"
        objects[7] = b"<< /Padded true\n" + fx.repeated(comment, size) + b">>"
        catalog += " /Padded 7 0 R"
    elif size and kind in ("comments", "moves"):
        unit = b"% " + b"padding " * 7 + b"\n" if kind == "comments" else b"0 0 m\n"
        objects[8] = pdfbuild.stream("", fx.repeated(unit, size))
        objects[9] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R /Resources 5 0 R >>"
        kids.insert(0, 9)  # first, so that it is read before the shared pages spend the budget
    objects[1] = catalog + " >>"
    objects[2] = f"<< /Type /Pages /Kids [{' '.join(f'{k} 0 R' for k in kids)}] /Count {len(kids)} >>"
    for i in range(pages):
        objects[10 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources 5 0 R >>"
    if not (size and kind == "objstm"):
        return pdfbuild.pdf(objects, version="1.7")
    # The catalog names a dictionary held in an uncompressed object stream
    # whose stored bytes run on `size` bytes past its last object.
    objects[1] = "<< /Type /Catalog /Pages 2 0 R /Padded 7 0 R >>"
    head, body = b"7 0\n", b"<< /Padded true >>\n"
    out = bytearray(b"%PDF-1.7\n" + pdfbuild.BINARY_COMMENT)
    rows: dict[int, bytes] = {}
    for number in sorted(objects):
        rows[number] = b"\x01" + len(out).to_bytes(4, "big") + b"\x00"
        out += b"%d 0 obj\n" % number + pdfbuild._bytes(objects[number]) + b"\nendobj\n"
    holder = max(objects) + 1
    rows[holder] = b"\x01" + len(out).to_bytes(4, "big") + b"\x00"
    out += b"%d 0 obj\n" % holder + pdfbuild.stream(f"/Type /ObjStm /N 1 /First {len(head)}",
                                                     head + body + padding_bytes(size)) + b"\nendobj\n"
    rows[7] = b"\x02" + holder.to_bytes(4, "big") + b"\x00"
    xref_number = holder + 1
    xref_at = len(out)
    rows[xref_number] = b"\x01" + xref_at.to_bytes(4, "big") + b"\x00"
    table = b"".join(rows.get(n, b"\x00\x00\x00\x00\x00\xff") for n in range(xref_number + 1))
    out += b"%d 0 obj\n" % xref_number + fx.deflated(
        f"/Type /XRef /Size {xref_number + 1} /W [1 4 1] /Root 1 0 R "
        "/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]", table) + b"\nendobj\n"
    out += b"startxref\n%d\n%%%%EOF\n" % xref_at
    return bytes(out)


def kept_memory_inputs():
    return [
        ("distinct_4000_byte_strings_identity_font", lambda: fx.distinct_strings_shown()),
        ("distinct_100_byte_strings_identity_font", lambda: fx.distinct_strings_shown(string=100)),
        ("distinct_4000_byte_strings_cmap_font", lambda: fx.distinct_strings_shown(font=fx.CMAP_FONT)),
        ("distinct_100_byte_strings_cmap_font", lambda: fx.distinct_strings_shown(string=100, font=fx.CMAP_FONT)),
        ("distinct_4000_byte_strings_helvetica", lambda: fx.distinct_strings_shown(font=fx.HELVETICA)),
        ("distinct_mcids_860k", lambda: fx.distinct_marked_content_ids()),
        ("appearances_8_of_32mib_spaces", lambda: fx.forms_of_spaces(8, appearances=True)),
        ("forms_7_of_32mib_spaces", lambda: fx.forms_of_spaces(7)),
        ("forms_60_of_4mib_spaces", lambda: fx.forms_of_spaces(60, 4 * fx.MiB)),
    ]


def read_padding_inputs():
    return [
        ("shared_content_200_pages", lambda: pages_sharing_content_padded("", 0)),
        ("shared_content_200_pages_60mb_in_a_dict", lambda: pages_sharing_content_padded("dict", 60_000_000)),
        ("shared_content_200_pages_30mb_comment_page",
         lambda: pages_sharing_content_padded("comments", 30_000_000)),
        ("shared_content_200_pages_30mb_moves_page", lambda: pages_sharing_content_padded("moves", 30_000_000)),
        ("shared_content_200_pages_30mb_objstm_tail", lambda: pages_sharing_content_padded("objstm", 30_000_000)),
    ]


def bare_font_selection_inputs():
    """8 Flate streams of 30 MB of font selections that show nothing, on one
    page: a font used to be looked up and made a selection at every `Tf`,
    for no more than the operator's bytes earned back."""
    return [
        ("tf_of_helvetica_by_reference_8x30mb", lambda: fx.bare_font_selections("helvetica")),
        ("tf_of_two_type3_fonts_in_turn_8x30mb", lambda: fx.bare_font_selections("type3")),
    ]


def spaces_beside_work_inputs():
    """2,060,000 uses of an empty form (near the edge of the work budget)
    with 8 MB of spaces in a stream of their own before them, after them or
    on a second page: each must end as the unpadded page does (a stream's
    bytes used to be charged before it ran and earned back as it ran, so
    spaces after the work needed budget the work had spent)."""
    return [
        ("empty_forms_near_the_budget", lambda: fx.empty_forms_beside_spaces(size=0)),
        ("empty_forms_near_the_budget_8mb_spaces_before", lambda: fx.empty_forms_beside_spaces("before")),
        ("empty_forms_near_the_budget_8mb_spaces_after", lambda: fx.empty_forms_beside_spaces("after")),
        ("empty_forms_near_the_budget_8mb_spaces_on_page_2", lambda: fx.empty_forms_beside_spaces("page")),
        ("empty_forms_near_the_budget_by_1_fe_do",
         lambda: fx.empty_forms_beside_spaces(size=0, uses=2_079_792, operation=b"1 /Fe Do\n")),
    ]


INPUTS = (huge_operands_inputs() + deep_nesting_inputs() + work_budget_floor_inputs() + bought_values_inputs()
          + kept_memory_inputs() + read_padding_inputs() + bare_font_selection_inputs() + spaces_beside_work_inputs())


def main() -> int:
    return hostile_bench.run_inputs(INPUTS, __doc__.split("\n\n")[0], default_profiles=["1b", "2u", "ua1"],
                                    default_timeout=150.0, prefix="shapes-", width=48)


if __name__ == "__main__":
    sys.exit(main())
