#!/usr/bin/env python3
"""Hostile files padded with bytes the validation never reads.

Each hostile part (tests/hostile_fixtures.py's generators, at full size) is
validated alone and padded: with bytes after its last end-of-file marker,
or with one stream that nothing references, added by a clean incremental
update. The last part, 200 pages sharing a 32 MiB content stream, is also
padded with bytes that are read: comments inside a dictionary the catalog
names, a page of its own whose content is comment lines or `0 0 m`, and
bytes after the last object of an uncompressed object stream; each must
buy no more work than its reading costs. Each run is a fresh child process under 1b, 2u and ua1 (bench/
measured.py's child: wall time, peak resident size, outcome). A
padded run must end within 1.5 times its unpadded time plus 0.05 s per MB
of padding plus 1 s, within its unpadded peak plus 2 bytes per byte of
padding plus 64 MB, and with the same outcome (the same error, or a report
where the unpadded file gets one); a line that does not is flagged "!".
Run by hand.

usage: scripts/python bench/padding_bench.py [-f NAME-SUBSTRING ...] [-p PROFILE ...]
       [--module-dir DIR] [--timeout SECONDS] [--keep DIR]
"""
from __future__ import annotations

import argparse
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
import hostile_fixtures as fixtures  # noqa: E402  (the generators, tests/)
import pdfbuild  # noqa: E402

# The child process and its measures.
from measured import run_child  # noqa: E402  (bench/)

MB = 1_000_000
PROFILES = {"1b": "PDF_A_1B", "2u": "PDF_A_2U", "ua1": "PDF_UA_1"}
PAD_UNIT = b"0123456789abcdef" * 4096


def three_arrays_of_zeros(zeros: int = 16_000_000) -> bytes:
    """Three arrays like array_of_zeros_in_an_object_stream's, each in a Flate
    object stream of its own, that the page names."""
    plain = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R "
           b"/PieceInfo << /X 10 0 R /Y 11 0 R /Z 12 0 R >> >>",
        4: pdfbuild.stream("", b"0 0 1 1 re f"),
    }
    out = bytearray(b"%PDF-1.7\n" + pdfbuild.BINARY_COMMENT)
    rows: dict[int, bytes] = {}
    for number, body in plain.items():
        rows[number] = b"\x01" + len(out).to_bytes(4, "big") + b"\x00"
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    for k, number in enumerate((10, 11, 12)):
        holder = 20 + k
        head = b"%d 0\n" % number
        body = b"[" + b"%d " % k * zeros + b"]\n"
        rows[holder] = b"\x01" + len(out).to_bytes(4, "big") + b"\x00"
        out += b"%d 0 obj\n" % holder + fixtures.deflated(f"/Type /ObjStm /N 1 /First {len(head)}",
                                                          head + body) + b"\nendobj\n"
        rows[number] = b"\x02" + holder.to_bytes(4, "big") + b"\x00"
    xref_number = 23
    xref_at = len(out)
    rows[xref_number] = b"\x01" + xref_at.to_bytes(4, "big") + b"\x00"
    table = b"".join(rows.get(n, b"\x00\x00\x00\x00\x00\xff") for n in range(xref_number + 1))
    out += b"%d 0 obj\n" % xref_number + fixtures.deflated(
        f"/Type /XRef /Size {xref_number + 1} /W [1 4 1] /Root 1 0 R "
        "/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]", table) + b"\nendobj\n"
    out += b"startxref\n%d\n%%%%EOF\n" % xref_at
    return bytes(out)


def pages_sharing_content_padded(kind: str, size: int, pages: int = 200, content: int = 32 * 2**20) -> bytes:
    """`pages` pages sharing one Flate stream of `content` bytes of text
    operators, with `size` bytes of padding that is read: as comments inside
    a dictionary the catalog names ("dict"), as the content of a page of its
    own before the others, of comment lines ("comments") or of `0 0 m`
    ("moves"), or after the last object of an uncompressed object stream
    ("objstm"). Size 0: none."""
    line = fixtures.TEXT_LINE
    objects: dict[int, bytes | str] = {
        4: fixtures.deflated("", fixtures.repeated(line, content)),
        5: "<< /Font << /F1 6 0 R >> >>",
        6: fixtures.HELVETICA,
    }
    kids = [10 + i for i in range(pages)]
    catalog = "<< /Type /Catalog /Pages 2 0 R"
    if size and kind == "dict":
        comment = b"% " + b"padding " * 7 + b"\n"
        objects[7] = b"<< /Padded true\n" + fixtures.repeated(comment, size) + b">>"
        catalog += " /Padded 7 0 R"
    elif size and kind in ("comments", "moves"):
        unit = b"% " + b"padding " * 7 + b"\n" if kind == "comments" else b"0 0 m\n"
        objects[8] = pdfbuild.stream("", fixtures.repeated(unit, size))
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
                                                     head + body + padding(size)) + b"\nendobj\n"
    rows[7] = b"\x02" + holder.to_bytes(4, "big") + b"\x00"
    xref_number = holder + 1
    xref_at = len(out)
    rows[xref_number] = b"\x01" + xref_at.to_bytes(4, "big") + b"\x00"
    table = b"".join(rows.get(n, b"\x00\x00\x00\x00\x00\xff") for n in range(xref_number + 1))
    out += b"%d 0 obj\n" % xref_number + fixtures.deflated(
        f"/Type /XRef /Size {xref_number + 1} /W [1 4 1] /Root 1 0 R "
        "/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]", table) + b"\nendobj\n"
    out += b"startxref\n%d\n%%%%EOF\n" % xref_at
    return bytes(out)


