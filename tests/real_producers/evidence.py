"""Independent checks behind the manifest's evidence column, with pikepdf and
fontTools (python3-pikepdf, python3-fonttools) rather than the validator:
for every simple font, the advance its embedded program gives each shown
code against /Widths (Type 1 through fontTools' charstring interpreter, which
evaluates div and follows subroutines; CFF and TrueType from the program's
own metrics); the /CharSet, the CIDSet and the ToUnicode coverage; the trailer /ID;
the embedded files: where each file specification stands (written in place
or an object), the stream it embeds, that stream's MIME type and first bytes,
and what each /AF names.

    /usr/bin/python3 tests/real_producers/evidence.py files/*.pdf
"""
import io
import re
import sys

import pikepdf
from fontTools.cffLib import CFFFontSet
from fontTools.misc import eexec
from fontTools.t1Lib import T1Font
from fontTools.ttLib import TTFont


def shown_codes(pdf):
    """Maps each font object to the set of string bytes shown with it."""
    shown = {}

    def walk(obj, resources, depth=0):
        fonts = resources.get("/Font", {}) if resources is not None else {}
        xobjects = resources.get("/XObject", {}) if resources is not None else {}
        font = None
        for operands, op in pikepdf.parse_content_stream(obj):
            op = str(op)
            if op == "Tf":
                font = fonts.get(operands[0])
            elif op in ("Tj", "'", '"', "TJ") and font is not None:
                items = operands[0] if op == "TJ" else [operands[-1]]
                data = b"".join(bytes(x) for x in items if isinstance(x, pikepdf.String))
                shown.setdefault(font.objgen, set()).add(data)
            elif op == "Do" and depth < 8:
                x = xobjects.get(operands[0])
                if x is not None and x.get("/Subtype") == "/Form":
                    walk(x, x.get("/Resources", resources), depth + 1)

    for page in pdf.pages:
        walk(page, page.get("/Resources"))
    return shown


def type1_advances(program):
    """Glyph name to advance, running each charstring with its subroutines."""
    font = T1Font.__new__(T1Font)
    font.data = bytes(program.read_bytes())
    font.encoding = "ascii"
    font.parse()
    glyphs = font["CharStrings"]
    out = {}
    for name in glyphs.keys():
        cs = glyphs[name]
        cs.draw(NullPen())
        out[name] = cs.width
    return out, font


CHARSTRING = re.compile(rb"/([^\s/{}\[\]()<>%]+)\s+(\d+)\s+(RD|-\|) ")


def charstring_layout(program, glyph_names):
    """How the decrypted private part introduces its charstrings (RD or -|),
    and the glyphs whose encrypted charstring begins with a white-space or NUL
    byte; the walk skips each charstring's bytes and must meet exactly the
    glyphs fontTools found."""
    data = bytes(program.read_bytes())
    cipher = data[data.find(b"eexec") + 5:].lstrip(b"\r\n")
    plain = eexec.decrypt(cipher, 55665)[0] if b"eexec" in data else b""
    pos, operators, spaced, met = plain.find(b"/CharStrings"), set(), [], set()
    while pos >= 0 and (m := CHARSTRING.search(plain, pos)):
        name, start = m.group(1).decode("latin-1"), m.end()
        operators.add(m.group(3).decode())
        met.add(name)
        if plain[start:start + 1] in (b" ", b"\t", b"\n", b"\f", b"\r", b"\0"):
            spaced.append(name)
        pos = start + int(m.group(2))
    agree = "the walk meets exactly fontTools' glyphs" if met == set(glyph_names) else "THE WALK DISAGREES"
    return f"charstrings introduced by {sorted(operators)}, {agree}; white-space first byte: {sorted(spaced)}"


class NullPen:
    def moveTo(self, *a): pass
    def lineTo(self, *a): pass
    def curveTo(self, *a): pass
    def qCurveTo(self, *a): pass
    def closePath(self): pass
    def endPath(self): pass
    def addComponent(self, *a): pass


def code_names(font, program_encoding):
    enc = font.get("/Encoding")
    names = dict(program_encoding or {})
    if isinstance(enc, pikepdf.Dictionary):
        code = 0
        for item in enc.get("/Differences", []):
            if isinstance(item, int):
                code = int(item)
            else:
                names[code] = str(item)[1:]
                code += 1
    return names


