"""Tagged books and real producers' long documents: what validating them
costs, file by file. Not run by CI.

Run by hand with Debian's Python (the validations run in children of the
project's Python 3.14 with the build's module). The books are written by
this script (object streams of 100 objects, as qpdf saves them) and saved
again through pikepdf where the Python running it has it; the counts of
`run` read them with pikepdf, else from `qpdf --qdf`:
    /usr/bin/python3 bench/tagged_books.py make [--out DIR] [--only NAME ...]
    /usr/bin/python3 bench/tagged_books.py run [--build DIR] [--baseline DIR]
        [-p 2u,ua1] [--books DIR] [--sizes 1000,5000,10000] [--producers DIR]
        [--producer-pages 100,1000,3000] [--only SUBSTRING] [--no-producers]
        [--passes N] [--no-qpdf] [--save FILE] [--compare SAVED] [--label NAME] [--budget-use PATH]
        [--baseline-label NAME] [--baseline-budget-use PATH] [--limit NAME=N ...] [FILE ...]

`make` writes the generated books into --out (default /work/books), each
only when missing:
- book-N.pdf: a tagged book as producers save one (object streams on): N
  pages, 100 marked paragraphs a page, each showing its text in the three
  standard fonts Helvetica, Times-Roman and Courier (Type 1, not embedded),
  one P element for every 10 marked-content identifiers, a parent tree,
  StructTreeRoot, MarkInfo Marked true and Lang. At 1,000, 5,000 and 10,000
  pages;
- deep-N.pdf: a book tagged deep, at 1,000, 5,000 and 10,000 pages: per
  chapter of 20 pages a Part and a Sect around 8 nested Divs; per page an
  H1, 8 P each with a Span (Lang) and a Link (OBJR and its annotation), a
  list, a table with TH and TD, a Figure with Alt and a Note with an ID: 49
  MCIDs and about 72 objects a page;
- alt-N.pdf: 50 Spans a page, each with its own ActualText, Alt and Lang,
  at 1,000, 5,000 and 10,000 pages;
- spans4-N.pdf: 300 short marked spans a page, each showing a word in each
  of 4 standard fonts, a P element per 10 MCIDs (1,200 places a page), at
  1,000, 4,000 and 6,000 pages; spans4-3000.pdf, spans5-3000.pdf and
  spans8-3000.pdf, the same in 4, 5 and 8 standard fonts at 3,000 pages:
  each span's words select every font in turn, as mathematics switches
  among six to ten fonts on every line;
- book2f-N.pdf: the same in two fonts (Helvetica and Times-Roman), 10,000
  pages: 100,000 P elements, a parent tree of a million references;
- print-N.pdf: a browser-style print as headless Chromium writes one: each
  glyph shown by its own `Tj` after a `Td`, 75 marked paragraphs of 28
  glyphs a page, one P element a paragraph. At 1,000, 6,000 and 10,000
  pages; print10-N.pdf, at 6,000 and 10,000 pages, the same with a P
  element for every 10 paragraphs (a tenth of the objects).

`run` prints for each file its size, pages, MCIDs (the marked-content
identifiers of the pages' content), places (the distinct (page, MCID, font)
that show text; both counted from the pages' own content with pikepdf, forms
not entered), the CPU time of `qpdf --check` and the bounds: the larger of
5 s and 3 x `qpdf --check`, and 256 MB + 10 x the file's size. Then a line
per profile (-p, default 2u and ua1) and build: the work budget's use, raw
and net of what content earned back, in percent of what the default limits
give (from the build's `budget_use`, which runs with no budget, so that a
use past 100 is the budget error; near 0 where the load fails before any
work), CPU seconds (user + system) and peak resident megabytes of a
validation in a fresh child (the least CPU of --passes runs), and the
outcome: the rules a report failed, or the error; "OVER" marks a run past
a bound. --build names the build directory to measure (default: this
checkout's build/, with budget_use built by ninja when missing);
--baseline a second build, measured beside. E.g. the branch against the
baseline worktree:
    /usr/bin/python3 bench/tagged_books.py run --build build \
        --baseline /work/wt/eaccadc/build --baseline-label eaccadc
--compare SAVED (repeatable) prints beside each file's lines those of an
earlier run's --save file for the same file (same size), under their
labels, without running them again: e.g. the baseline measured once, and
the current build after each change:
    /usr/bin/python3 bench/tagged_books.py run --build build --label now \
        --save now.json --compare /work/books/figures-base168.json
(bench/tagged_books_now.sh runs that over everything, then the files the
default limits refuse under raised limits.)
--limit NAME=N (repeatable) validates under a SafetyLimits field other
than its default, e.g. --limit max_object_count=1200000 for the books whose
parsed values the default limits' ceiling refuses (the bounds printed stay
those of the defaults; the memory promise grows with the limits).
Counts and `qpdf --check` times are kept in --cache by file, size and
modification time.

The files are the generated books in --books (made there when missing, at
--sizes pages) and the real producers' documents: LibreOffice Writer
(tagged PDF export), WeasyPrint (PDF/UA-1 variant where it has one),
LuaLaTeX (with tagging: \\DocumentMetadata{testphase=phase-II}) and
headless Chromium (its tagged print), each at --producer-pages pages,
roughly (LuaLaTeX at 400 at most: its tagging is slow). Their
sources (HTML, flat ODT XML, TeX) are written by this script; the PDFs are
cached in --producers (default /work/books/producers) and remade only when
missing. A producer that is not installed is left out with a note.

The machine may be shared: the load average is printed at the start and the
end. Times are CPU times of single-threaded children, one at a time.
"""
from __future__ import annotations

import argparse
import datetime
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measured  # noqa: E402  (no _lumret: the children import it)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BOOKS = "/work/books"
BOOK_SIZES = (1000, 5000, 10000)
PRINT_SIZES = (1000, 6000, 10000)
SPANS4_SIZES = (1000, 4000, 6000)
# Books of spans in 4 fonts and more at one size, (fonts, pages): what
# cycling through more fonts costs.
SPANS_MORE_FONTS = ((4, 3000), (5, 3000), (8, 3000))
STANDARD_FONTS = ("Helvetica", "Times-Roman", "Courier", "Helvetica-Bold", "Times-Bold", "Courier-Bold",
                  "Helvetica-Oblique", "Times-Italic", "Courier-Oblique", "Times-BoldItalic")
PRODUCER_PAGES = (100, 1000, 3000)

WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et "
         "dolore magna aliqua enim ad minim veniam quis nostrud exercitation ullamco laboris nisi aliquip ex ea "
         "commodo consequat duis aute irure in reprehenderit voluptate velit esse cillum fugiat nulla pariatur "
         "excepteur sint occaecat cupidatat non proident sunt culpa qui officia deserunt mollit anim id est "
         "laborum").split()


def sentence(rng: random.Random, length: int) -> str:
    """Words up to `length` characters, as a paragraph's line holds them."""
    words, size = [], 0
    while size < length:
        word = rng.choice(WORDS)
        words.append(word)
        size += len(word) + 1
    return " ".join(words)[:length]


