#!/usr/bin/env python3
"""Writes the saved inputs of the sfnt, cff and type1 fuzz targets.

Each seed is small and built here, so that what it exercises is written out:
a TrueType file with the tables the metrics read and cmap subtables of
formats 0, 4 and 12; one whose cmap lists 4,096 encoding records; a
collection; a directory claiming 65,535 tables; a
CID-keyed CFF program with two font DICTs, and the programs of the CFF width
tests (tests/data/cff); a Type 1 program with an
encrypted /CharStrings section in binary, hexadecimal and PFB forms, and one
whose eexec portion is cut short, one in LibreOffice's "%!FontType1"
text form whose widths are computed with div and whose glyph names hold "_",
a font resource whose charstrings are introduced with -|, one whose
clear-text encoding writes each name against its code ("dup 65/A put"),
one whose encoding is a literal array, one whose literal array is then
changed by puts, and one whose codes are radix numbers.
"""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    with open(os.path.join(here, target, name), "wb") as f:
        f.write(data)


# --- sfnt -----------------------------------------------------------------

def sfnt(tables, version=0x00010000):
    out = struct.pack(">IHHHH", version, len(tables), 0, 0, 0)
    offset = 12 + 16 * len(tables)
    data = b""
    for tag, body in tables:
        out += tag + struct.pack(">III", 0, offset + len(data), len(body))
        data += body + b"\0" * (-len(body) % 4)
    return out + data


def cmap(subtables):
    out = struct.pack(">HH", 0, len(subtables))
    offset = 4 + 8 * len(subtables)
    data = b""
    for platform, encoding, body in subtables:
        out += struct.pack(">HHI", platform, encoding, offset + len(data))
        data += body
    return out + data


def format0(glyphs):
    return struct.pack(">HHH", 0, 262, 0) + bytes(glyphs.get(c, 0) for c in range(256))


def format4(glyphs):
    codes = sorted(glyphs)
    seg = len(codes) + 1
    ends = b"".join(struct.pack(">H", c) for c in codes) + b"\xff\xff"
    starts = ends
    deltas = b"".join(struct.pack(">H", (glyphs[c] - c) & 0xFFFF) for c in codes) + struct.pack(">H", 1)
    offsets = b"\0\0" * seg
    body = struct.pack(">HHHH", seg * 2, 0, 0, 0) + ends + b"\0\0" + starts + deltas + offsets
    return struct.pack(">HHH", 4, len(body) + 6, 0) + body


def format12(groups):
    out = struct.pack(">HHIII", 12, 0, 16 + 12 * len(groups), 0, len(groups))
    return out + b"".join(struct.pack(">III", *g) for g in groups)


head = bytearray(54)
struct.pack_into(">H", head, 18, 1000)   # unitsPerEm
struct.pack_into(">H", head, 50, 0)      # short loca entries
hhea = bytearray(36)
struct.pack_into(">H", hhea, 34, 2)      # numberOfHMetrics
maxp = struct.pack(">IH", 0x00005000, 4)
hmtx = struct.pack(">HhHhhh", 500, 0, 700, 0, 1, 2)
loca = b"\0" * 10
font = sfnt([(b"head", bytes(head)), (b"hhea", bytes(hhea)), (b"maxp", maxp), (b"hmtx", hmtx), (b"loca", loca),
             (b"cmap", cmap([(1, 0, format0({65: 1})), (3, 1, format4({0x41: 2, 0x263A: 3})),
                             (3, 10, format12([(0x1F600, 0x1F601, 2)])), (3, 0, format4({0xF041: 3}))]))])
write("sfnt", "truetype", font)
write("sfnt", "collection", b"ttcf" + struct.pack(">III", 0x00010000, 1, 16) + font)
write("sfnt", "huge_directory", struct.pack(">IHHHH", 0x00010000, 0xFFFF, 0, 0, 0) + b"\0" * 64)
write("sfnt", "short_tables", sfnt([(b"head", bytes(head[:19])), (b"hhea", bytes(hhea[:35])), (b"cmap", b"\0\0\0\5")]))
# 4,096 encoding records naming one empty format 6 subtable: every look-up
# may walk them all, which the font checks do once per program.
many_records = struct.pack(">HH", 0, 4096) + struct.pack(">HHI", 1, 0, 4 + 8 * 4096) * 4096
write("sfnt", "many_cmap_records", sfnt([(b"head", bytes(head)), (b"hhea", bytes(hhea)), (b"maxp", maxp),
                                         (b"hmtx", hmtx), (b"cmap", many_records + struct.pack(">HHHHH", 6, 10, 0, 0, 0))]))


# --- cff ------------------------------------------------------------------

def index(objects):
    if not objects:
        return b"\0\0"
    out = struct.pack(">HB", len(objects), 4)
    at = 1
    out += struct.pack(">I", at)
    for o in objects:
        at += len(o)
        out += struct.pack(">I", at)
    return out + b"".join(objects)


