#!/usr/bin/env python3
"""Writes the generated seeds of the reader and validation fuzz targets.

The public corpus reaches neither ASCII85 nor RunLength data, TIFF
predictors or AES-256 decryption; these small documents do. Each is written
to tests/fuzz/reader/gen_<name> and, behind a profile byte (0: the profile
the document declares), to tests/fuzz/validate/gen_<name>. Encrypted
variants are made with qpdf. XMP packets in other encodings and with
control characters go to tests/fuzz/xmp/gen_<name>. Run again after
changing a seed: the output is deterministic apart from qpdf's random keys.
"""
import base64
import os
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))
import pdfbuild  # noqa: E402

CONTENT = b"q 0 0 1 rg 10 10 100 100 re f Q BT /F1 12 Tf 20 150 Td (seed) Tj ET\n"


def ascii85(data: bytes) -> bytes:
    return base64.a85encode(data, wrapcol=60) + b"~>"


def run_length(data: bytes) -> bytes:
    # Literal runs of up to 128 bytes, repeats of 3 or more as one run.
    out = bytearray()
    i = 0
    while i < len(data):
        j = i
        while j < len(data) and j - i < 128 and data[j] == data[i]:
            j += 1
        if j - i >= 3:
            out += bytes([257 - (j - i), data[i]])
            i = j
            continue
        k = i
        while k < len(data) and k - i < 128 and not (k + 2 < len(data) and data[k] == data[k + 1] == data[k + 2]):
            k += 1
        out += bytes([k - i - 1]) + data[i:k]
        i = k
    return bytes(out) + b"\x80"


def tiff_predict(rows, colors: int) -> bytes:
    # Horizontal differencing of 8-bit samples, per component.
    out = bytearray()
    for row in rows:
        for i, value in enumerate(row):
            out.append((value - (row[i - colors] if i >= colors else 0)) & 0xFF)
    return bytes(out)


def png_up(rows) -> bytes:
    out = bytearray()
    previous = bytes(len(rows[0]))
    for row in rows:
        out.append(2)
        out += bytes((a - b) & 0xFF for a, b in zip(row, previous))
        previous = row
    return bytes(out)


def image(dictionary: str, data: bytes) -> bytes:
    return pdfbuild.stream("/Type /XObject /Subtype /Image " + dictionary, data)


def with_image(image_object: bytes) -> bytes:
    return pdfbuild.document(content=b"q 100 0 0 100 0 0 cm /Im1 Do Q\n",
                             page_extra="/Resources << /XObject << /Im1 20 0 R >> >>",
                             metadata=pdfbuild.xmp(part="2", conformance="B"),
                             extra_objects={20: image_object}, version="1.7")


def stream_running_past_the_end(past: int) -> bytes:
    """A stream without endstream whose /Length ends `past` bytes after the
    file; an object follows it."""
    def build(length: int) -> bytes:
        return pdfbuild.pdf({1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [] /Count 0 >>",
                             3: b"<< /Length %08d >>\nstream\nabc" % length, 4: "<< /A [<ABC>] >>"})
    sized = build(0)
    return build(len(sized) + past - (sized.index(b"stream\n") + 7))


def without_final_marker(data: bytes) -> bytes:
    return data[:-len(b"%%EOF\n")] if data.endswith(b"%%EOF\n") else data