def pdf_string(text: str) -> str:
    return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def book_page_content(rng: random.Random, fonts: int, paragraphs: int) -> bytes:
    """A page of marked paragraphs, MCIDs 0..paragraphs-1, each a line of
    text in each font, one after the other (a few words that change every
    ten paragraphs: the pages compress as a book's do)."""
    lines = []
    y = 780
    first = rng.randrange(len(WORDS))
    for mcid in range(paragraphs):
        lines.append(f"/P <</MCID {mcid}>> BDC\nBT\n36 {y} Td\n")
        for font in range(fonts):
            word = WORDS[(first + mcid // 10 + font) % len(WORDS)]
            lines.append(f"/F{font + 1} 6 Tf\n({word} {WORDS[font]} ) Tj\n")
        lines.append("ET\nEMC\n")
        y -= 7
    return "".join(lines).encode("latin-1")


def print_page_content(rng: random.Random, paragraphs: int, glyphs: int) -> bytes:
    """A page as a browser prints it: each glyph its own `Tj` after a `Td`
    that moves by the glyph before it."""
    lines = []
    y = 770.0
    for mcid in range(paragraphs):
        text = sentence(rng, glyphs)
        lines.append(f"/P <</MCID {mcid}>> BDC\nBT\n/F1 9 Tf\n1 0 0 1 36 {y:g} Tm\n")
        previous = 0.0
        for ch in text:
            lines.append(f"{previous:.3g} 0 Td\n{pdf_string(ch)} Tj\n")
            previous = 5.0 if ch != " " else 2.5
        lines.append("ET\nEMC\n")
        y -= 10.0
    return "".join(lines).encode("latin-1")


def tagged_document(path: str, pages: int, page_content, fonts: int, paragraphs: int, mcids_per_element: int,
                    title: str, seed: int) -> None:
    """Writes a tagged document: each page's content from page_content(rng),
    its MCIDs 0..paragraphs-1 gathered into P elements of mcids_per_element,
    a parent tree in leaves of 64 pages, object streams on."""
    rng = random.Random(seed)
    writer = TaggedWriter(fonts)
    kids = []
    for index in range(pages):
        page = writer.page()
        writer.set_content(page, page_content(rng))
        for first in range(0, paragraphs, mcids_per_element):
            mcids = list(range(first, min(paragraphs, first + mcids_per_element)))
            p = element(writer, "P", writer.document, "[" + " ".join(map(str, mcids)) + "]" if len(mcids) > 1
                        else str(mcids[0]), page=page)
            writer.page_parents[index].extend([p] * len(mcids))
            kids.append(p)
    writer.save(path, title, kids)


def make_book(path: str, pages: int, fonts: int = 3) -> None:
    tagged_document(path, pages, lambda rng: book_page_content(rng, fonts, 100), fonts, 100, 10,
                    f"A tagged book of {pages} pages in {fonts} fonts", seed=pages * 10 + fonts)


def make_print(path: str, pages: int, mcids_per_element: int = 1) -> None:
    tagged_document(path, pages, lambda rng: print_page_content(rng, 75, 28), 1, 75, mcids_per_element,
                    f"A browser-style print of {pages} pages", seed=pages)


# --- structure-heavy tagged books, written by this script's own writer
# (object streams of 100 objects, as qpdf saves them) and saved again
# through pikepdf when the Python running this has it

class ObjectFile:
    """A PDF being written: objects by number, streams written plainly, the
    rest packed into object streams of `per_stream` objects, and a
    cross-reference stream."""

    def __init__(self, per_stream: int = 100):
        self.objects: dict[int, bytes] = {}
        self.streams: set[int] = set()
        self.per_stream = per_stream

    def reserve(self) -> int:
        number = len(self.objects) + 1
        self.objects[number] = b"null"
        return number

    def add(self, body: str | bytes, number: int | None = None) -> int:
        number = number or self.reserve()
        self.objects[number] = body if isinstance(body, bytes) else body.encode("latin-1")
        return number

    def add_stream(self, dictionary: str, data: bytes, compress: bool = True) -> int:
        if compress:
            data = zlib.compress(data, 6)
            dictionary += " /Filter /FlateDecode"
        number = self.add(f"<< {dictionary} /Length {len(data)} >>\nstream\n".encode("latin-1") + data +
                          b"\nendstream")
        self.streams.add(number)
        return number

    def save(self, path: str, root: int, info: int) -> None:
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        rows: dict[int, tuple[int, int, int]] = {}
        for number in sorted(self.streams):
            rows[number] = (1, len(out), 0)
            out += b"%d 0 obj\n" % number + self.objects[number] + b"\nendobj\n"
        packed = [n for n in sorted(self.objects) if n not in self.streams]
        next_number = len(self.objects) + 1
        for start in range(0, len(packed), self.per_stream):
            group = packed[start:start + self.per_stream]
            heads, bodies = [], bytearray()
            for index, number in enumerate(group):
                heads.append(b"%d %d" % (number, len(bodies)))
                bodies += self.objects[number] + b"\n"
                rows[number] = (2, next_number, index)
            head = b" ".join(heads) + b"\n"
            data = zlib.compress(head + bodies, 6)
            rows[next_number] = (1, len(out), 0)
            out += (b"%d 0 obj\n<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n"
                    % (next_number, len(group), len(head), len(data)) + data + b"\nendstream\nendobj\n")
            next_number += 1
        xref = next_number
        rows[xref] = (1, len(out), 0)
        table = b"".join(bytes([rows[n][0]]) + rows[n][1].to_bytes(4, "big") + rows[n][2].to_bytes(2, "big")
                         if n in rows else b"\x00\x00\x00\x00\x00\xff\xff" for n in range(xref + 1))
        data = zlib.compress(table, 6)
        out += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root %d 0 R /Info %d 0 R "
                b"/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>] "
                b"/Filter /FlateDecode /Length %d >>\nstream\n" % (xref, xref + 1, root, info, len(data)) + data +
                b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % rows[xref][1])
        partial = path + ".part"
        with open(partial, "wb") as fh:
            fh.write(out)
        try:
            import pikepdf
        except ImportError:
            os.replace(partial, path)
            return
        with pikepdf.open(partial) as pdf:
            pdf.save(path, object_stream_mode=pikepdf.ObjectStreamMode.generate, compress_streams=True)
        os.remove(partial)


def xmp_packet(title: str) -> bytes:
    return ('<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
            '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
            '<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title><rdf:Alt>'
            f'<rdf:li xml:lang="x-default">{title}</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF>'
            '</x:xmpmeta>\n<?xpacket end="w"?>').encode("utf-8")


class TaggedWriter:
    """The frame of a tagged document written with `ObjectFile`: catalog,
    page tree, fonts, structure tree root and parent tree. A page is added
    with its content and the structure elements of each of its MCIDs; its
    annotations with the element each belongs to."""

    def __init__(self, fonts: int):
        self.file = ObjectFile()
        self.catalog = self.file.reserve()
        self.pages = self.file.reserve()
        self.tree_root = self.file.reserve()
        self.document = self.file.reserve()
        fonts_entry = " ".join(f"/F{i + 1} " + str(self.file.add(
            f"<< /Type /Font /Subtype /Type1 /BaseFont /{STANDARD_FONTS[i]} /Encoding /WinAnsiEncoding >>")) + " 0 R"
            for i in range(fonts))
        self.resources = self.file.add(f"<< /Font << {fonts_entry} >> /ProcSet [/PDF /Text] >>")
        self.page_numbers: list[int] = []
        self.page_parents: list[list[int]] = []  # by page: the element of each MCID
        self.annotation_parents: list[int] = []  # by annotation's StructParent past the pages'

    def page(self, annotations: list[str] = ()) -> int:
        """Adds a page, its content to be set (`set_content`); its annotations'
        dictionaries are completed with /P and /StructParent (`annotation_key`)
        and kept in `page_annotations`. Returns the page's number."""
        number = self.file.reserve()
        contents = self.file.add_stream("", b"")
        annots = []
        for annotation in annotations:
            annots.append(self.file.add(f"<< {annotation} /P {number} 0 R /StructParent "
                                        f"{{annotation}} >>"))
        self.file.add(f"<< /Type /Page /Parent {self.pages} 0 R /MediaBox [0 0 612 792] /Resources "
                      f"{self.resources} 0 R /Contents {contents} 0 R /StructParents {len(self.page_numbers)}"
                      + (" /Tabs /S /Annots [" + " ".join(f"{a} 0 R" for a in annots) + "]" if annots else "")
                      + " >>", number)
        self.page_numbers.append(number)
        self.page_parents.append([])
        self.page_annotations = annots
        return number

    def set_content(self, page: int, content: bytes) -> None:
        contents = int(re.search(rb"/Contents (\d+) 0 R", self.file.objects[page]).group(1))
        data = zlib.compress(content, 6)
        self.file.objects[contents] = (f"<< /Filter /FlateDecode /Length {len(data)} >>\nstream\n".encode() + data
                                       + b"\nendstream")

    def annotation_key(self, annotation: int, element: int) -> int:
        """Gives the annotation its StructParent, pointing to `element`."""
        key = len(self.annotation_parents)
        self.annotation_parents.append(element)
        body = self.file.objects[annotation].replace(b"{annotation}", b"%d" % key)
        self.file.objects[annotation] = body
        return key

    def save(self, path: str, title: str, document_kids: list[int]) -> None:
        f = self.file
        pages = len(self.page_numbers)
        # annotation keys follow the pages'
        for number, body in f.objects.items():
            if b"/StructParent " in body and b"/Subtype /Link" in body:
                key = int(re.search(rb"/StructParent (\d+)", body).group(1))
                f.objects[number] = re.sub(rb"/StructParent \d+", b"/StructParent %d" % (pages + key), body)
        entries = [(i, "[" + " ".join(f"{e} 0 R" for e in parents) + "]")
                   for i, parents in enumerate(self.page_parents)]
        entries += [(pages + i, f"{e} 0 R") for i, e in enumerate(self.annotation_parents)]
        leaves = []
        for start in range(0, len(entries), 64):
            group = entries[start:start + 64]
            leaves.append(f.add(f"<< /Limits [{group[0][0]} {group[-1][0]}] /Nums ["
                                + " ".join(f"{k} {v}" for k, v in group) + "] >>"))
        parent_tree = f.add("<< /Kids [" + " ".join(f"{n} 0 R" for n in leaves) + "] >>")
        f.add(f"<< /Type /StructTreeRoot /K {self.document} 0 R /ParentTree {parent_tree} 0 R "
              f"/ParentTreeNextKey {len(entries)} >>", self.tree_root)
        f.add(f"<< /Type /StructElem /S /Document /P {self.tree_root} 0 R /K ["
              + " ".join(f"{n} 0 R" for n in document_kids) + "] >>", self.document)
        f.add(f"<< /Type /Pages /Count {pages} /Kids [" + " ".join(f"{n} 0 R" for n in self.page_numbers) + "] >>",
              self.pages)
        metadata = f.add_stream("/Type /Metadata /Subtype /XML", xmp_packet(title), compress=False)
        f.add(f"<< /Type /Catalog /Pages {self.pages} 0 R /StructTreeRoot {self.tree_root} 0 R /MarkInfo "
              f"<< /Marked true >> /Lang (en-GB) /ViewerPreferences << /DisplayDocTitle true >> /Metadata "
              f"{metadata} 0 R >>", self.catalog)
        info = f.add(f"<< /Title {pdf_string(title)} >>")
        f.save(path, self.catalog, info)



def element(writer: TaggedWriter, kind: str, parent: int, kids: str, extra: str = "", page: int | None = None,
            number: int | None = None) -> int:
    """A structure element of `kind` under `parent`; `kids` is its /K as written."""
    pg = f" /Pg {page} 0 R" if page else ""
    return writer.file.add(f"<< /Type /StructElem /S /{kind} /P {parent} 0 R{pg} /K {kids}{extra} >>", number)


def marked(writer: TaggedWriter, kind: str, parent: int, page: int, page_index: int, content: list,
           text: str, y: int, extra: str = "", number: int | None = None) -> int:
    """An element of one MCID on the page, its text shown in F1 at `y`."""
    mcid = len(writer.page_parents[page_index])
    content.append(f"/{kind} <</MCID {mcid}>> BDC BT /F1 8 Tf 36 {y} Td {pdf_string(text)} Tj ET EMC\n")
    number = element(writer, kind, parent, str(mcid), extra, page, number)
    writer.page_parents[page_index].append(number)
    return number


def make_deep(path: str, pages: int, pages_per_chapter: int = 20) -> None:
    """Per chapter a Part and a Sect around 8 nested Divs; per page an H1, 8
    P each with a Span (Lang) and a Link (OBJR and its annotation), a list
    of 5 items, a table of a header row and 3 rows of 3 cells, a Figure with
    Alt and a Note with an ID: 49 MCIDs and about 72 objects a page."""
    rng = random.Random(pages * 7 + 1)
    writer = TaggedWriter(fonts=1)
    chapters = []
    innermost = None
    for index in range(pages):
        if index % pages_per_chapter == 0:
            part = writer.file.reserve()
            sect = writer.file.reserve()
            element(writer, "Part", writer.document, f"{sect} 0 R", number=part)
            chapters.append(part)
            parent, divs = sect, []
            for _ in range(8):
                divs.append(writer.file.reserve())
            element(writer, "Sect", part, f"{divs[0]} 0 R", number=sect)
            for depth, div in enumerate(divs):
                inner = f"{divs[depth + 1]} 0 R" if depth + 1 < len(divs) else "{kids}"
                writer.file.objects[div] = (f"<< /Type /StructElem /S /Div /P {parent if depth == 0 else divs[depth - 1]}"
                                            f" 0 R /K {inner} >>").encode("latin-1")
            innermost, chapter_kids = divs[-1], []
        annotations = [f"/Type /Annot /Subtype /Link /Rect [36 {700 - 20 * i} 136 {710 - 20 * i}] /Border [0 0 0] "
                       f"/A << /S /URI /URI (https://example.org/{index}/{i}) >> /Contents (link {i})"
                       for i in range(8)]
        page = writer.page(annotations)
        annots = writer.page_annotations
        content, y = [], 780
        kids = [marked(writer, "H1", innermost, page, index, content, f"Chapter {index}", y)]
        for i in range(8):
            y -= 12
            p = writer.file.reserve()
            mcid = len(writer.page_parents[index])
            content.append(f"/P <</MCID {mcid}>> BDC BT /F1 8 Tf 36 {y} Td {pdf_string(sentence(rng, 40))} Tj ET EMC\n")
            writer.page_parents[index].append(p)
            span = marked(writer, "Span", p, page, index, content, sentence(rng, 12), y - 4, " /Lang (de-DE)")
            link = writer.file.reserve()
            lmcid = len(writer.page_parents[index])
            content.append(f"/Link <</MCID {lmcid}>> BDC BT /F1 8 Tf 200 {y} Td (link) Tj ET EMC\n")
            writer.page_parents[index].append(link)
            element(writer, "Link", p, f"[{lmcid} << /Type /OBJR /Obj {annots[i]} 0 R >>]", page=page, number=link)
            writer.annotation_key(annots[i], link)
            element(writer, "P", innermost, f"[{mcid} {span} 0 R {link} 0 R]", page=page, number=p)
            kids.append(p)
        items = []
        lst = writer.file.reserve()
        for i in range(5):
            y -= 10
            li = writer.file.reserve()
            lbl = marked(writer, "Lbl", li, page, index, content, f"{i + 1}.", y)
            body = marked(writer, "LBody", li, page, index, content, sentence(rng, 20), y - 3)
            element(writer, "LI", lst, f"[{lbl} 0 R {body} 0 R]", number=li)
            items.append(li)
        element(writer, "L", innermost, "[" + " ".join(f"{i} 0 R" for i in items) + "]", number=lst)
        kids.append(lst)
        table = writer.file.reserve()
        rows = []
        for r in range(4):
            y -= 10
            tr = writer.file.reserve()
            cells = [marked(writer, "TH" if r == 0 else "TD", tr, page, index, content, f"c{r}{c}", y - c,
                            " /A << /O /Table /Scope /Column >>" if r == 0 else "") for c in range(3)]
            element(writer, "TR", table, "[" + " ".join(f"{c} 0 R" for c in cells) + "]", number=tr)
            rows.append(tr)
        element(writer, "Table", innermost, "[" + " ".join(f"{r} 0 R" for r in rows) + "]", number=table)
        kids.append(table)
        y -= 12
        figure = writer.file.reserve()
        fmcid = len(writer.page_parents[index])
        content.append(f"/Figure <</MCID {fmcid}>> BDC 36 {y - 40} 80 40 re f EMC\n")
        writer.page_parents[index].append(figure)
        element(writer, "Figure", innermost, str(fmcid), f" /Alt (A figure on page {index}) "
                f"/A << /O /Layout /BBox [36 {y - 40} 116 {y}] >>", page, figure)
        kids.append(figure)
        kids.append(marked(writer, "Note", innermost, page, index, content, sentence(rng, 30), y - 50,
                           f" /ID (note-{index})"))
        writer.set_content(page, "".join(content).encode("latin-1"))
        chapter_kids.extend(kids)
        if (index + 1) % pages_per_chapter == 0 or index == pages - 1:
            body = writer.file.objects[innermost].replace(
                b"{kids}", ("[" + " ".join(f"{k} 0 R" for k in chapter_kids) + "]").encode())
            writer.file.objects[innermost] = body
    writer.save(path, f"A deeply tagged book of {pages} pages", chapters)


def make_alt(path: str, pages: int) -> None:
    """50 Spans a page, each with its own ActualText, Alt and Lang, under 5 P
    of 10 each."""
    rng = random.Random(pages * 11 + 3)
    writer = TaggedWriter(fonts=1)
    kids = []
    for index in range(pages):
        page = writer.page()
        content, y = [], 780
        for p_index in range(5):
            p = writer.file.reserve()
            spans = []
            for s in range(10):
                y -= 14
                word = sentence(rng, 10)
                spans.append(marked(writer, "Span", p, page, index, content, word, y,
                                    f" /ActualText {pdf_string(word.upper())} "
                                    f"/Alt {pdf_string('said: ' + word)} /Lang ({('en-GB', 'de-DE', 'fr-FR')[s % 3]})"))
            element(writer, "P", writer.document, "[" + " ".join(f"{s} 0 R" for s in spans) + "]", number=p)
            kids.append(p)
        writer.set_content(page, "".join(content).encode("latin-1"))
    writer.save(path, f"A tagged book of {pages} pages with Alt, ActualText and Lang on its spans", kids)


def spans_page_content(rng: random.Random, fonts: int, spans: int) -> bytes:
    """A page of short marked spans, MCIDs 0..spans-1, each one word in each
    font on one line (about 120 bytes a span in 4 fonts: 6,000 pages stay
    within the default decoded-content limit)."""
    lines = []
    first = rng.randrange(len(WORDS))
    for mcid in range(spans):
        shown = " ".join(f"/F{font + 1} 6 Tf ({WORDS[(first + mcid // 10 + font) % len(WORDS)][:6]}) Tj"
                         for font in range(fonts))
        lines.append(f"/Span <</MCID {mcid}>> BDC BT 36 {780 - 2 * (mcid % 380)} Td {shown} ET EMC\n")
    return "".join(lines).encode("latin-1")


def make_spans(path: str, pages: int, fonts: int = 4) -> None:
    """300 short marked spans a page, each showing a word in each of
    `fonts` standard fonts; a P per 10 MCIDs."""
    tagged_document(path, pages, lambda rng: spans_page_content(rng, fonts, 300), fonts, 300, 10,
                    f"A tagged book of {pages} pages of short spans in {fonts} fonts", seed=pages * 13 + fonts)


def generated_books() -> list[tuple[str, str, object]]:
    """[(file name, what it is, maker(path))], in the order they are made."""
    books = [(f"book-{n}.pdf", f"tagged book, {n} pages, 100 marked paragraphs a page in 3 standard fonts, "
              f"a P element per 10 MCIDs", lambda p, n=n: make_book(p, n)) for n in BOOK_SIZES]
    books.insert(1, ("print-1000.pdf", "browser-style print, 1000 pages, 75 marked paragraphs of 28 glyphs, "
                     "one glyph per Tj after a Td, a P element per paragraph", lambda p: make_print(p, 1000)))
    books += [(f"print-{n}.pdf", f"browser-style print, {n} pages, 75 marked paragraphs of 28 glyphs, one glyph "
               f"per Tj after a Td, a P element per paragraph", lambda p, n=n: make_print(p, n))
              for n in PRINT_SIZES[1:]]
    books += [(f"print10-{n}.pdf", f"browser-style print, {n} pages, as print-{n}.pdf but a P element per 10 "
               f"MCIDs (one per paragraph, as a browser tags, gives 75 objects a page)",
               lambda p, n=n: make_print(p, n, mcids_per_element=10)) for n in PRINT_SIZES[1:]]
    books += [(f"deep-{n}.pdf", f"deeply tagged book, {n} pages: per chapter of 20 pages a Part and a Sect around 8 "
               f"nested Divs; per page an H1, 8 P each with a Span (Lang) and a Link (OBJR and its annotation), a "
               f"list of 5 items, a table of 4 rows of 3 cells (TH, TD), a Figure with Alt and a Note with ID: 49 "
               f"MCIDs and about 72 objects a page", lambda p, n=n: make_deep(p, n)) for n in BOOK_SIZES]
    books += [(f"alt-{n}.pdf", f"tagged book, {n} pages, 50 Spans a page each with its own ActualText, Alt and Lang, "
               f"under 5 P", lambda p, n=n: make_alt(p, n)) for n in BOOK_SIZES]
    books += [(f"spans4-{n}.pdf", f"tagged book, {n} pages, 300 short marked spans a page each showing a word in "
               f"each of 4 standard fonts, a P element per 10 MCIDs", lambda p, n=n: make_spans(p, n))
              for n in SPANS4_SIZES]
    books += [(f"spans{f}-{n}.pdf", f"tagged book, {n} pages, 300 short marked spans a page each showing a word in "
               f"each of {f} standard fonts in turn, a P element per 10 MCIDs",
               lambda p, f=f, n=n: make_spans(p, n, f)) for f, n in SPANS_MORE_FONTS]
    books.append(("book2f-10000.pdf", "tagged book, 10000 pages, 100 marked paragraphs a page in 2 standard "
                  "fonts, a P element per 10 MCIDs (100,000 P elements, a parent tree of a million references)",
                  lambda p: make_book(p, 10000, fonts=2)))
    return books


def qpdf_errors(path: str) -> str:
    """'' when `qpdf --check` finds no error or warning, else its last line."""
    check = measured.qpdf_check(path)
    return "" if check["rc"] == 0 else f"qpdf --check rc {check['rc']}: {check['message']}"


def make_books(out: str, only: list[str]) -> None:
    """Makes the generated books missing from `out`, and its README.txt (written
    again after each file, so that it tells what is there while the rest
    are made)."""
    os.makedirs(out, exist_ok=True)
    books = generated_books()

    def write_readme():
        lines = [f"Generated by bench/tagged_books.py (branch bench58): /usr/bin/python3 bench/tagged_books.py "
                 f"make --out {out}", "Each file is checked with `qpdf --check` when made: no errors.",
                 "Under 2u and ua1 each gets a report that fails only for what it lacks on purpose: the fonts "
                 "are not embedded (FONT-EMBEDDING-001), the XMP declares neither PDF/A nor PDF/UA (ID-SCHEMA-001, "
                 "and ID-PART-001 under ua1), no output intent (DEVICE-GRAY-001 under 2u).",
                 "producers/: real producers' tagged documents (see producers/README.txt); figures-*.txt: the "
                 "bench's tables (`bench/tagged_books.py run`).", ""]
        for name, what, _ in books:
            path = os.path.join(out, name)
            made = f" ({os.path.getsize(path) / 1e6:.1f} MB)" if os.path.exists(path) else " (not made yet)"
            lines.append(f"{name}{made}: {what}.")
        with open(os.path.join(out, "README.txt"), "w", encoding="utf-8") as fh:
            fh.write("\n".join(lines) + "\n")

    write_readme()
    for name, _, maker in books:
        path = os.path.join(out, name)
        if os.path.exists(path) or (only and not any(o in name for o in only)):
            continue
        started = time.monotonic()
        maker(path)
        problem = qpdf_errors(path)
        print(f"{name}: {os.path.getsize(path) / 1e6:.1f} MB in {time.monotonic() - started:.0f} s"
              f"{'; ' + problem if problem else ''}", flush=True)
        write_readme()


# --- what the content holds: pages, MCIDs and places, counted with pikepdf

CONTENT_TOKENS = re.compile(
    rb"\((?:[^\\()]|\\.|\((?:[^\\()]|\\.)*\))*\)"  # a literal string (one level of nesting): skipped
    rb"|<[0-9A-Fa-f\s]*>"  # a hexadecimal string: skipped
    rb"|%[^\r\n]*"  # a comment: skipped
    rb"|/MCID\s+(\d+)"
    rb"|/([^\s/\[\]()<>{}%]+)\s+[-+0-9.]+\s+Tf(?![^\s/\[\]()<>{}%])"
    rb"|(?<![^\s/\[\]()<>{}%])(BDC|BMC|EMC|Tj|TJ|'|\")(?![^\s/\[\]()<>{}%])")


def content_places(data: bytes, page: int, places: set, mcids: set) -> None:
    """Adds the page's MCIDs and its (page, MCID, font) that show text: the
    innermost MCID around a text-showing operator. Only the page's own
    content (forms are not entered)."""
    stack = []  # the MCID of each open marked content, None where it has none
    pending = None  # the MCID of the BDC being read
    font = None
    for match in CONTENT_TOKENS.finditer(data):
        mcid, font_name, operator = match.group(1), match.group(2), match.group(3)
        if mcid is not None:
            pending = int(mcid)
        elif font_name is not None:
            font = font_name
        elif operator in (b"BDC", b"BMC"):
            stack.append(pending if operator == b"BDC" else None)
            if pending is not None:
                mcids.add((page, pending))
            pending = None
        elif operator == b"EMC":
            if stack:
                stack.pop()
        elif operator is not None:
            inner = next((m for m in reversed(stack) if m is not None), None)
            if inner is not None:
                places.add((page, inner, font))


def count_content(path: str) -> dict:
    """{"pages", "mcids", "places"} of the file (with qpdf's QDF form of it
    where pikepdf is missing)."""
    try:
        import pikepdf
    except ImportError:
        return count_content_qdf(path)
    places, mcids = set(), set()
    with pikepdf.open(path) as pdf:
        for index, page in enumerate(pdf.pages):
            contents = page.obj.get("/Contents")
            if contents is None:
                continue
            parts = contents if isinstance(contents, pikepdf.Array) else [contents]
            data = b"\n".join(part.read_bytes() for part in parts)
            content_places(data, index, places, mcids)
        return {"pages": len(pdf.pages), "mcids": len(mcids), "places": len(places)}



def count_content_qdf(path: str) -> dict:
    """count_content from `qpdf --qdf`, which writes each page's content
    streams after a "%% Contents for page N" comment."""
    places, mcids = set(), set()
    with tempfile.TemporaryDirectory() as work:
        qdf = os.path.join(work, "file.qdf")
        subprocess.run(["qpdf", "--qdf", "--object-streams=disable", path, qdf], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(qdf, "rb") as fh:
            data = fh.read()
    pages: dict[int, list[bytes]] = {}
    for match in re.finditer(rb"%% Contents for page (\d+)\n.*?\nstream\n(.*?)\nendstream", data, re.S):
        pages.setdefault(int(match.group(1)), []).append(match.group(2))
    for page, parts in pages.items():
        content_places(b"\n".join(parts), page, places, mcids)
    return {"pages": int(subprocess.run(["qpdf", "--show-npages", path], capture_output=True, text=True).stdout or 0),
            "mcids": len(mcids), "places": len(places)}

class Cache:
    """Figures that depend only on a file (its counts, `qpdf --check`), kept in
    a JSON file by path, size and modification time."""

    def __init__(self, path: str):
        self.path = path
        try:
            with open(path, encoding="utf-8") as fh:
                self.data = json.load(fh)
        except (OSError, ValueError):
            self.data = {}

    def get(self, kind: str, file: str, compute):
        stat = os.stat(file)
        key = f"{kind} {os.path.abspath(file)} {stat.st_size} {stat.st_mtime_ns}"
        if key not in self.data:
            self.data[key] = compute()
            os.makedirs(os.path.dirname(self.path) or ".", exist_ok=True)
            with open(self.path + ".part", "w", encoding="utf-8") as fh:
                json.dump(self.data, fh, indent=0)
            os.replace(self.path + ".part", self.path)
        return self.data[key]


# --- one build's figures

class Build:
    """A build to measure: the directory holding its module and the
    `budget_use` bench beside it (or given apart)."""

    def __init__(self, given: str, budget_use: str | None, label: str | None):
        directory = os.path.dirname(given) if given.endswith(".so") else given
        self.directory = os.path.abspath(directory)
        self.budget_use = budget_use or os.path.join(self.directory, "budget_use")
        self.label = label or os.path.basename(os.path.dirname(self.directory)) or self.directory
        if budget_use is None and not os.path.exists(self.budget_use) and \
                os.path.exists(os.path.join(self.directory, "build.ninja")):
            print(f"ninja -C {self.directory} budget_use", flush=True)
            subprocess.run(["ninja", "-C", self.directory, "budget_use"], check=True, stdout=subprocess.DEVNULL)
        if not os.path.exists(self.budget_use):
            print(f"note: no budget_use for {self.label} ({self.budget_use}): budget use left out", flush=True)
            self.budget_use = None


BUDGET_LINE = re.compile(r"used \d+ \(([0-9.]+)% of the budget")
NET_LINE = re.compile(r"net of what content earned back: used \d+ of \d+ \(([0-9.]+)%\)")


def budget_use(build: Build, path: str, profiles: list[str], limits: dict[str, int]) -> dict:
    """{profile: {"raw", "net", "outcome"}}: the build's budget_use with no
    budget, its use in percent of the budget the default limits give."""
    if build.budget_use is None:
        return {}
    given = [arg for name, value in limits.items() for arg in ("--limit", f"{name}={value}")]
    run = measured._run([build.budget_use, path, "-p", ",".join(profiles)] + given, timeout=1800)
    found, current = {}, None
    for line in run["out"].splitlines():
        for profile in profiles:
            head = f"{path} {profile}: "
            if line.startswith(head):
                current = found[profile] = {"outcome": line[len(head):], "raw": None, "net": None}
        if current is not None:
            raw, net = BUDGET_LINE.search(line), NET_LINE.search(line)
            if raw:
                current["raw"] = float(raw.group(1))
            if net:
                current["net"] = float(net.group(1))
    return found


def project_python() -> str:
    run = subprocess.run(["bash", "-c", f"source {ROOT}/scripts/env.sh; find_python"], capture_output=True,
                         text=True, check=True)
    return run.stdout.strip()


def validate(build: Build, python: str, path: str, profile: str, limits: dict[str, int]) -> dict:
    """One validation in a fresh child of the project's Python with the
    build's module: measured.validate's record."""
    return measured.validate(path, profile, timeout=1800,
                             interpreter=["env", f"PYTHONPATH={build.directory}", python, "-S"], limits=limits)


def short_outcome(record: dict) -> str:
    """"report: " and the failed rules, "valid", or the error."""
    if record["verdict"] == "fail":
        return "report: " + " ".join(record["rules"])
    return measured.outcome_text(record)


# --- real producers: the sources this script writes and the commands that print them

LOREM = ("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et "
         "dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip "
         "ex ea commodo consequat. Duis aute irure dolor in reprehenderit in voluptate velit esse cillum dolore eu "
         "fugiat nulla pariatur. Excepteur sint occaecat cupidatat non proident, sunt in culpa qui officia "
         "deserunt mollit anim id est laborum.")


def book_text(pages: int, per_page: float):
    """[(kind, text)]: a heading for each chapter of ten paragraphs, a list
    after every third chapter; about per_page paragraphs a page."""
    rng = random.Random(pages)
    parts = []
    for index in range(int(pages * per_page)):
        if index % 10 == 0:
            parts.append(("h1", f"Chapter {index // 10 + 1}"))
            if index // 10 % 3 == 2:
                parts.append(("ul", [sentence(rng, 60) for _ in range(3)]))
        words = LOREM.split()
        start = rng.randrange(len(words))
        parts.append(("p", f"{index + 1}. " + " ".join(words[start:] + words[:start])))
    return parts


def marked_up(pages: int, per_page: float, heading, bullets, paragraph) -> str:
    """The book's text in a markup: each part as the function for its kind
    writes it."""
    writers = {"h1": heading, "ul": bullets, "p": paragraph}
    return "\n".join(writers[kind](text) for kind, text in book_text(pages, per_page))


def html_source(pages: int, per_page: float) -> str:
    body = marked_up(pages, per_page, lambda t: f"<h1>{t}</h1>",
                     lambda items: "<ul>" + "".join(f"<li>{item}</li>" for item in items) + "</ul>",
                     lambda t: f"<p>{t}</p>")
    return ("<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
            f"<title>A book of about {pages} pages</title><style>@page {{ size: A4; margin: 2cm }} "
            "body { font-family: 'DejaVu Serif', serif; font-size: 11pt }</style></head><body>\n"
            + body + "\n</body></html>\n")


def fodt_source(pages: int, per_page: float) -> str:
    body = marked_up(pages, per_page, lambda t: f'<text:h text:outline-level="1">{t}</text:h>',
                     lambda items: "<text:list>" + "".join(
                         f"<text:list-item><text:p>{item}</text:p></text:list-item>" for item in items)
                     + "</text:list>",
                     lambda t: f"<text:p>{t}</text:p>")
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
            'xmlns:dc="http://purl.org/dc/elements/1.1/" office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.text">\n'
            f'<office:meta><dc:title>A book of about {pages} pages</dc:title><dc:language>en-GB</dc:language>'
            '</office:meta>\n<office:body><office:text>\n' + body
            + "\n</office:text></office:body></office:document>\n")


def tex_source(pages: int, per_page: float) -> str:
    body = marked_up(pages, per_page, lambda t: f"\\section{{{t}}}",
                     lambda items: "\\begin{itemize}" + "".join(f"\\item {item}" for item in items)
                     + "\\end{itemize}",
                     lambda t: t + "\n")
    return ("\\DocumentMetadata{testphase=phase-II, lang=en-GB, pdfversion=1.7}\n"
            "\\documentclass{article}\n\\usepackage{hyperref}\n"
            f"\\hypersetup{{pdftitle={{A book of about {pages} pages}}, pdfdisplaydoctitle=true}}\n"
            "\\begin{document}\n" + body + "\n\\end{document}\n")


def run_quietly(argv: list[str], cwd: str, timeout: float = 3600) -> None:
    run = subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout,
                         stdin=subprocess.DEVNULL)
    if run.returncode != 0:
        raise RuntimeError(f"{argv[0]} exit {run.returncode}: "
                           + run.stdout.decode("utf-8", "replace").strip()[-600:])


