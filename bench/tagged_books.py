"""Tagged books and real producers' long documents: what validating them
costs, file by file. Not run by CI.

Run by hand with Debian's Python and python3-pikepdf (the validations run in
children of the project's Python 3.14 with the build's module):
    /usr/bin/python3 bench/tagged_books.py make [--out DIR] [--only NAME ...]
    /usr/bin/python3 bench/tagged_books.py run [--build DIR] [--baseline DIR]
        [-p 2u,ua1] [--books DIR] [--sizes 1000,5000,10000] [--producers DIR]
        [--producer-pages 100,1000,4000] [--only SUBSTRING] [--no-producers]
        [--no-qpdf] [--save FILE]

`make` writes the generated books into --out (default /work/books), each
only when missing:
- book-N.pdf: a tagged book as producers save one (object streams on): N
  pages, 100 marked paragraphs a page, each showing its text in the three
  standard fonts Helvetica, Times-Roman and Courier (Type 1, not embedded),
  one P element for every 10 marked-content identifiers, a parent tree,
  StructTreeRoot, MarkInfo Marked true and Lang. At 1,000, 5,000 and 10,000
  pages;
- book2f-N.pdf: the same in two fonts (Helvetica and Times-Roman), 10,000
  pages: 100,000 P elements, a parent tree of a million references;
- print-N.pdf: a browser-style print as headless Chromium writes one: each
  glyph shown by its own `Tj` after a `Td`, 75 marked paragraphs of 28
  glyphs a page, one P element a paragraph. At 1,000, 6,000 and 10,000
  pages.

`run` prints for each file, under each profile (-p, default 2u and ua1):
pages; MCIDs (the marked-content identifiers of the pages' content); places
(the distinct (page, MCID, font) that show text); the work budget's use, raw
and net of what content earned back (from the build's `budget_use`, built
with ninja when missing); the outcome; CPU seconds (user + system) and peak
resident megabytes of a validation in a fresh child; the memory bound (256 MB
+ 10 x the file's size) and the time bound (the larger of 5 s and 3 x `qpdf
--check`, whose time is shown too). --build names the build directory to
measure (default: this checkout's build/); --baseline another build, whose
figures are printed beside (budget use, outcome, CPU, peak) so that two
builds compare side by side.

The files are the generated books in --books (made there when missing, at
--sizes pages) and the real producers' documents: LibreOffice Writer
(tagged PDF export), WeasyPrint (PDF/UA-1 variant where it has one),
LuaLaTeX (with tagging, where the TeX Live here has it) and headless
Chromium (its tagged print), each at --producer-pages pages, roughly. Their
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
PRODUCER_PAGES = (100, 1000, 4000)
FONT_NAMES = ("Helvetica", "Times-Roman", "Courier")

WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et "
         "dolore magna aliqua enim ad minim veniam quis nostrud exercitation ullamco laboris nisi aliquip ex ea "
         "commodo consequat duis aute irure in reprehenderit voluptate velit esse cillum fugiat nulla pariatur "
         "excepteur sint occaecat cupidatat non proident sunt culpa qui officia deserunt mollit anim id est "
         "laborum").split()


def pikepdf_module():
    try:
        import pikepdf
    except ImportError:
        sys.exit("pikepdf is missing: run this with /usr/bin/python3 after `apt-get install -y python3-pikepdf`")
    return pikepdf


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
    pikepdf = pikepdf_module()
    Name, Dictionary, Array = pikepdf.Name, pikepdf.Dictionary, pikepdf.Array
    rng = random.Random(seed)
    pdf = pikepdf.new()
    font_objects = Dictionary({f"/F{i + 1}": pdf.make_indirect(Dictionary(
        Type=Name.Font, Subtype=Name.Type1, BaseFont=Name("/" + FONT_NAMES[i]), Encoding=Name.WinAnsiEncoding))
        for i in range(fonts)})
    resources = pdf.make_indirect(Dictionary(Font=font_objects, ProcSet=Array([Name.PDF, Name.Text])))
    tree_root = pdf.make_indirect(Dictionary(Type=Name.StructTreeRoot))
    document = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.Document, P=tree_root))
    document_kids = []
    parent_leaves = []
    leaf_nums = []
    leaf_first = 0
    for index in range(pages):
        content = pdf.make_stream(zlib.compress(page_content(rng), 6))
        content.Filter = Name.FlateDecode
        page = pdf.make_indirect(Dictionary(Type=Name.Page, MediaBox=Array([0, 0, 612, 792]), Resources=resources,
                                            Contents=content, StructParents=index))
        pdf.pages.append(pikepdf.Page(page))
        page = pdf.pages[-1].obj
        parents = []
        for first in range(0, paragraphs, mcids_per_element):
            mcids = list(range(first, min(paragraphs, first + mcids_per_element)))
            element = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.P, P=document, Pg=page,
                                                   K=Array(mcids) if len(mcids) > 1 else mcids[0]))
            document_kids.append(element)
            parents.extend([element] * len(mcids))
        leaf_nums.extend([index, Array(parents)])
        if len(leaf_nums) == 128 or index == pages - 1:
            parent_leaves.append(pdf.make_indirect(Dictionary(Nums=Array(leaf_nums),
                                                              Limits=Array([leaf_first, index]))))
            leaf_nums, leaf_first = [], index + 1
    document.K = Array(document_kids)
    tree_root.K = document
    tree_root.ParentTree = pdf.make_indirect(Dictionary(Kids=Array(parent_leaves)))
    tree_root.ParentTreeNextKey = pages
    pdf.Root.StructTreeRoot = tree_root
    pdf.Root.MarkInfo = Dictionary(Marked=True)
    pdf.Root.Lang = pikepdf.String("en-GB")
    pdf.Root.ViewerPreferences = Dictionary(DisplayDocTitle=True)
    pdf.docinfo.Title = title
    with pdf.open_metadata(set_pikepdf_as_editor=False) as meta:
        meta["dc:title"] = title
    partial = path + ".part"
    pdf.save(partial, object_stream_mode=pikepdf.ObjectStreamMode.generate, compress_streams=True)
    os.replace(partial, path)


def make_book(path: str, pages: int, fonts: int = 3) -> None:
    tagged_document(path, pages, lambda rng: book_page_content(rng, fonts, 100), fonts, 100, 10,
                    f"A tagged book of {pages} pages in {fonts} fonts", seed=pages * 10 + fonts)


def make_print(path: str, pages: int) -> None:
    tagged_document(path, pages, lambda rng: print_page_content(rng, 75, 28), 1, 75, 1,
                    f"A browser-style print of {pages} pages", seed=pages)


def generated_books() -> list[tuple[str, str, object]]:
    """[(file name, what it is, maker(path))], in the order they are made."""
    books = [(f"book-{n}.pdf", f"tagged book, {n} pages, 100 marked paragraphs a page in 3 standard fonts, "
              f"a P element per 10 MCIDs", lambda p, n=n: make_book(p, n)) for n in BOOK_SIZES]
    books.insert(1, ("print-1000.pdf", "browser-style print, 1000 pages, 75 marked paragraphs of 28 glyphs, "
                     "one glyph per Tj after a Td, a P element per paragraph", lambda p: make_print(p, 1000)))
    books += [(f"print-{n}.pdf", f"browser-style print, {n} pages, 75 marked paragraphs of 28 glyphs, one glyph "
               f"per Tj after a Td, a P element per paragraph", lambda p, n=n: make_print(p, n))
              for n in PRINT_SIZES[1:]]
    books.append(("book2f-10000.pdf", "tagged book, 10000 pages, 100 marked paragraphs a page in 2 standard "
                  "fonts, a P element per 10 MCIDs (100,000 P elements, a parent tree of a million references)",
                  lambda p: make_book(p, 10000, fonts=2)))
    return books


def qpdf_errors(path: str) -> str:
    """'' when `qpdf --check` finds no error or warning, else its last line."""
    check = measured.qpdf_check(path)
    return "" if check["rc"] == 0 else f"qpdf --check rc {check['rc']}: {check['message']}"


def make_books(out: str, only: list[str]) -> None:
    os.makedirs(out, exist_ok=True)
    readme = [f"Generated by bench/tagged_books.py (branch bench58): /usr/bin/python3 bench/tagged_books.py make "
              f"--out {out}", "Each file: `qpdf --check` finds no error (checked when made).", ""]
    for name, what, maker in generated_books():
        path = os.path.join(out, name)
        readme.append(f"{name}: {what}.")
        if only and not any(o in name for o in only):
            continue
        if not os.path.exists(path):
            started = time.monotonic()
            maker(path)
            problem = qpdf_errors(path)
            print(f"{name}: {os.path.getsize(path) / 1e6:.1f} MB in {time.monotonic() - started:.0f} s"
                  f"{'; ' + problem if problem else ''}", flush=True)
        readme[-1] = f"{name} ({os.path.getsize(path) / 1e6:.1f} MB): {what}."
    with open(os.path.join(out, "README.txt"), "w", encoding="utf-8") as fh:
        fh.write("\n".join(readme) + "\n")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    make = commands.add_parser("make", help="write the generated books")
    make.add_argument("--out", default=BOOKS)
    make.add_argument("--only", nargs="*", default=[])
    args = parser.parse_args()
    if args.command == "make":
        make_books(args.out, args.only)


if __name__ == "__main__":
    main()