def check_simple(pdf, font, codes):
    fd = font.FontDescriptor
    first = int(font.get("/FirstChar", 0))
    widths = [float(w) for w in font.get("/Widths", [])]
    report = []
    if "/FontFile" in fd:
        advances, t1 = type1_advances(fd.FontFile)
        enc = t1["Encoding"]
        names = code_names(font, {i: n for i, n in enumerate(enc) if n != ".notdef"} if isinstance(enc, list) else {})
        scale = 1000 * t1["FontMatrix"][0]
        head = bytes(fd.FontFile.read_bytes()[:20])
        report.append(f"FontFile header {head[:16]!r}")
        report.append(charstring_layout(fd.FontFile, advances))
        if "/CharSet" in fd:
            charset = set(re.findall(r"/([^/\s]+)", str(fd.CharSet)))
            missing = {names.get(c) for c in codes} - charset
            program = set(advances) - {".notdef"}
            exact = "equal to" if charset == program else f"unlike ({sorted(charset ^ program)})"
            report.append(f"CharSet present, {len(charset)} names, {exact} the program's glyphs, "
                          f"missing shown: {sorted(n for n in missing if n)}")
        else:
            report.append("no /CharSet")
    elif "/FontFile3" in fd:
        cff = CFFFontSet()
        cff.decompile(io.BytesIO(bytes(fd.FontFile3.read_bytes())), None)
        top = cff[cff.fontNames[0]]
        cs = top.CharStrings
        advances = {}
        for name in cs.keys():
            g = cs[name]
            g.draw(NullPen())
            advances[name] = g.width
        enc = top.Encoding if isinstance(top.Encoding, list) else None
        names = code_names(font, {i: n for i, n in enumerate(enc or []) if n != ".notdef"})
        if font.get("/Encoding") == "/WinAnsiEncoding":
            names = {c: winansi_name(c) for c in codes}
        scale = 1000 * top.FontMatrix[0]
        report.append("FontFile3 " + str(fd.FontFile3.get("/Subtype")))
    elif "/FontFile2" in fd:
        tt = TTFont(io.BytesIO(bytes(fd.FontFile2.read_bytes())))
        upem = tt["head"].unitsPerEm
        cmap = {}
        for table in tt["cmap"].tables:
            if (table.platformID, table.platEncID) == (3, 0):
                cmap = {c & 0xFF: n for c, n in table.cmap.items()}
            elif (table.platformID, table.platEncID) == (1, 0) and not cmap:
                cmap = table.cmap
        advances = {n: tt["hmtx"][n][0] for n in tt.getGlyphOrder()}
        names = cmap
        scale = 1000 / upem
        if not names:
            win = {c: winansi_name(c) for c in codes}
            names = win
    else:
        return ["not embedded"]
    bad = []
    compared = 0
    for code in sorted(codes):
        name = names.get(code)
        if name is None or name not in advances or not first <= code < first + len(widths):
            continue
        program = advances[name] * scale
        compared += 1
        if abs(program - widths[code - first]) > 1:
            bad.append(f"code {code} /{name}: program {program:.2f}, /Widths {widths[code - first]:.2f}")
    report.append(f"{len(codes)} codes shown, {compared} compared, width mismatches: {bad or 'none'}")
    if "/ToUnicode" not in font:
        report.append(f"without ToUnicode, shows glyphs {sorted({names.get(c) or f'code {c}' for c in codes})}")
    return report


def cid_widths(cidfont):
    """The /W array as CID to width."""
    w, widths, i = list(cidfont.get("/W", [])), {}, 0
    while i < len(w):
        first = int(w[i])
        if isinstance(w[i + 1], pikepdf.Array):
            widths.update((first + k, float(v)) for k, v in enumerate(w[i + 1]))
            i += 2
        else:
            widths.update((c, float(w[i + 2])) for c in range(first, int(w[i + 1]) + 1))
            i += 3
    return widths


def cff_cid_widths(cidfont):
    """/W against the CFF charstring advances (CID-keyed: glyph named cidNNNNN)."""
    data = bytes(cidfont.FontDescriptor.FontFile3.read_bytes())
    if data[:4] == b"OTTO":
        cff = TTFont(io.BytesIO(data))["CFF "].cff
    else:
        cff = CFFFontSet()
        cff.decompile(io.BytesIO(data), None)
    top = cff[cff.fontNames[0]]
    keyed = hasattr(top, "ROS")
    names = set(top.charset)
    bad, compared = [], 0
    for cid, width in sorted(cid_widths(cidfont).items()):
        name = f"cid{cid:05d}" if keyed else (top.charset[cid] if cid < len(top.charset) else None)
        if name not in names:
            bad.append(f"CID {cid} absent")
            continue
        glyph = top.CharStrings[name]
        glyph.draw(NullPen())
        compared += 1
        if abs(glyph.width * 1000 * top.FontMatrix[0] - width) > 1:
            bad.append(f"CID {cid}: program {glyph.width}, /W {width}")
    return f"CFF {'CID-keyed' if keyed else 'name-keyed'}: {compared} /W entries compared, mismatches: {bad or 'none'}"