def make_libreoffice(work: str, pages: int, out: str) -> None:
    source = os.path.join(work, "book.fodt")
    with open(source, "w", encoding="utf-8") as fh:
        fh.write(fodt_source(pages, PER_PAGE["libreoffice"]))
    export = 'pdf:writer_pdf_Export:{"UseTaggedPDF":{"type":"boolean","value":"true"}}'
    run_quietly(["soffice", f"-env:UserInstallation=file://{work}/profile", "--headless", "--convert-to", export,
                 "--outdir", work, source], work)
    shutil.move(os.path.join(work, "book.pdf"), out)


def make_weasyprint(work: str, pages: int, out: str) -> None:
    source = os.path.join(work, "book.html")
    with open(source, "w", encoding="utf-8") as fh:
        fh.write(html_source(pages, PER_PAGE["weasyprint"]))
    run_quietly(["weasyprint", "--pdf-variant", "pdf/ua-1", source, out], work)


def make_chromium(work: str, pages: int, out: str) -> None:
    source = os.path.join(work, "book.html")
    with open(source, "w", encoding="utf-8") as fh:
        fh.write(html_source(pages, PER_PAGE["chromium"]))
    run_quietly(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
                 "--generate-pdf-document-outline", f"--print-to-pdf={out}", "file://" + source], work)


