#!/usr/bin/env python3
"""Writes a merged volume: the first pages of many TeX-like documents, each
with its own subset Type 1 fonts, merged into one file by qpdf, as
proceedings and collections of manuals are.

Each part is a one-page PDF that embeds `--fonts` fonts drawn from the Latin
Modern programs (the lmodern package's .pfb files and their .afm metrics),
each cut down to the glyphs the page shows, as pdfTeX embeds them: the
program Flate-compressed in /FontFile with /Length1 and /Length2, an
encoding of /Differences, /Widths from the metrics. qpdf merges the parts
(`qpdf --empty --pages ...`), so every part's fonts stay distinct objects.

Then run bench/budget_use on the output to see what each pass spends of the
budget, e.g.

    scripts/python bench/merged_volume.py /tmp/merged.pdf --parts 1500
    ninja -C build budget_use && build/budget_use /tmp/merged.pdf -p 1b

usage: scripts/python bench/merged_volume.py OUTPUT [--parts N] [--fonts N]
       [--glyphs N] [--seed N] [--keep-parts DIR]
"""
from __future__ import annotations

import argparse
import glob
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "python"))
import pdfbuild  # noqa: E402

PFB_DIR = "/usr/share/texmf/fonts/type1/public/lm"
AFM_DIR = "/usr/share/texmf/fonts/afm/public/lm"
EEXEC_KEY = 55665


def decrypt(data: bytes, key: int) -> bytes:
    out, r = bytearray(len(data)), key
    for i, c in enumerate(data):
        out[i] = c ^ (r >> 8)
        r = ((c + r) * 52845 + 22719) & 0xFFFF
    return bytes(out[4:])


def pfb_segments(data: bytes) -> tuple[bytes, bytes]:
    """The clear text and the encrypted part of a .pfb file."""
    clear, encrypted, at = b"", b"", 0
    while at + 2 <= len(data) and data[at] == 0x80 and data[at + 1] in (1, 2):
        kind, size = data[at + 1], int.from_bytes(data[at + 2:at + 6], "little")
        body = data[at + 6:at + 6 + size]
        if kind == 1 and not encrypted:
            clear += body
        elif kind == 2:
            encrypted += body
        at += 6 + size
    return clear, encrypted


CHARSTRING_KEY = 4330
RETURN = pdfbuild.type1_encrypt(b"\x0b", CHARSTRING_KEY)


def split_subrs(head: bytes) -> tuple[bytes, list[bytes], bytes]:
    """The private part before /Subrs, each `dup N len RD <bytes> NP` entry,
    and what follows the array."""
    start = head.index(b"/Subrs")
    at = head.index(b"array", start) + len(b"array")
    entries = []
    while True:
        while head[at:at + 1].isspace():
            at += 1
        if not head.startswith(b"dup", at):
            break
        fields = head[at:at + 40].split(None, 4)
        length, rd = int(fields[2]), fields[3]
        data_at = head.index(rd, at + 4) + len(rd) + 1
        end = data_at + length
        while head[end:end + 1].isspace():
            end += 1
        while end < len(head) and not head[end:end + 1].isspace():
            end += 1
        entries.append(head[at:end] + b"\n")
        at = end
    return head[:start], entries, head[at:]


def charstring_of(entry: bytes) -> bytes:
    """The decrypted charstring of a `... len RD <bytes> ND` entry."""
    fields = entry.split(None, 4 if entry.startswith(b"dup") else 3)
    length = int(fields[2] if entry.startswith(b"dup") else fields[1])
    rd = fields[3] if entry.startswith(b"dup") else fields[2]
    at = entry.index(b" " + rd + b" ") + len(rd) + 2
    return decrypt(entry[at:at + length], CHARSTRING_KEY)


def calls(charstring: bytes) -> list[int]:
    """The subroutines a charstring calls: `n callsubr`, and the hint
    replacement `n 1 3 callothersubr`."""
    stack, found, at = [], [], 0
    while at < len(charstring):
        b = charstring[at]
        if b >= 32:
            if b <= 246:
                stack.append(b - 139)
                at += 1
            elif b <= 250:
                stack.append((b - 247) * 256 + charstring[at + 1] + 108)
                at += 2
            elif b <= 254:
                stack.append(-(b - 251) * 256 - charstring[at + 1] - 108)
                at += 2
            else:
                stack.append(int.from_bytes(charstring[at + 1:at + 5], "big", signed=True))
                at += 5
            continue
        if b == 10 and stack:
            found.append(stack[-1])
        elif b == 12 and at + 1 < len(charstring) and charstring[at + 1] == 16 and len(stack) >= 3 and stack[-1] == 3:
            found.append(stack[-3])
        at += 2 if b == 12 else 1
        if b != 12 or charstring[at - 1] != 17:  # pop leaves the value for callsubr
            stack = [] if b not in (10,) else stack[:-1]
    return found


