#!/usr/bin/env python3
"""Hostile files padded with bytes the validation never reads.

Each hostile part (tests/hostile_fixtures.py's generators, at full size) is
validated alone and padded: with bytes after its last end-of-file marker,
or with one stream that nothing references, added by a clean incremental
update. Each run is a fresh child process under 1b, 2u and ua1 (bench/
hostile_fixtures.py's child: wall time, peak resident size, outcome). A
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
import importlib.util
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
import hostile_fixtures as fixtures  # noqa: E402  (the generators, tests/)
import pdfbuild  # noqa: E402

# The child process and its measures: bench/hostile_fixtures.py's.
_spec = importlib.util.spec_from_file_location("hostile_bench", os.path.join(HERE, "hostile_fixtures.py"))
_bench = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_bench)
run_child = _bench.run_child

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


# (name, builder, paddings): a padding is ("eof" | "stream", bytes).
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
]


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
            variants = [("alone", 0, base)] + [
                (f"+{size // MB} MB {'after EOF' if where == 'eof' else 'in a stream'}", size,
                 after_eof(base, size) if where == "eof" else unreferenced_stream(base, size))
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