def make_lualatex(work: str, pages: int, out: str) -> None:
    with open(os.path.join(work, "book.tex"), "w", encoding="utf-8") as fh:
        fh.write(tex_source(pages, PER_PAGE["lualatex"]))
    for _ in range(2):  # the second run reads the structure the first wrote
        run_quietly(["lualatex", "-interaction=nonstopmode", "-halt-on-error", "book.tex"], work)
    shutil.move(os.path.join(work, "book.pdf"), out)


# Paragraphs (of about 450 characters) a page, as each producer sets them.
PER_PAGE = {"libreoffice": 9.0, "weasyprint": 7.4, "chromium": 7.6, "lualatex": 6.7}
# LaTeX's tagging code (TeX Live 2022's testphase) slows as the document
# grows: 100 pages take 3 minutes, 1,000 more than an hour here.
PAGE_CAP = {"lualatex": 400}
PRODUCERS = {  # name: (command that must exist and says its version, maker)
    "libreoffice": ("soffice", make_libreoffice),
    "weasyprint": ("weasyprint", make_weasyprint),
    "chromium": ("chromium", make_chromium),
    "lualatex": ("lualatex", make_lualatex),
}


def producer_version(name: str) -> str:
    run = subprocess.run([PRODUCERS[name][0], "--version"], capture_output=True, text=True)
    lines = [line for line in run.stdout.splitlines() if line.strip()]
    return lines[0].strip() if lines else "?"