class Program:
    """A Type 1 program split where its charstrings can be cut down."""

    def __init__(self, pfb: str, afm: str):
        clear, encrypted = pfb_segments(open(pfb, "rb").read())
        self.clear = clear
        plain = decrypt(encrypted, EEXEC_KEY)
        start = plain.index(b"/CharStrings")
        begin = plain.index(b"begin", start) + len(b"begin")
        self.head, self.subrs, self.after_subrs = split_subrs(plain[:start])
        self.glyphs: dict[bytes, bytes] = {}
        at = begin
        while True:
            while plain[at:at + 1].isspace():
                at += 1
            if plain.startswith(b"end", at):
                break
            name_end = at + 1
            while not plain[name_end:name_end + 1].isspace():
                name_end += 1
            name = plain[at + 1:name_end]
            fields = plain[name_end:name_end + 40].split(None, 2)
            length, rd = int(fields[0]), fields[1]
            data_at = plain.index(rd, name_end) + len(rd) + 1
            data = plain[data_at:data_at + length]
            after = data_at + length
            nd_end = after
            while plain[nd_end:nd_end + 1].isspace():
                nd_end += 1
            while nd_end < len(plain) and not plain[nd_end:nd_end + 1].isspace():
                nd_end += 1
            self.glyphs[name] = b"/" + name + b" %d " % length + rd + b" " + data + plain[after:nd_end] + b"\n"
            at = nd_end
        self.tail = plain[at:]
        self.metrics: dict[str, tuple[int, int]] = {}  # name: (code, width)
        self.descriptor = {}
        for line in open(afm, encoding="latin-1"):
            if line.startswith("C "):
                parts = dict(p.strip().split(" ", 1) for p in line.split(";") if p.strip())
                name = parts.get("N", "")
                if name.encode() in self.glyphs and name != ".notdef":
                    self.metrics[name] = (int(parts["C"]), round(float(parts["WX"])))
            else:
                key, _, value = line.strip().partition(" ")
                if key in ("FontName", "FontBBox", "ItalicAngle", "Ascender", "Descender", "CapHeight"):
                    self.descriptor[key] = value
        self.name = self.descriptor["FontName"]

    def subset(self, names: list[str], lead: bytes) -> bytes:
        kept = [b".notdef"] + [n.encode() for n in names]
        body = b"".join(self.glyphs[n] for n in kept)
        # The subroutines the kept glyphs call, directly or through others;
        # the rest become a bare return, as pdfTeX writes them.
        used, pending = {0, 1, 2, 3}, [charstring_of(self.glyphs[n]) for n in kept]
        while pending:
            for called in calls(pending.pop()):
                if called < len(self.subrs) and called not in used:
                    used.add(called)
                    pending.append(charstring_of(self.subrs[called]))
        subrs = b"".join(entry if index in used else b"dup %d 5 RD " % index + RETURN + b" NP\n"
                         for index, entry in enumerate(self.subrs))
        plain = (self.head + b"/Subrs %d array\n" % len(self.subrs) + subrs + self.after_subrs
                 + b"/CharStrings %d dict dup begin\n" % len(kept) + body + self.tail)
        return pdfbuild.type1_encrypt(plain, EEXEC_KEY, lead)


WORDS = ("the of and to in a is that for it as was with be by on not he this are or his from at which but have an "
         "they you were her all she there would their we him been has when who will more no if out so said what up "
         "its about into than them can only other new some could time these two may then do first any my now such "
         "like our over man me even most made after also did many before must through back years where much your "
         "way well down should because each just those people how too little state good very make world still "
         "own see men work long get here between both life being under never day same another know while last "
         "might us great old year off come since against go came right used take three").split()