def truetype_cid_widths(cidfont):
    """/W against the TrueType program's advances, each CID read through
    /CIDToGIDMap: a stream's table, else Identity (also when it is absent)."""
    tt = TTFont(io.BytesIO(bytes(cidfont.FontDescriptor.FontFile2.read_bytes())))
    order, hmtx, upem = tt.getGlyphOrder(), tt["hmtx"].metrics, tt["head"].unitsPerEm
    cid_map = cidfont.get("/CIDToGIDMap")
    table = bytes(cid_map.read_bytes()) if isinstance(cid_map, pikepdf.Stream) else None
    bad, compared = [], 0
    for cid, width in sorted(cid_widths(cidfont).items()):
        glyph = cid if table is None else int.from_bytes(table[2 * cid:2 * cid + 2], "big")
        if glyph >= len(order):
            bad.append(f"CID {cid} absent")
            continue
        advance = hmtx[order[glyph]][0] * 1000 / upem
        compared += 1
        if abs(advance - width) > 1:
            bad.append(f"CID {cid}: program {advance:.3f}, /W {width:g}")
    kind = "a stream" if table is not None else str(cid_map) if cid_map is not None else "absent (Identity)"
    return f"TrueType, /CIDToGIDMap {kind}: {compared} /W entries compared, mismatches: {bad or 'none'}"


def winansi_name(code):
    from fontTools.agl import UV2AGL
    try:
        ch = bytes([code]).decode("cp1252")
    except UnicodeDecodeError:
        return None
    return UV2AGL.get(ord(ch))


CMAP_TOKEN = re.compile(rb"<<|>>|<[0-9A-Fa-f\s]*>|[\[\]{}]|/[^\s()<>\[\]{}/%]*|[^\s()<>\[\]{}/%]+")


def tounicode_entries(data):
    """Source code to destination bytes, read token by token: strings written
    against each other are separate, and a bfrange destination may be an array
    with one string per code. Raises ValueError where the text is malformed."""
    data = re.sub(rb"%[^\r\n]*", b"", data)
    tokens = CMAP_TOKEN.findall(data)
    hexes = lambda t: bytes.fromhex(t[1:-1].decode()) if t.startswith(b"<") and t != b"<<" else None
    entries, i = {}, 0
    while i + 1 < len(tokens):
        if not tokens[i].isdigit() or tokens[i + 1] not in (b"beginbfchar", b"beginbfrange"):
            i += 1
            continue
        count, ranges, i = int(tokens[i]), tokens[i + 1] == b"beginbfrange", i + 2
        for _ in range(count):
            low = hexes(tokens[i])
            high = hexes(tokens[i + 1]) if ranges else low
            i += 2 if ranges else 1
            lo, hi = int.from_bytes(low, "big"), int.from_bytes(high, "big")
            if tokens[i] == b"[":
                close = tokens.index(b"]", i)
                strings = [hexes(t) for t in tokens[i + 1:close]]
                if len(strings) != hi - lo + 1 or None in strings:
                    raise ValueError(f"array of {len(strings)} for {hi - lo + 1} codes")
                for k, dest in enumerate(strings):
                    entries[lo + k] = dest
                i = close + 1
            else:
                dest = hexes(tokens[i])
                n = min(len(dest), 2)  # a one-byte destination counts in its one byte
                for k in range(hi - lo + 1):
                    last = (int.from_bytes(dest[len(dest) - n:], "big") + k) % (1 << 8 * n)
                    entries[lo + k] = dest[:len(dest) - n] + last.to_bytes(n, "big")
                i += 1
    return entries


def tounicode_gaps(font, codes):
    tu = font.get("/ToUnicode")
    if tu is None:
        return "no ToUnicode"
    data = bytes(tu.read_bytes())
    try:
        entries = tounicode_entries(data)
    except (ValueError, IndexError) as error:
        return f"ToUnicode malformed: {error}"
    layout = []
    if re.search(rb">\s*\[", data):
        layout.append("bfrange array destinations of the range's length")
    if re.search(rb"><", data):
        layout.append("strings written back to back")
    bad = sorted(c for c, d in entries.items() if not valid_utf16(d))
    zero = sorted(c for c, d in entries.items()
                  if any(d[j:j + 2] in (b"\0\0", b"\xfe\xff", b"\xff\xfe") for j in range(0, len(d) - 1, 2)))
    missing = sorted(codes - set(entries))
    notes = [f"{len(entries)} codes mapped"] + layout
    notes.append(f"invalid UTF-16 at codes {bad}" if bad else "every destination valid UTF-16")
    if zero:
        notes.append(f"U+0000/FEFF/FFFE at codes {zero} ({'shown' if set(zero) & codes else 'none shown'})")
    notes.append(f"misses shown codes {missing}" if missing else "covers every shown code")
    return "ToUnicode: " + "; ".join(notes)


def valid_utf16(dest):
    try:
        return len(dest) > 0 and dest.decode("utf-16-be", "strict") is not None
    except UnicodeDecodeError:
        return False