PRODUCER_COMMANDS = {
    "libreoffice": "soffice --headless --convert-to 'pdf:writer_pdf_Export:{\"UseTaggedPDF\":{\"type\":"
                   "\"boolean\",\"value\":\"true\"}}' book.fodt",
    "weasyprint": "weasyprint --pdf-variant pdf/ua-1 book.html book.pdf",
    "chromium": "chromium --headless --no-sandbox --disable-gpu --no-pdf-header-footer "
                "--generate-pdf-document-outline --print-to-pdf=book.pdf file://.../book.html",
    "lualatex": "lualatex book.tex, twice (\\DocumentMetadata{testphase=phase-II, lang=en-GB, pdfversion=1.7})",
}


def write_producers_readme(folder: str) -> None:
    lines = ["Real producers' tagged documents, made by bench/tagged_books.py (branch bench58) from sources it "
             "writes (headings, paragraphs, lists) when `/usr/bin/python3 bench/tagged_books.py run` finds them "
             "missing; NAME-N.pdf is about N pages.", ""]
    for name in PRODUCERS:
        found = sorted(f for f in os.listdir(folder) if f.startswith(name + "-") and f.endswith(".pdf")
                       and ".part" not in f)
        if found and shutil.which(PRODUCERS[name][0]):
            lines.append(f"{name} ({producer_version(name)}): {', '.join(found)}; {PRODUCER_COMMANDS[name]}")
    with open(os.path.join(folder, "README.txt"), "w", encoding="utf-8") as fh:
        fh.write("\n".join(lines) + "\n")