# (name, builder, paddings): a padding is (where, bytes), where is "eof" or
# "stream" (added to the part's bytes), or a kind of
# pages_sharing_content_padded (the part made again with the padding).
PARTS = [
    ("20 pages sharing a 32 MiB content stream", fixtures.pages_sharing_large_content,
     [("eof", 60 * MB), ("stream", 60 * MB)]),
    ("an embedded chain of large content", fixtures.embedded_chain_of_large_content,
     [("eof", 60 * MB), ("stream", 60 * MB)]),
    ("an array of 16 M zeros in an object stream", fixtures.array_of_zeros_in_an_object_stream,
     [("eof", 60 * MB), ("stream", 60 * MB)]),
    ("three such arrays", three_arrays_of_zeros, [("eof", 150 * MB)]),
    ("200 pages sharing a 32 MiB stream", lambda: fixtures.pages_sharing_large_content(pages=200),
     [("eof", 200 * MB)]),
    ("200 pages sharing a 32 MiB stream, read padding", lambda: pages_sharing_content_padded("", 0),
     # A content stream's or an object stream's decoded data is limited to
     # 32 MiB: 30 MB of padding there.
     [("dict", 60 * MB), ("comments", 30 * MB), ("moves", 30 * MB), ("objstm", 30 * MB)]),
]
WHERE = {"eof": "after EOF", "stream": "in a stream", "dict": "in a dict", "comments": "comment page",
         "moves": "0 0 m page", "objstm": "objstm tail"}


def padded(where: str, base: bytes, size: int) -> bytes:
    if where == "eof":
        return after_eof(base, size)
    if where == "stream":
        return unreferenced_stream(base, size)
    return pages_sharing_content_padded(where, size)


def padding(size: int) -> bytes:
    return (PAD_UNIT * (size // len(PAD_UNIT) + 1))[:size]


def after_eof(data: bytes, size: int) -> bytes:
    return data + b"\n" + padding(size)


def unreferenced_stream(data: bytes, size: int) -> bytes:
    """A clean incremental update that adds one stream of `size` bytes that
    nothing references: a new object, a cross-reference table for it and a
    trailer that names the previous section."""
    startxref = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
    root = re.findall(rb"/Root\s+(\d+\s+\d+\s+R)", data)[-1]
    sizes = [int(s) for s in re.findall(rb"/Size\s+(\d+)", data)]
    number = max(sizes) if sizes else 1000
    out = bytearray(data)
    if not out.endswith(b"\n"):
        out += b"\n"
    offset = len(out)
    out += b"%d 0 obj\n<< /Length %d >>\nstream\n" % (number, size)
    out += padding(size)
    out += b"\nendstream\nendobj\n"
    xref = len(out)
    out += b"xref\n%d 1\n%010d 00000 n \n" % (number, offset)
    out += b"trailer\n<< /Size %d /Root %s /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (number + 1, root, startxref, xref)
    return bytes(out)


def same_outcome(plain: str, padded: str) -> bool:
    if plain.startswith("error:") or padded.startswith("error:"):
        return plain == padded
    return padded.startswith(("valid", "failed"))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-f", "--part", action="append", default=[], help="parts whose name contains this")
    parser.add_argument("-p", "--profile", action="append", default=[], choices=sorted(PROFILES))
    parser.add_argument("--module-dir", help="the _lumret build to run (default: the one scripts/python finds)")
    parser.add_argument("--timeout", type=float, default=300.0, help="seconds per run (default 300)")
    parser.add_argument("--keep", help="write the files here and keep them (reused when present)")
    args = parser.parse_args()
    if args.module_dir:
        os.environ["PYTHONPATH"] = os.path.abspath(args.module_dir) + os.pathsep + os.environ.get("PYTHONPATH", "")
    profiles = args.profile or list(PROFILES)
    parts = [p for p in PARTS if not args.part or any(s in p[0] for s in args.part)]

    flagged = runs = 0
    with tempfile.TemporaryDirectory(prefix="padding-") as scratch:
        directory = args.keep or scratch
        print(f"{'part':44} {'padding':>14} {'prof':4} {'seconds':>8} {'peak MB':>8}  outcome")
        for name, make, paddings in parts:
            index = next(i for i, part in enumerate(PARTS) if part[0] == name)
            base = make()
            variants = [("alone", 0, base)] + [(f"+{size // MB} MB {WHERE[where]}", size, padded(where, base, size))
                                               for where, size in paddings]
            paths = []
            for label, size, data in variants:
                path = os.path.join(directory, f"part{index}-{len(paths)}.pdf")
                if not (args.keep and os.path.exists(path)):
                    with open(path, "wb") as fh:
                        fh.write(data)
                paths.append((label, size, path))
            del base, variants
            for profile in profiles:
                plain = None
                for label, size, path in paths:
                    seconds, peak, outcome = run_child(path, PROFILES[profile], args.timeout, 0)
                    mark = " "
                    if plain is None:
                        plain = (seconds, peak, outcome)
                    else:
                        runs += 1
                        within_time = seconds <= 1.5 * plain[0] + 0.05 * size / MB + 1
                        within_memory = peak <= plain[1] + 2 * size / 2**20 + 64
                        if not (within_time and within_memory and same_outcome(plain[2], outcome)):
                            mark = "!"
                            flagged += 1
                    print(f"{name[:44]:44} {label:>14} {profile:4} {seconds:8.2f} {peak:8.1f} {mark} "
                          f"{outcome[:100]}", flush=True)
    print(f"{flagged} of {runs} padded runs outside the bounds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
