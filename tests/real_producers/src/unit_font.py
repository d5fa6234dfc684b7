"""Writes Nimbus Sans (URW base 35, OpenType CFF) with the 'hmtx' advance of
W one unit below its charstring's width (943 against 944) and that of M one
unit above (834 against 833). WeasyPrint writes /W from 'hmtx'; the program's
own widths are the charstrings'. Needs python3-fonttools.

    python3 unit_font.py OUT.otf
"""
import sys

from fontTools.ttLib import TTFont

font = TTFont("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf")
metrics, cmap = font["hmtx"].metrics, font.getBestCmap()
for char, change in (("W", -1), ("M", +1)):
    glyph = cmap[ord(char)]
    advance, side_bearing = metrics[glyph]
    metrics[glyph] = (advance + change, side_bearing)
font.save(sys.argv[1])