def num(v):
    return b"\x1d" + struct.pack(">i", v)


def cid_cff():
    header = b"\x01\x00\x04\x04"
    names = index([b"Seed"])
    matrix = b"\x1e\x0a\x00\x1f\x8b\x8b\x1e\x0a\x00\x1f\x8b\x8b\x0c\x07"
    ros = num(391) + num(392) + num(0) + b"\x0c\x1e"
    top = lambda cs, fda, fds: ros + matrix + num(cs) + b"\x11" + num(fda) + b"\x0c\x24" + num(fds) + b"\x0c\x25"
    top_size = len(index([top(0, 0, 0)]))
    empty = index([])
    charstrings = index([b"\x0e", b"\xf8\x88\x0e", b"\x8b\x8b\x15", b"\xf8\x88\x8c\x16"])
    fd_select = b"\x03" + struct.pack(">HHBHBH", 2, 0, 0, 2, 1, 4)
    cs_at = len(header) + len(names) + top_size + 2 * len(empty)
    fds_at = cs_at + len(charstrings)
    fda_at = fds_at + len(fd_select)
    privates = [num(250) + b"\x14" + num(0) + b"\x15", num(750) + b"\x14" + num(100) + b"\x15"]
    fda_size = len(index([b"x" * 11] * 2))
    private_at = fda_at + fda_size
    fd_dicts, private_bytes = [], b""
    for p in privates:
        fd_dicts.append(num(len(p)) + num(private_at + len(private_bytes)) + b"\x12")
        private_bytes += p
    return header + names + index([top(cs_at, fda_at, fds_at)]) + empty + empty + charstrings + fd_select + \
        index(fd_dicts) + private_bytes


program = cid_cff()
write("cff", "cid_keyed", b"\x01" + program)
write("cff", "cid_keyed_cut", b"\x03" + program[:len(program) - 5])
write("cff", "index_offsets_past_end", b"\x00" + struct.pack(">HB", 2, 1) + b"\x01\x02\xff" + b"ab")
write("cff", "dict_reals", b"\x00" + b"\x1e\xe2\xa5\xc1\xff\x15\x1e\x0a\x00\x1f\x8b\x8b\x0c\x07\x8c\x0c")


def cff_table(otf):
    count = struct.unpack(">H", otf[4:6])[0]
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", otf[12 + 16 * i:28 + 16 * i])
        if tag == b"CFF ":
            return otf[offset:offset + length]
    raise ValueError("no CFF table")


# The programs of the width tests: subroutines, hints, and moveto-first glyphs.
data = os.path.join(here, "..", "data", "cff")
for name, glyph in (("moveto_first", 13), ("noto_sans_cjk_jp_subset", 24)):
    with open(os.path.join(data, name + ".otf"), "rb") as f:
        write("cff", name, bytes([glyph]) + cff_table(f.read()))
# An INDEX whose first object is read as a charstring with the INDEX as its
# local and global subroutines: "-107 callsubr" calls itself until the depth
# bound; the second object is "-106 callgsubr".
write("cff", "charstring_calls_itself", b"\x00" + struct.pack(">HBBBB", 2, 1, 1, 3, 5) + b"\x20\x0a\x21\x1d")


# --- type1 ----------------------------------------------------------------

def encrypt(plain, key, lead=b"abcd"):
    r, out = key, bytearray()
    for p in lead + plain:
        c = p ^ (r >> 8)
        out.append(c)
        r = ((c + r) * 52845 + 22719) & 0xFFFF
    return bytes(out)


def charstring(width):
    # "0 width hsbw endchar" (|width| <= 107), encrypted with lenIV 4.
    return encrypt(bytes([139, 139 + width, 13, 14]), 4330)


clear = b"%!PS-AdobeFont-1.0: Seed 1.0\n/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n" \
        b"dup 65 /A put\nreadonly def\ncurrentdict end\ncurrentfile eexec\r"
cs_a, cs_notdef = charstring(100), charstring(50)
private = b"dup /Private 8 dict dup begin /lenIV 4 def\n/CharStrings 2 dict dup begin\n" + \
    b"/.notdef " + str(len(cs_notdef)).encode() + b" RD " + cs_notdef + b" ND\n" + \
    b"/A " + str(len(cs_a)).encode() + b" RD " + cs_a + b" ND\nend\n"
cipher = encrypt(private, 55665)
trailer = b"\n" + b"0" * 64 + b"\ncleartomark\n"
write("type1", "binary_pfa", clear + cipher + trailer)
write("type1", "hex_pfa", clear + cipher.hex().encode() + trailer)
pfb = b""
for kind, seg in ((1, clear), (2, cipher), (1, trailer)):
    pfb += bytes([0x80, kind]) + struct.pack("<I", len(seg)) + seg
