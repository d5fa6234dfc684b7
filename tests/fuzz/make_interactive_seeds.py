#!/usr/bin/env python3
"""Writes the seed files of the interactive fuzz target: small PDFs with
annotations, actions, outlines, form fields, XFA and embedded files."""
import os

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "interactive")


def build(objects, trailer="/Root 1 0 R"):
    out = b"%PDF-1.7\n"
    offsets = {}
    for number, body in objects:
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    size = max(offsets) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for i in range(1, size):
        out += (b"%010d 00000 n \n" % offsets[i]) if i in offsets else b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d " % size + trailer.encode() + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref
    return out


def stream(dictionary, data):
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


PAGE = (2, b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
SEEDS = {
    "annotations": [
        (1, b"<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 20 0 R >>"), PAGE,
        (3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R null 11 0 R 10 0 R] >>"),
        (10, b"<< /Subtype /Link /F 4 /Rect [0 0 10 10] /StructParent 0 /A << /S /URI /URI (x) >> >>"),
        (11, b"<< /Subtype /Text /F 6 /CA 0.5 /C [1 0 0] /AP << /N << /On 12 0 R >> /D 12 0 R >> >>"),
        (12, stream(b"/Subtype /Form /BBox [0 0 1 1]", b"")),
        (20, b"<< /ParentTree << /Kids [21 0 R] >> /RoleMap << /A /Link >> >>"),
        (21, b"<< /Nums [0 22 0 R] /Kids [21 0 R] >>"),
        (22, b"<< /S /A /P 20 0 R >>"),
    ],
    "actions": [
        (1, b"<< /Type /Catalog /Pages 2 0 R /OpenAction 10 0 R /AA << /WC 11 0 R >>"
            b" /Outlines << /First 12 0 R >> /AcroForm << /Fields [13 0 R] >> >>"), PAGE,
        (3, b"<< /Type /Page /Parent 2 0 R /AA << /O 10 0 R >> >>"),
        (10, b"<< /S /GoToR /F << /F (a) /EF << /F 14 0 R >> >> /Next [11 0 R << /S /Named /N /Print >>] >>"),
        (11, b"<< /S /Rendition /R << /S /MR /C << /CT (a/b) /Alt [(en) (x)] >> >> /Next 10 0 R >>"),
        (12, b"<< /Title (a) /A 10 0 R /First 12 0 R /Next << /Title (b) >> >>"),
        (13, b"<< /T (f) /AA << /K 11 0 R >> /Kids [13 0 R << /T (g) >>] >>"),
        (14, stream(b"/Type /EmbeddedFile", b"data")),
    ],
    "forms": [
        (1, b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] /NeedAppearances true"
            b" /XFA [(config) 11 0 R (template) 12 0 R] >> >>"), PAGE,
        (3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R] >>"),
        (10, b"<< /Subtype /Widget /T (a) /FT /Btn /TU () /Rect [0 0 0 20] /F 4 >>"),
        (11, stream(b"", b"<xdp><dynamicRender>required</dynamicRender></xdp>")),
        (12, stream(b"", b"<xdp><dynamicRender>static</dynamicRender>")),
    ],
    "xfa_packets": [
        (1, b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields []"
            b" /XFA [(config) (x) (a) 10 0 R (b) 10 0 R (c) 11 0 R (config)] >> >>"), PAGE,
        (3, b"<< /Type /Page /Parent 2 0 R >>"),
        (10, stream(b"", b"<c><dynamicRender><!-- x -->required</dynamicRender></c>")),
        (11, stream(b"", b"<x:c xmlns:x='urn:a'><x:dynamicRender>requ<![CDATA[ired]]></x:dynamicRender></x:c>")),
    ],
    "embedded": [
        (1, b"<< /Type /Catalog /Pages 2 0 R /AF [10 0 R] /Names << /EmbeddedFiles << /Kids [11 0 R 11 0 R] >> >> >>"),
        PAGE, (3, b"<< /Type /Page /Parent 2 0 R >>"),
        (10, b"<< /Type /Filespec /F (a) /UF () /AFRelationship /Data /EF << /F 12 0 R /UF 12 0 R >> >>"),
        (11, b"<< /Names [(a) 10 0 R (b)] >>"),
        (12, stream(b"/Type /EmbeddedFile /Subtype /application#2Fpdf", b"%PDF-1.4\n%%EOF\n")),
    ],
}

if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, objects in SEEDS.items():
        with open(os.path.join(HERE, name + ".pdf"), "wb") as f:
            f.write(build(objects))