def embedded_pdf(declared: dict) -> bytes:
    """An uncompressed embedded PDF: a startxref section inside stream data."""
    inner = pdfbuild.pdf({1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [] /Count 0 >>"})
    return pdfbuild.document(**declared, catalog_extra="/Names << /EmbeddedFiles << /Names [(i.pdf) 21 0 R] >> >>",
                             extra_objects={20: pdfbuild.stream("/Type /EmbeddedFile", inner),
                                            21: "<< /Type /Filespec /F (i.pdf) /EF << /F 20 0 R >> >>"})


def update_with_a_marker_in_its_stream(previous: bytes) -> bytes:
    """An incremental update whose content stream holds a marker."""
    out = bytearray(previous)
    content = pdfbuild.stream("", b"0 0 m\n%%EOF\n10 10 l S\n")
    offset = len(out)
    out += b"4 0 obj\n" + content + b"\nendobj\n"
    at = previous.rindex(b"startxref\n") + len(b"startxref\n")
    prev = int(previous[at:previous.index(b"\n", at)])
    xref_at = len(out)
    out += b"xref\n4 1\n%010d 00000 n \ntrailer\n<< /Size 30 /Root 1 0 R /Prev %d >>\n" % (offset, prev)
    out += b"startxref\n%d\n%%%%EOF\n" % xref_at
    return bytes(out)


def with_startxref_shifted(data: bytes, shift: int) -> bytes:
    """The last startxref of `data` off by `shift` bytes."""
    at = data.rindex(b"startxref") + len(b"startxref\n")
    end = data.index(b"\n", at)
    return data[:at] + b"%d" % (int(data[at:end]) + shift) + data[end:]


def plain_seeds():
    rows = [bytes((x * 3 + y * 5 + c) & 0xFF for x in range(8) for c in range(3)) for y in range(8)]
    ascii85_content = pdfbuild.stream("/Filter /ASCII85Decode", ascii85(CONTENT))
    run_length_content = pdfbuild.stream("/Filter /RunLengthDecode", run_length(CONTENT + b" " * 40))
    chained = pdfbuild.stream("/Filter [/ASCII85Decode /FlateDecode]", ascii85(zlib.compress(CONTENT)))
    ascii_hex = pdfbuild.stream("/Filter /ASCIIHexDecode", CONTENT.hex().encode() + b">")
    declared = dict(metadata=pdfbuild.xmp(part="1", conformance="B"))
    # A row in use whose generation does not fit 16 bits, as some writers
    # mark a deleted object (here object 5, which the catalog still names).
    deleted = pdfbuild.document(**declared, catalog_extra="/Gone 5 0 R", extra_objects={5: "(gone)"})
    row = b"%010d 00000 n \n" % deleted.index(b"5 0 obj")
    deleted = deleted.replace(row, b"0000000000 65536 n \n")
    # Objects left open to the end of the file, and bytes after the last
    # %%EOF line that would close them and name another section.
    after_eof = b") ] >> > endstream\nendobj\nxref\n0 1\n0000000000 65535 f \nstartxref\n0\n%%EO\n"
    string_left_open = pdfbuild.document(**declared, extra_objects={20: "[<ABC> (never closed"})
    stream_past_the_end = stream_running_past_the_end(40)
    # Markers that end nothing: in stream data, in strings, in an embedded
    # file's own startxref section, and in junk closing a section after the
    # end.
    marker_in_content = pdfbuild.document(**declared, content=b"0 0 m\n%%EOF is in this comment\n10 10 l S\n")
    return {
        "eof_marker_in_content_no_final_marker": without_final_marker(marker_in_content),
        "eof_marker_in_string_no_final_marker": without_final_marker(
            pdfbuild.document(**declared, extra_objects={20: "[(%%EOF) (after)]"})),
        "eof_embedded_pdf_no_final_marker": without_final_marker(embedded_pdf(declared)),
        "eof_update_marker_in_stream_no_final_marker": without_final_marker(
            update_with_a_marker_in_its_stream(pdfbuild.document(**declared))),
        "eof_junk_closing_a_section": string_left_open + after_eof.replace(b"%%EO\n", b"%%EOF\n"),
        # Damaged ends: an update whose startxref names no section (read at
        # the section it holds), junk sections after the end, and the
        # file's startxref restated without a marker.
        "eof_update_startxref_two_bytes_off": with_startxref_shifted(
            update_with_a_marker_in_its_stream(pdfbuild.document(**declared)), 2),
        "eof_two_junk_sections": marker_in_content + b"startxref 123 %%EOF\n" * 2,
        "eof_junk_section_and_bare_startxref": marker_in_content + b"startxref 123 %%EOF\nstartxref 123\n",
        "eof_restated_startxref": marker_in_content + marker_in_content[marker_in_content.rindex(b"startxref"):][:-6],
        "after_eof_string_left_open": string_left_open + after_eof,
        "after_eof_stream_past_the_end": stream_past_the_end + after_eof,
        "generation_past_16_bits": deleted,
        "ascii85": pdfbuild.document(**declared, extra_objects={4: ascii85_content}),
        "runlength": pdfbuild.document(**declared, extra_objects={4: run_length_content}),
        "ascii85_flate": pdfbuild.document(**declared, extra_objects={4: chained}),
        "asciihex": pdfbuild.document(**declared, extra_objects={4: ascii_hex}),
        "tiff_predictor": with_image(image(
            "/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode "
            "/DecodeParms << /Predictor 2 /Colors 3 /BitsPerComponent 8 /Columns 8 >>",
            zlib.compress(tiff_predict(rows, 3)))),
        "png_predictor": with_image(image(
            "/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode "
            "/DecodeParms << /Predictor 12 /Colors 3 /BitsPerComponent 8 /Columns 8 >>",
            zlib.compress(png_up(rows)))),
    }


def qpdf(source: bytes, *args: str) -> bytes:
    with tempfile.TemporaryDirectory() as work:
        src, dst = os.path.join(work, "in.pdf"), os.path.join(work, "out.pdf")
        with open(src, "wb") as fh:
            fh.write(source)
        subprocess.run(["qpdf", "--static-id", *args, "--", src, dst], check=True)
        with open(dst, "rb") as fh:
            return fh.read()


def xmp_seeds():
    packet = pdfbuild.xmp(part="2", conformance="U", title="seed \u00e9\u4e2d")
    body = packet.decode("utf-8")
    return {
        "utf8_bom": b"\xef\xbb\xbf" + packet,
        "utf16be": "\ufeff".encode("utf-16-be") + body.encode("utf-16-be"),
        "utf16le": "\ufeff".encode("utf-16-le") + body.encode("utf-16-le"),
        "utf32be": "\ufeff".encode("utf-32-be") + body.encode("utf-32-be"),
        "controls": packet.replace(b"seed", b"se\x01ed&#2;&#x1F;"),
        "latin1": packet.replace("\u00e9".encode(), b"\xe9"),
        # Nesting around the bounds: the packet's (128 levels) and the XML
        # reader's (256 levels, as XFA packets meet it).
        "nesting_past_packet_bound": packet.replace(b"seed", nested(129, b"seed")),
        "nesting_at_reader_bound": nested(255, b"<dynamicRender>required</dynamicRender>"),
        "nesting_past_reader_bound": nested(256, b"<dynamicRender>required</dynamicRender>"),
        "nesting_past_reader_bound_after_match": b"<r><dynamicRender>required</dynamicRender>"
                                                 + nested(256, b"") + b"</r>",
        "nesting_never_closed": b"<a>" * 5000,
    }


def nested(levels: int, inner: bytes) -> bytes:
    return b"<a>" * levels + inner + b"</a>" * levels


def main():
    for name, data in sorted(xmp_seeds().items()):
        with open(os.path.join(HERE, "xmp", "gen_" + name), "wb") as fh:
            fh.write(data)
    seeds = plain_seeds()
    base = seeds["tiff_predictor"]
    seeds["aes256"] = qpdf(base, "--encrypt", "", "", "256")
    seeds["aes128"] = qpdf(base, "--encrypt", "", "", "128", "--use-aes=y")
    seeds["rc4_40"] = qpdf(base, "--allow-weak-crypto", "--encrypt", "", "", "40")
    seeds["aes256_object_streams"] = qpdf(base, "--object-streams=generate", "--encrypt", "", "", "256")
    seeds["object_streams"] = qpdf(seeds["ascii85"], "--object-streams=generate")
    seeds["eof_xref_stream_startxref_two_bytes_off"] = with_startxref_shifted(seeds["object_streams"], 2)
    for name, data in sorted(seeds.items()):
        for target, prefix in (("reader", b""), ("validate", b"\x00")):
            directory = os.path.join(HERE, target)
            os.makedirs(directory, exist_ok=True)
            with open(os.path.join(directory, "gen_" + name), "wb") as fh:
                fh.write(prefix + data)


if __name__ == "__main__":
    main()