write("type1", "pfb", pfb + b"\x80\x03")
write("type1", "truncated_eexec", clear + cipher[:len(cipher) // 2])


def number(v):
    # A Type 1 charstring number in the shortest of its encodings.
    if -107 <= v <= 107:
        return bytes([v + 139])
    if 108 <= v <= 1131:
        return bytes([247 + (v - 108) // 256, (v - 108) % 256])
    if -1131 <= v <= -108:
        return bytes([251 + (-v - 108) // 256, (-v - 108) % 256])
    return b"\xff" + struct.pack(">i", v)


DIV, HSBW, SBW, ENDCHAR = b"\x0c\x0c", b"\x0d", b"\x0c\x07", b"\x0e"
div_glyphs = [
    (b"colon", number(84) + number(3495) + number(14) + DIV + HSBW + ENDCHAR),
    (b"beta", number(2987) + number(100) + DIV + number(565) + HSBW + ENDCHAR),
    (b"f_k", number(0) + number(0) + number(1000) + number(3) + DIV + number(0) + SBW + ENDCHAR),
    (b"zero", number(1) + number(0) + DIV + number(500) + HSBW + ENDCHAR),
]
private = b"dup /Private 8 dict dup begin /lenIV 4 def\n/CharStrings 4 dict dup begin\n"
for name, plain in div_glyphs:
    cs = encrypt(plain, 4330)
    private += b"/" + name + b" " + str(len(cs)).encode() + b" RD " + cs + b" ND\n"
private += b"end\n"
write("type1", "div_widths", clear.replace(b"%!PS-AdobeFont-1.0", b"%!FontType1-1.0") + encrypt(private, 55665) + trailer)

# A font resource written as t1asm and CM-Super write it: -| and |- for RD
# and ND, a charstring whose first encrypted byte is a space, and the walk's
# end at closefile.
lead = bytes([0x20 ^ (4330 >> 8)]) + b"bcd"
spaced = encrypt(number(0) + number(833) + HSBW + ENDCHAR, 4330, lead)
private = b"dup /Private 8 dict dup begin /lenIV 4 def\n/Subrs 1 array\ndup 0 5 -| " + encrypt(ENDCHAR, 4330) + \
    b" |\nnoaccess def\n/CharStrings 2 dict dup begin\n" + \
    b"/M " + str(len(spaced)).encode() + b" -| " + spaced + b" |-\n" + \
    b"/A " + str(len(cs_a)).encode() + b" -| " + cs_a + b" |-\nend\nmark currentfile closefile\n"
write("type1", "bars_resource", clear.replace(b"%!PS-AdobeFont-1.0: Seed 1.0", b"%!PS-Adobe-3.0 Resource-Font")
      + encrypt(private, 55665) + trailer)

# The clear-text encoding as TCPDF and many TeX fonts write it: no space
# before a name, a procedure without spaces, and a string holding delimiters.
unspaced = (b"%!PS-AdobeFont-1.0: Seed 1.0\n/Notice (a [string] with /names \\(and\\) <delimiters>) readonly def\n"
            b"/Encoding 256 array\n0 1 255{1 index exch/.notdef put}for\ndup 65/A put dup 32/space put\n"
            b"readonly def\ncurrentdict end\ncurrentfile eexec\r")
write("type1", "unspaced_encoding", unspaced + cipher + trailer)

# The clear-text encoding as a literal array, a procedure and a nested array
# among its elements, and one whose codes are radix numbers, some out of
# range.
array_encoding = (b"%!PS-AdobeFont-1.0: Seed 1.0\n/Encoding [" + b"/.notdef " * 32 + b"/space {/x} [/y] 35 /A"
                  + b" /.notdef" * 220 + b" /past] readonly def\ncurrentdict end\ncurrentfile eexec\r")
write("type1", "array_encoding", array_encoding + cipher + trailer)
# A literal array changed by puts before it is defined, one inside a
# procedure among its elements.
array_changed_encoding = (b"%!PS-AdobeFont-1.0: Seed 1.0\n/Encoding [" + b"/.notdef " * 32 + b"/space {dup 40 /x put}"
                          + b" /.notdef" * 222 + b"]\ndup 65 /A put dup 16#42 /B put dup 32 /.notdef put\n"
                          b"readonly def\ncurrentdict end\ncurrentfile eexec\r")
write("type1", "array_changed_encoding", array_changed_encoding + cipher + trailer)
radix_encoding = (b"%!PS-AdobeFont-1.0: Seed 1.0\n/Encoding 256 array\n0 1 255{1 index exch/.notdef put}for\n"
                  b"dup 8#101/A put dup 16#20 /space put dup 2#1000010 /B put dup 36#zz /big put dup 37#1 /bad put\n"
                  b"readonly def\ncurrentdict end\ncurrentfile eexec\r")
write("type1", "radix_encoding", radix_encoding + cipher + trailer)
