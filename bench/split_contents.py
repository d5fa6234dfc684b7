#!/usr/bin/env python3
"""Pages whose content is cut across the streams of a /Contents array: for
each shape, the PDF/A-1b content rules the build reports for the split page
and for the same streams joined by a space, and whether they agree. Not run
by CI (tests/cpp/content_snippets_test.cpp checks the shapes); this prints
the table for one build, to set beside another's:

    scripts/python bench/split_contents.py
    LUMRET_BUILD_DIR=/path/to/other/build scripts/python bench/split_contents.py

The page offers a form /Fe painting in DeviceRGB, an unembedded font /F1 and
a graphics state /G with alpha. Last, hostile pages: 100,000 streams each
going on with one string (of a byte each, and of 64 KB each), with their
time, outcome and the peak resident size so far.
"""
import os
import resource
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
import _lumret as m  # noqa: E402
import pdfbuild  # noqa: E402

CONTROL = b"1 0 0 rg 0 0 1 1 re f /G gs /Fe Do BT /F1 1 Tf (a) Tj ET 2147483648 0 m"

SHAPES = [
    ("comment runs on", [b"/Fe %c", b"Do"]),
    ("comment to a later line end", [b"/Fe %a", b"", b"b", b"c\r/Fe Do"]),
    ("string goes on", [b"(abc", b") /Fe Do"]),
    ("string takes in the next", [b"(abc", b"/Fe Do"]),
    ("string through many streams", [b"(", b"a", b"", b"b(", b")", b")/Fe Do"]),
    ("hex string goes on", [b"<41", b"42> /Fe Do"]),
    ("text in a cut string", [b"BT /F1 1 Tf (H", b"i) Tj ET"]),
    ("long string cut in two", [b"(" + b"a" * 40000, b"a" * 40000 + b") pop"]),
    ("image dictionary ends a stream", [b"BI /W 1 /H 1 /CS /RGB /BPC 8", b"ID \xff\xfe\xfd EI"]),
    ("BI alone ends a stream", [b"q BI", b"/W 1 /H 1 /CS /RGB /BPC 8 ID abc EI Q"]),
    ("image data reads as /G gs", [b"BI /W 4 /H 1 /CS /G /BPC 8 ID ", b"/G gs EI"]),
    ("image data through 3 streams", [b"BI /W 2 /H 1 /CS /G /BPC 8 ID \x01", b"\x02", b" EI /Fe Do"]),
    ("comment in an image dictionary", [b"BI /W 1 /H 1 /CS /RGB %x", b"y\n/BPC 8 ID a EI"]),
    ("name ends with its stream", [b"/F", b"e Do"]),
    ("string open at the end", [b"/Fe Do", b"(abc"]),
    ("control stream", [CONTROL]),
    ("stray >> before it", [b">>", CONTROL]),
    ("stray [ Do ] before it", [b"[ Do ]", CONTROL]),
    ("stray << /A Do >> before it", [b"<< /A Do >>", CONTROL]),
    ("stray >> at its head", [b">> " + CONTROL]),
    ("stray [ Do ] at its head", [b"[ Do ] " + CONTROL]),
    ("stray << /A Do >> at its head", [b"<< /A Do >> " + CONTROL]),
]


def page(streams: list[bytes], as_array: bool = True) -> bytes:
    objects = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        10: "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        20: pdfbuild.stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", b"1 0 0 rg 0 0 1 1 re f"),
    }
    refs = []
    for i, data in enumerate(streams):
        objects[30 + i] = pdfbuild.stream("", data)
        refs.append(f"{30 + i} 0 R")
    contents = "[" + " ".join(refs) + "]" if as_array else refs[0]
    objects[3] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents " + contents +
                  " /Resources << /Font << /F1 10 0 R >> /XObject << /Fe 20 0 R >> "
                  "/ExtGState << /G << /CA 0.5 /ca 0.5 >> >> >> >>")
    return pdfbuild.pdf(objects)


CONTENT_RULES = ("DEVICE", "FONT-EMBEDDING", "EXTGSTATE", "CONTENT-OPERATOR", "INTEGER", "STRING")


def rules(data: bytes) -> list[str]:
    report = m.validate_pdf_bytes(data, m.ValidationProfile.PDF_A_1B)
    found = {f.rule_id.removeprefix("PDFA1B-") for f in report.failures}
    return sorted(r for r in found if r.startswith(CONTENT_RULES))


def hostile_page(streams: int, each: int = 1) -> bytes:
    objects = {
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        4: pdfbuild.stream("", b"(a"),
        5: pdfbuild.stream("/Filter /FlateDecode", zlib.compress(b"b" * each)),
    }
    objects[3] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] /Contents [4 0 R" + " 5 0 R" * streams +
                  "] >>")
    return pdfbuild.pdf(objects)


def main() -> None:
    for name, streams in SHAPES:
        split = rules(page(streams, as_array=len(streams) > 1))
        joined = rules(page([b" ".join(streams)], as_array=False))
        mark = "=" if split == joined else "!="
        print(f"{name:34} split: {' '.join(split) or '-':70} {mark} joined: {' '.join(joined) or '-'}")
    for streams, each in ((100_000, 1), (100_000, 65536)):
        data = hostile_page(streams, each)
        start, cpu = time.perf_counter(), time.process_time()
        try:
            report = m.validate_pdf_bytes(data, m.ValidationProfile.PDF_A_1B)
            outcome = "report, %d failures" % len(report.failures)
        except m.ValidationError as error:
            outcome = f"error: {error}"
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024
        print(f"{streams:,} streams of {each:,} bytes going on with one string ({len(data):,} bytes): {outcome}, "
              f"{time.perf_counter() - start:.2f} s wall, {time.process_time() - cpu:.2f} s CPU, peak so far {peak} MB")


if __name__ == "__main__":
    main()
