#!/usr/bin/env python3
"""Writes seeds that reach the costly shapes of tests/hostile_fixtures.py,
small: tables with spanning TH and TD cells, /Headers, /Scope and IDs; XFA
packets; ToUnicode CMaps with long destinations and many ranges; embedded
PDFs nested in embedded PDFs. Documents go to tests/fuzz/validate/gen_<name>
(behind a profile byte: 0, the document's own declaration, and the
accessibility profile where tagging matters) and, where the interactive
walks read them, to tests/fuzz/interactive/gen_<name>.pdf; CMap texts to
tests/fuzz/cmap/gen_<name>; XML texts to tests/fuzz/xmp/gen_<name>. Run again after changing a seed; the output is
deterministic.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "python"))
import hostile_fixtures as fx  # noqa: E402
import pdfbuild  # noqa: E402

UA_PROFILE_BYTE = b"\x09"  # none, then the nine profiles in declared order: 9 is the last, PDF/UA-1


def table_with_headers() -> bytes:
    """Header cells with IDs, /Scope and spans, data cells naming them in
    /Headers (one unknown), a row span past the last row, and a cell whose
    attributes are an array mixing a shared object and a revision number."""
    objects = {
        5: "<< /Type /StructTreeRoot /K [6 0 R] /IDTree << /Names [(h1) 20 0 R (h2) 21 0 R] >> >>",
        6: "<< /S /Table /P 5 0 R /K [7 0 R 8 0 R 9 0 R] >>",
        7: "<< /S /TR /P 6 0 R /K [20 0 R 21 0 R] >>",
        8: "<< /S /TR /P 6 0 R /K [22 0 R 23 0 R] >>",
        9: "<< /S /TR /P 6 0 R /K [24 0 R] >>",
        20: "<< /S /TH /P 7 0 R /ID (h1) /A << /O /Table /Scope /Column /ColSpan 2 >> >>",
        21: "<< /S /TH /P 7 0 R /ID (h2) /A << /O /Table /Scope /Both >> >>",
        22: "<< /S /TD /P 8 0 R /A [30 0 R 0] >>",
        23: "<< /S /TD /P 8 0 R /A << /O /Table /Headers [(h2) (nowhere)] /RowSpan 4 >> >>",
        24: "<< /S /TD /P 9 0 R /A << /O /Table /ColSpan 3 >> >>",
        30: "<< /O /Table /Headers [(h1)] >>",
    }
    return fx.tagged(objects, 5)


def tounicode_cmap(ranges: int, destination_size: int, shown: bytes) -> bytes:
    """A ToUnicode CMap of `ranges` bfranges (alternately with a string and
    an array destination) whose string destinations are `destination_size`
    bytes; the leading byte shows the last `len(shown)` bytes."""
    lines = [b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap",
             b"1 begincodespacerange <0000> <FFFF> endcodespacerange", b"%d beginbfrange" % ranges]
    for r in range(ranges):
        low = (r * 97) & 0xFF00
        if r % 2:
            lines.append(b"<%04X> <%04X> [<0041> <%s>]" % (low, low + 1, (b"\x00\x42" * 4).hex().encode()))
        else:
            lines.append(b"<%04X> <%04X> <%s>" % (low, low + 0xFF, bytes([0, 0x41 + r % 26] * (destination_size // 2)).hex().encode()))
    lines += [b"endbfrange", b"endcmap end end", shown]
    return bytes([len(shown)]) + b"\n".join(lines)


def encoding_over_predefined_base(shown: bytes) -> bytes:
    """An encoding CMap over UniJIS-UTF16-H whose own entries override some
    of the base's chars and ranges and add a code space."""
    lines = [b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap",
             b"/UniJIS-UTF16-H usecmap",
             b"1 begincodespacerange <00> <20> endcodespacerange",
             b"2 begincidchar <3042> 1 <2122> 2 endcidchar",
             b"1 begincidrange <4E00> <4E10> 100 endcidrange",
             b"1 beginnotdefrange <00> <20> 3 endnotdefrange",
             b"endcmap end end", shown]
    return bytes([len(shown)]) + b"\n".join(lines)