def part_pdf(programs: list[Program], rng: random.Random, fonts: int, glyphs: int, cache: dict) -> bytes:
    chosen = rng.sample(programs, min(fonts, len(programs)))
    objects: dict[int, bytes | str] = {1: "<< /Type /Catalog /Pages 2 0 R >>",
                                       2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}
    resources, content, number = [], [], 10
    y = 760
    for index, program in enumerate(chosen):
        available = sorted(program.metrics)
        # A few variants of each subset, as documents that show similar
        # text embed similar subsets.
        variant = rng.randrange(4)
        key = (program.name, variant)
        if key not in cache:
            pick = random.Random(hash(key) & 0xFFFF).sample(available, min(glyphs, len(available)))
            names = sorted(pick)
            cache[key] = (names, program.subset(names, bytes(rng.randrange(256) for _ in range(4))))
        names, encrypted = cache[key]
        tag = "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ") for _ in range(6))
        widths = " ".join(str(program.metrics[n][1]) for n in names)
        differences = "1 " + " ".join("/" + n for n in names)
        charset = "".join("/" + n for n in names)
        d = program.descriptor
        font, descriptor, file = number, number + 1, number + 2
        number += 3
        objects[font] = (f"<< /Type /Font /Subtype /Type1 /BaseFont /{tag}+{program.name} /FirstChar 1 "
                         f"/LastChar {len(names)} /Widths [{widths}] /FontDescriptor {descriptor} 0 R "
                         f"/Encoding << /Type /Encoding /Differences [{differences}] >> >>")
        objects[descriptor] = (f"<< /Type /FontDescriptor /FontName /{tag}+{program.name} /Flags 4 "
                               f"/FontBBox [{d.get('FontBBox', '0 0 1000 1000')}] "
                               f"/ItalicAngle {d.get('ItalicAngle', '0')} /Ascent {d.get('Ascender', '700')} "
                               f"/Descent {d.get('Descender', '-200')} /CapHeight {d.get('CapHeight', '700')} "
                               f"/StemV 80 /CharSet ({charset}) /FontFile {file} 0 R >>")
        objects[file] = pdfbuild.stream(f"/Length1 {len(program.clear)} /Length2 {len(encrypted)} /Length3 0",
                                        program.clear + encrypted, compress=True)
        resources.append(f"/F{index} {font} 0 R")
        codes = bytes(rng.randrange(1, len(names) + 1) for _ in range(60))
        escaped = codes.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)")
        content.append(b"BT /F%d 10 Tf 72 %d Td (" % (index, y) + escaped + b") Tj ET")
        y -= 14
    words = " ".join(rng.choice(WORDS) for _ in range(40)).encode()
    content.append(b"BT /F0 10 Tf 72 %d Td (" % y + words + b") Tj ET")
    objects[3] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  f"/Resources << /Font << {' '.join(resources)} >> >> >>")
    objects[4] = pdfbuild.stream("", b"\n".join(content), compress=True)
    return pdfbuild.pdf(objects, version="1.5")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("output")
    parser.add_argument("--parts", type=int, default=1500)
    parser.add_argument("--fonts", type=int, default=10, help="fonts each part embeds")
    parser.add_argument("--glyphs", type=int, default=60, help="glyphs each subset keeps")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep-parts", help="write the parts here and keep them")
    args = parser.parse_args()
    if shutil.which("qpdf") is None:
        sys.exit("qpdf is needed to merge the parts")
    programs = []
    for pfb in sorted(glob.glob(os.path.join(PFB_DIR, "*.pfb"))):
        afm = os.path.join(AFM_DIR, os.path.basename(pfb)[:-4] + ".afm")
        if os.path.exists(afm):
            program = Program(pfb, afm)
            if len(program.metrics) >= args.glyphs:
                programs.append(program)
    if not programs:
        sys.exit(f"no Latin Modern programs with metrics under {PFB_DIR} (apt install lmodern)")
    rng = random.Random(args.seed)
    cache: dict = {}
    directory = args.keep_parts or tempfile.mkdtemp(prefix="merged-volume-")
    os.makedirs(directory, exist_ok=True)
    try:
        paths = []
        for part in range(args.parts):
            path = os.path.join(directory, f"part{part:05d}.pdf")
            with open(path, "wb") as out:
                out.write(part_pdf(programs, rng, args.fonts, args.glyphs, cache))
            paths.append(path)
        subprocess.run(["qpdf", "--empty", "--pages", *paths, "--", args.output], check=True)
    finally:
        if not args.keep_parts:
            shutil.rmtree(directory)
    print(f"{args.output}: {args.parts} parts, {args.parts * args.fonts} fonts, "
          f"{os.path.getsize(args.output) / 1e6:.1f} MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
