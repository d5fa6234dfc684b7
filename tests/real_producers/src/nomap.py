"""Rewrites a QDF file (qpdf --qdf) of WeasyPrint's as a WeasyPrint file met
in the field stands: every /CIDToGIDMap entry taken out, so that the default
Identity map applies, and the space glyph's (3) /W entry written as 0 where
DejaVu Sans's program gives it 651/2048 em (317.871). Run fix-qdf on the
result.

    python3 nomap.py IN.qdf OUT.qdf
"""
import re
import sys

data = open(sys.argv[1], "rb").read()
data, maps = re.subn(rb"\n *?/CIDToGIDMap /Identity", b"", data)
data, spaces = re.subn(rb"(/W \[\n +3\n +\[\n +)318\n", rb"\g<1>0\n", data)
assert maps >= 1 and spaces == 1, (maps, spaces)
open(sys.argv[2], "wb").write(data)