def producer_documents(folder: str, sizes: list[int], only: list[str]) -> list[str]:
    """The producers' PDFs at about each size, made into `folder` when missing."""
    os.makedirs(folder, exist_ok=True)
    made = []
    for name, (command, maker) in PRODUCERS.items():
        if only and name not in only:
            continue
        if shutil.which(command) is None:
            print(f"note: {command} is not installed: {name} left out", flush=True)
            continue
        for pages in sorted({min(pages, PAGE_CAP.get(name, pages)) for pages in sizes}):
            path = os.path.join(folder, f"{name}-{pages}.pdf")
            if not os.path.exists(path):
                started = time.monotonic()
                with tempfile.TemporaryDirectory(prefix=f"{name}-") as work:
                    try:
                        maker(work, pages, path + ".part.pdf")
                    except (RuntimeError, subprocess.TimeoutExpired) as error:
                        print(f"note: {name} at {pages} pages failed: {error}", flush=True)
                        continue
                os.replace(path + ".part.pdf", path)
                print(f"{os.path.basename(path)}: made by {producer_version(name)} in "
                      f"{time.monotonic() - started:.0f} s", flush=True)
                write_producers_readme(folder)
            made.append(path)
    return made


# --- the table

def measure_file(path: str, builds: list[Build], python: str, profiles: list[str], cache: Cache,
                 qpdf: bool, passes: int, limits: dict[str, int]) -> dict:
    """The file's figures; each validation's is the run of least CPU time of
    `passes`."""
    size = os.path.getsize(path)
    counts = cache.get("counts", path, lambda: count_content(path))
    check = cache.get("qpdf", path, lambda: measured.qpdf_check(path, timeout=3600)) if qpdf else None
    qpdf_seconds = check["cpu"] if check else None
    result = {"file": path, "size": size, **counts, "qpdf": check,
              "bound_seconds": measured.time_bound(qpdf_seconds, size),
              "bound_mb": measured.memory_bound_mb(size), "runs": {}}
    for build in builds:
        budgets = budget_use(build, path, profiles, limits)
        for profile in profiles:
            record = min((validate(build, python, path, profile, limits) for _ in range(passes)),
                         key=lambda r: r["cpu"])
            record["budget"] = budgets.get(profile)
            result["runs"][f"{profile} {build.label}"] = record
    return result