def seeds():
    documents = {
        "table_spanning_rows": fx.table_of_spanning_rows(rows=6, columns=4),
        "table_shared_headers": fx.cells_sharing_long_headers(cells=8, headers_size=64, width=4),
        "table_headers": table_with_headers(),
        "structure_many_paths": fx.structure_reached_along_many_paths(levels=3, width=2),
        "xfa_empty_elements": fx.xfa_packet_of_empty_elements(elements=50),
        "xfa_distinct_packets": fx.xfa_document([b"<xdp><config><dynamicRender>required</dynamicRender></config></xdp>",
                                                 fx.empty_elements(20, b"b"),
                                                 b"<xdp><a><dynamicRender><![CDATA[requ]]>ired</dynamicRender>"]),
        "xfa_deep_branch": fx.xfa_declaration_beside_a_deep_branch(depth=300),
        "xfa_many_attributes": fx.xfa_element_of_many_attributes(attributes=200),
        "tounicode_wide_ranges": fx.tounicode_wide_ranges(ranges=3, codes=512, destination_size=64),
        "fonts_over_a_predefined_cmap": fx.fonts_over_a_predefined_cmap(fonts=2),
        "embedded_nested": fx.embedded_fan_out(2, 2, fx.content_document(200), shared=True),
        "embedded_copies": fx.embedded_fan_out(2, 2, fx.content_document(200), shared=False),
        "embedded_junk": fx.embedded_junk_starting_like_pdf(files=2, size=100),
    }
    interactive = {"xfa_empty_elements", "xfa_distinct_packets", "xfa_deep_branch", "xfa_many_attributes",
                   "embedded_nested", "embedded_copies", "embedded_junk"}
    tagged = {"table_spanning_rows", "table_shared_headers", "table_headers", "structure_many_paths"}
    cmaps = {
        "tounicode_long_destinations": tounicode_cmap(4, 400, b"\x00\x01\x01\x02"),
        "tounicode_many_ranges": tounicode_cmap(300, 4, b"\x12\x34"),
        "encoding_over_a_predefined_base": encoding_over_predefined_base(b"\x30\x42\x21\x22\x4e\x00\x00"),
    }
    return documents, interactive, tagged, cmaps


def xml_texts():
    """Packets nested past the tree's bound around a declaration, and a
    start tag of many attributes and namespace declarations."""
    declaration = b"<dynamicRender>required</dynamicRender>"
    branch = b"<s>" * 299 + b"</s>" * 299
    return {
        "xfa_declaration_before_deep_branch": b"<config>" + declaration + branch + b"</config>",
        "xfa_declaration_after_deep_branch": b"<config>" + branch + declaration + b"</config>",
        "xfa_declaration_below_deep_branch": b"<config>" + b"<s>" * 299 + declaration + b"</s>" * 299 + b"</config>",
        "xfa_many_attributes": b"<config" + b"".join(b" " + n + b"='x'" for n in fx.short_names(300))
                               + b" xmlns:p='u' p:a='1'>" + declaration + b"</config>",
    }


def write(directory: str, name: str, data: bytes) -> None:
    os.makedirs(os.path.join(HERE, directory), exist_ok=True)
    with open(os.path.join(HERE, directory, name), "wb") as fh:
        fh.write(data)


def main():
    documents, interactive, tagged, cmaps = seeds()
    for name, data in sorted(documents.items()):
        write("validate", "gen_" + name, b"\x00" + data)
        if name in tagged:
            write("validate", "gen_" + name + "_ua", UA_PROFILE_BYTE + data)
        if name in interactive:
            write("interactive", "gen_" + name + ".pdf", data)
    for name, data in sorted(cmaps.items()):
        write("cmap", "gen_" + name, data)
    for name, data in sorted(xml_texts().items()):
        write("xmp", "gen_" + name, data)


if __name__ == "__main__":
    main()
