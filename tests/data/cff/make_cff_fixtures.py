#!/usr/bin/python3
"""Writes the CFF programs that the width tests read, as OpenType files whose
'hmtx' holds each glyph's advance: the value the program's charstrings must
give.

- noto_sans_cjk_jp_subset.otf: glyphs of Noto Sans CJK JP (Debian's
  fonts-noto-cjk), subset with fontTools with its subroutines kept. It is
  CID-keyed, with several font DICTs; its glyphs reach their stem hints
  directly or through local and global subroutines, with and without a width
  operand. CID 16717 is the one whose width a reader that takes byte 29 for
  a number misreads.
- moveto_first.otf: a name-keyed program written here operator by operator,
  whose glyphs start with hmoveto, vmoveto, rmoveto, hintmask or endchar,
  with the width operand pushed before a subroutine call or inside one.

Run with Debian's python3-fonttools and fonts-noto-cjk:
    /usr/bin/python3 tests/data/cff/make_cff_fixtures.py
"""

import os

from fontTools import subset
from fontTools.cffLib import SubrsIndex
from fontTools.fontBuilder import FontBuilder
from fontTools.misc.psCharStrings import T2CharString
from fontTools.ttLib import TTCollection

HERE = os.path.dirname(os.path.abspath(__file__))
NOTO = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"

# One glyph of each way the width is reached in the full font (first stack
# clearing operator, odd or even operand count, subroutines on the way, font
# DICT), chosen by walking every 97th charstring; CID 1 and 65534 end with
# endchar alone.
NOTO_GLYPHS = [
    0, 1, 97, 194, 291, 388, 485, 582, 679, 776, 873, 970, 1067, 1164, 1261, 1358, 1552, 1649, 2328, 3201,
    3298, 4171, 8051, 9797, 16717, 47627, 48597, 52283, 59170, 61886, 63244, 64408, 64602, 64893, 65184,
    65281, 65475, 65534,
]


def noto_subset():
    collection = TTCollection(NOTO, lazy=False)
    font = collection.fonts[0]  # Noto Sans CJK JP
    options = subset.Options()
    options.desubroutinize = False
    options.notdef_outline = True
    options.layout_features = []
    options.name_IDs = [1, 2, 4, 6]
    options.drop_tables += ["GSUB", "GPOS", "GDEF", "BASE", "VORG", "vhea", "vmtx", "DSIG"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(gids=NOTO_GLYPHS)
    subsetter.subset(font)
    cff = font["CFF "].cff
    top = cff.topDictIndex[0]
    assert hasattr(top, "ROS"), "the subset must stay CID-keyed"
    assert len(cff.GlobalSubrs) > 0, "the subset must keep its global subroutines"
    assert any(getattr(fd.Private, "Subrs", None) for fd in top.FDArray), "and local ones"
    font.save(os.path.join(HERE, "noto_sans_cjk_jp_subset.otf"))


DEFAULT_WIDTH, NOMINAL_WIDTH = 600, 500
BIAS = 107  # fewer than 1240 subroutines


def moveto_first():
    # (name, advance, program); a program's width operand is advance - nominal.
    def w(advance):
        return advance - NOMINAL_WIDTH

    local_subrs = [
        [10, 20, "rmoveto", "return"],          # 0: moveto inside the subroutine
        [5, 5, "rmoveto", 40, "hlineto", "return"],  # 1: called from a global subroutine
    ]
    global_subrs = [
        [30, "hmoveto", "return"],              # 0
        [w(812), 1 - BIAS, "callsubr", "return"],  # 1: pushes the width itself
    ]
    glyphs = [
        (".notdef", DEFAULT_WIDTH, ["endchar"]),
        ("hmoveto_width", 250, [w(250), 100, "hmoveto", 200, "hlineto", "endchar"]),
        ("hmoveto_default", DEFAULT_WIDTH, [100, "hmoveto", 200, "vlineto", "endchar"]),
        ("vmoveto_width", 1000, [w(1000), 50, "vmoveto", 300, "hlineto", "endchar"]),
        ("vmoveto_default", DEFAULT_WIDTH, [50, "vmoveto", 300, "hlineto", "endchar"]),
        ("rmoveto_width", 733, [w(733), 10, 20, "rmoveto", 30, "vlineto", "endchar"]),
        ("rmoveto_default", DEFAULT_WIDTH, [10, 20, "rmoveto", 30, "vlineto", "endchar"]),
        ("hintmask_width", 444, [w(444), 10, 50, "hintmask", b"\x80", 10, 20, "rmoveto", 30, "hlineto",
                                 "endchar"]),
        ("hintmask_default", DEFAULT_WIDTH, [10, 50, "hintmask", b"\x80", 10, 20, "rmoveto", 30, "hlineto",
                                             "endchar"]),
        ("endchar_width", 333, [w(333), "endchar"]),
        ("local_subr_width", 1200, [w(1200), 0 - BIAS, "callsubr", 30, "vlineto", "endchar"]),
        ("global_subr_width", 275, [w(275), 0 - BIAS, "callgsubr", 40, "vlineto", "endchar"]),
        ("global_subr_default", DEFAULT_WIDTH, [0 - BIAS, "callgsubr", 40, "vlineto", "endchar"]),
        ("nested_subr_width", 812, [1 - BIAS, "callgsubr", 30, "vlineto", "endchar"]),
        ("hstem_width", 901, [w(901), 0, 20, "hstem", 10, 20, "rmoveto", 30, "hlineto", "endchar"]),
        ("vstemhm_default", DEFAULT_WIDTH, [0, 20, 40, 20, "vstemhm", 10, 20, "rmoveto", 30, "hlineto",
                                            "endchar"]),
    ]
    order = [name for name, _, _ in glyphs]
    builder = FontBuilder(1000, isTTF=False)
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap({0x41 + i: name for i, name in enumerate(order[1:])})
    charstrings = {name: T2CharString(program=list(program)) for name, _, program in glyphs}
    builder.setupCFF("MovetoFirst", {"FullName": "Moveto First"}, charstrings,
                     {"defaultWidthX": DEFAULT_WIDTH, "nominalWidthX": NOMINAL_WIDTH})
    cff = builder.font["CFF "].cff
    top = cff.topDictIndex[0]
    private = top.Private
    subrs = SubrsIndex()
    for program in local_subrs:
        subrs.append(T2CharString(program=list(program), private=private, globalSubrs=cff.GlobalSubrs))
    private.Subrs = subrs
    for program in global_subrs:
        cff.GlobalSubrs.append(T2CharString(program=list(program), private=private, globalSubrs=cff.GlobalSubrs))
    for charstring in top.CharStrings.values():
        charstring.private = private
        charstring.globalSubrs = cff.GlobalSubrs
    builder.setupHorizontalMetrics({name: (advance, 0) for name, advance, _ in glyphs})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": "Moveto First", "styleName": "Regular"})
    builder.setupOS2()
    builder.setupPost()
    builder.save(os.path.join(HERE, "moveto_first.otf"))


if __name__ == "__main__":
    noto_subset()
    moveto_first()