def percent(value) -> str:
    return f"{value:6.1f}" if value is not None else f"{'-':>6}"


def print_file(result: dict, builds: list[Build], profiles: list[str], saved: dict | None = None) -> None:
    """The file's lines: its counts and bounds, then a line per profile and
    build, and after each profile's lines those of the saved run (--compare)
    of the same file, if any, under their saved labels."""
    check = result["qpdf"]
    qpdf = (f"qpdf --check {check['cpu']:.2f} s CPU{'' if check['rc'] == 0 else ' (rc %d)' % check['rc']}"
            if check else "qpdf --check not run")
    print(f"{os.path.basename(result['file'])}: {result['size'] / 1e6:.1f} MB, {result['pages']:,} pages, "
          f"{result['mcids']:,} MCIDs, {result['places']:,} places; {qpdf}; bounds "
          f"{result['bound_seconds']:.1f} s, {result['bound_mb']:.0f} MB", flush=True)
    saved_runs = (saved or {}).get("runs", {})
    for profile in profiles:
        rows = [(build.label, result["runs"][f"{profile} {build.label}"]) for build in builds]
        rows += [(key.split(" ", 1)[1], record) for key, record in saved_runs.items()
                 if key.split(" ", 1)[0] == profile and key not in result["runs"]]
        for label, record in rows:
            budget = record["budget"] or {}
            over = [what for what, over in (("time", record["cpu"] > result["bound_seconds"]),
                                            ("memory", record["peak_mb"] > result["bound_mb"])) if over]
            print(f"  {profile:<4} {label:<12} {percent(budget.get('raw'))} {percent(budget.get('net'))} "
                  f"{record['cpu']:8.2f} {record['peak_mb']:8.0f}  "
                  f"{'OVER ' + '+'.join(over) + ': ' if over else ''}{short_outcome(record)[:160]}", flush=True)