def encoding_code_length(font):
    """2 for Identity-H; for an embedded CMap whose code spaces are all of one
    byte (Ghostscript's OneByteIdentityH: codes equal CIDs), 1."""
    enc = font.get("/Encoding")
    if isinstance(enc, pikepdf.Stream):
        text = bytes(enc.read_bytes())
        spaces = re.findall(rb"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>",
                            b"".join(re.findall(rb"begincodespacerange(.*?)endcodespacerange", text, re.S)))
        if spaces and all(len(lo) == 2 for lo, _ in spaces):
            return 1
    return 2


def name_tree_values(node, holder, depth=0):
    """(holder, value) for each value of a name tree; the holder is the object
    the value is written in (the /Names array, its node, or an ancestor)."""
    if node.is_indirect:
        holder = node.objgen
    names = node.get("/Names")
    if names is not None:
        in_array = names.objgen if names.is_indirect else holder
        for i in range(1, len(names), 2):
            yield in_array, names[i]
    if depth < 32:
        for kid in node.get("/Kids", []):
            yield from name_tree_values(kid, holder, depth + 1)


def describe_file_spec(spec, holder):
    place = f"object {spec.objgen[0]} {spec.objgen[1]}" if spec.is_indirect else \
        f"written in place in object {holder[0]} {holder[1]}"
    if not isinstance(spec, pikepdf.Dictionary) or "/EF" not in spec:
        return f"{place}: no /EF"
    keys = " ".join(f"{k} {spec[k]!s}" for k in ("/F", "/UF", "/AFRelationship") if k in spec)
    out = [f"{place}: {keys or 'no /F, /UF or /AFRelationship'}"]
    for key in ("/F", "/UF"):
        stream = spec.EF.get(key)
        if stream is None:
            continue
        data = bytes(stream.read_bytes())
        kind = "a PDF" if data.startswith(b"%PDF-") else "not a PDF"
        mime = stream.get("/Subtype")
        out.append(f"/EF {key} stream {stream.objgen[0]} {stream.objgen[1]}: /Subtype "
                   f"{mime if mime is not None else 'ABSENT'}, {len(data)} bytes, begins {data[:24]!r} ({kind})")
    return "; ".join(out)


def embedded_files(pdf):
    """The file specifications of the EmbeddedFiles name tree and what each /AF names."""
    lines = []
    names = pdf.Root.get("/Names")
    tree = names.get("/EmbeddedFiles") if names is not None else None
    if tree is not None:
        for holder, value in name_tree_values(tree, pdf.Root.objgen):
            lines.append("name-tree value " + describe_file_spec(value, holder))
    for obj in pdf.objects:
        if isinstance(obj, (pikepdf.Dictionary, pikepdf.Stream)) and "/AF" in obj:
            af = obj.AF
            holder = af.objgen if af.is_indirect else obj.objgen
            for element in af:
                lines.append(f"/AF of object {obj.objgen[0]} {obj.objgen[1]} names " +
                             describe_file_spec(element, holder))
    return lines


def main(paths):
    for path in paths:
        pdf = pikepdf.open(path)
        print(f"== {path}: trailer /ID {'present' if '/ID' in pdf.trailer else 'ABSENT'}")
        for line in embedded_files(pdf):
            print("  " + line)
        for og, strings in sorted(shown_codes(pdf).items()):
            font = pdf.get_object(og)
            print(f"  font {og[0]} {og[1]} {font.get('/Subtype')} {font.get('/BaseFont')}")
            if font.get("/Subtype") == "/Type0":
                data = b"".join(strings)
                width = encoding_code_length(font)
                cids = {int.from_bytes(data[i:i + width], "big") for i in range(0, len(data), width)}
                d = font.DescendantFonts[0]
                fd = d.FontDescriptor
                if "/CIDSet" in fd:
                    bits = bytes(fd.CIDSet.read_bytes())
                    inset = {i for i in range(len(bits) * 8) if bits[i // 8] >> (7 - i % 8) & 1}
                    print(f"    CIDSet: shown CIDs absent {sorted(cids - inset)}; set names CIDs {sorted(inset)[-3:]} (last 3)")
                if "/FontFile3" in fd:
                    print("    " + cff_cid_widths(d))
                if "/FontFile2" in fd:
                    tt = TTFont(io.BytesIO(bytes(fd.FontFile2.read_bytes())))
                    print(f"    program has {tt['maxp'].numGlyphs} glyphs; shown CIDs {min(cids)}..{max(cids)}")
                    print("    " + truetype_cid_widths(d))
                print("    " + tounicode_gaps(font, cids))
            else:
                codes = {b for s in strings for b in s}
                for line in check_simple(pdf, font, codes):
                    print("    " + line)
                print("    " + tounicode_gaps(font, codes))


if __name__ == "__main__":
    main(sys.argv[1:])