def run_bench(args) -> None:
    builds = [Build(args.build, args.budget_use, args.label)]
    if args.baseline:
        builds.append(Build(args.baseline, args.baseline_budget_use, args.baseline_label))
    profiles = args.profiles.split(",")
    python = project_python()
    sizes = [int(n) for n in args.sizes.split(",")] if args.sizes else None
    make_books(args.books, [f"-{n}." for n in sizes or []])
    files = [os.path.join(args.books, name) for name, _, _ in generated_books()
             if sizes is None or int(re.search(r"-(\d+)\.pdf$", name).group(1)) in sizes]
    if not args.no_producers:
        files += producer_documents(args.producers, [int(n) for n in args.producer_pages.split(",")],
                                    args.producer)
    files += args.files
    files = [f for f in files if not args.only or any(o in f for o in args.only)]
    cache = Cache(args.cache)
    limits = {name: int(value) for name, value in (given.split("=", 1) for given in args.limit)}
    print(f"{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC; {measured.load_line('at the start')}")
    print("builds: " + "; ".join(f"{b.label} = {b.directory}" for b in builds))
    print(f"per file and profile: {'profile':<4} {'build':<12} budget use raw % and net %, CPU s, peak MB, outcome")
    print(f"  {'':<4} {'':<12} {'raw %':>6} {'net %':>6} {'CPU s':>8} {'peak MB':>8}  outcome", flush=True)
    saved = {}
    for earlier in args.compare:
        with open(earlier, encoding="utf-8") as fh:
            for result in json.load(fh)["results"]:
                kept = saved.setdefault(os.path.abspath(result["file"]), {"size": result["size"], "runs": {}})
                if kept["size"] == result["size"]:
                    kept["runs"].update(result["runs"])
    if saved:
        print("saved runs beside them: " + ", ".join(args.compare))
    results = []
    for path in files:
        result = measure_file(path, builds, python, profiles, cache, not args.no_qpdf, args.passes, limits)
        earlier = saved.get(os.path.abspath(path))
        print_file(result, builds, profiles, earlier if earlier and earlier["size"] == result["size"] else None)
        results.append(result)
    print(measured.load_line("at the end"))
    if args.save:
        with open(args.save, "w", encoding="utf-8") as fh:
            json.dump({"builds": [b.__dict__ for b in builds], "results": results}, fh, indent=1)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    make = commands.add_parser("make", help="write the generated books")
    make.add_argument("--out", default=BOOKS)
    make.add_argument("--only", nargs="*", default=[])
    run = commands.add_parser("run", help="measure the books and the producers' documents")
    run.add_argument("--build", default=os.path.join(ROOT, "build"), help="build directory (or its module)")
    run.add_argument("--budget-use", help="the build's budget_use (default: in the build directory)")
    run.add_argument("--label", help="the build's name in the table (default: its checkout's folder)")
    run.add_argument("--baseline", help="a second build directory, measured beside")
    run.add_argument("--baseline-budget-use")
    run.add_argument("--baseline-label")
    run.add_argument("-p", "--profiles", default="2u,ua1")
    run.add_argument("--books", default=BOOKS)
    run.add_argument("--sizes", help="only the generated books of these page counts, e.g. 1000,5000")
    run.add_argument("--producers", default=os.path.join(BOOKS, "producers"))
    run.add_argument("--producer-pages", default=",".join(map(str, PRODUCER_PAGES)))
    run.add_argument("--producer", nargs="*", default=[], help="only these producers")
    run.add_argument("--no-producers", action="store_true")
    run.add_argument("--passes", type=int, default=1, help="validations of each file, the least CPU time kept")
    run.add_argument("--no-qpdf", action="store_true", help="leave out `qpdf --check` (and its time bound)")
    run.add_argument("--only", nargs="*", default=[], help="only files whose path holds one of these")
    run.add_argument("--cache", default=os.path.join(BOOKS, "figures-cache.json"),
                     help="counts and qpdf times by file, size and mtime")
    run.add_argument("--save", help="write every figure as JSON")
    run.add_argument("--compare", action="append", default=[], metavar="SAVED",
                     help="a --save file of an earlier run: its figures of the same files (same size) printed "
                          "beside, under their labels")
    run.add_argument("--limit", action="append", default=[], metavar="NAME=N",
                     help="a SafetyLimits field other than its default, in bytes or a count")
    run.add_argument("files", nargs="*", help="more PDFs to measure")
    args = parser.parse_args()
    if args.command == "make":
        make_books(args.out, args.only)
    else:
        run_bench(args)


if __name__ == "__main__":
    main()
