#!/usr/bin/env bash
# Makes the real-producer regression files from the sources in src/ with the
# producers Debian 12 ships. CI does not run this: the PDFs are committed.
# Producers: apt-get install --no-install-recommends texlive-latex-extra context
#   texlive-fonts-recommended lmodern tex-gyre cm-super libreoffice-writer fonts-noto-cjk
#   fonts-liberation fonts-dejavu-core fonts-urw-base35 fop weasyprint ghostscript img2pdf
#   qpdf python3-fonttools php-cli php-tcpdf
#   nodejs npm (PDFKit itself is installed from npm into a temporary folder)
# Usage: tests/real_producers/make.sh [OUTDIR]   (default: files/ beside it)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$here/src"
out="$(mkdir -p "${1:-$here/files}" && cd "${1:-$here/files}" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Fixed dates where the producer honours them, so a rerun differs little.
export SOURCE_DATE_EPOCH=1700000000 FORCE_SOURCE_DATE=1

# pdfTeX + pdfx: Latin Modern and Computer Modern, each for three profiles.
cp "$src"/lm.tex "$src"/cm.tex "$work"
for doc in lm cm; do
  for prof in a-1b a-2b a-2u; do
    job="tex-$doc-${prof//-/}"
    cp "$src/doc.xmpdata" "$work/$job.xmpdata"
    (cd "$work" && pdflatex -interaction=nonstopmode -halt-on-error -jobname "$job" \
      "\\def\\pdfxprofile{$prof}\\input{$doc}" >/dev/null)
    cp "$work/$job.pdf" "$out/"
  done
done
# pdfTeX + pdfx, PDF/A-1b: TeX Gyre Adventor, and the European Computer Modern
# fonts of CM-Super (T1 encoding), whose programs write -| for RD.
cp "$src"/adventor.tex "$src"/cmsuper.tex "$work"
for doc in adventor cmsuper; do
  job="tex-$doc-a1b"
  cp "$src/doc.xmpdata" "$work/$job.xmpdata"
  (cd "$work" && pdflatex -interaction=nonstopmode -halt-on-error -jobname "$job" \
    "\\def\\pdfxprofile{a-1b}\\input{$doc}" >/dev/null)
  cp "$work/$job.pdf" "$out/"
done
# pdfTeX + pdfx, PDF/A-2u, with the mmap package's Unicode CMaps for the
# math fonts: the OML one maps unused codes to one-byte strings.
cp "$src/mmap.tex" "$work"
cp "$src/doc.xmpdata" "$work/tex-mmap-a2u.xmpdata"
(cd "$work" && pdflatex -interaction=nonstopmode -halt-on-error -jobname tex-mmap-a2u \
  "\\def\\pdfxprofile{a-2u}\\input{mmap}" >/dev/null)
cp "$work/tex-mmap-a2u.pdf" "$out/"
# 300 bookmarks at one outline level; the second run writes the outline.
cp "$src/outline.tex" "$src/doc.xmpdata" "$work"
cp "$src/doc.xmpdata" "$work/tex-outline-a2b.xmpdata"
for run in 1 2; do
  (cd "$work" && pdflatex -interaction=nonstopmode -halt-on-error -jobname tex-outline-a2b \
    "\\def\\pdfxprofile{a-2b}\\input{outline}" >/dev/null)
done
cp "$work/tex-outline-a2b.pdf" "$out/"

# LibreOffice Writer, PDF/A-2b: Japanese and Chinese text in Noto CJK, which
# it embeds as Type 1 ("%!FontType1-1.0"), and Latin text in Liberation Serif.
soffice --headless "-env:UserInstallation=file://$work/lo-profile" \
  --convert-to 'pdf:writer_pdf_Export:{"SelectPdfVersion":{"type":"long","value":"2"}}' \
  --outdir "$work" "$src/cjk.fodt" >/dev/null 2>&1
cp "$work/cjk.pdf" "$out/lo-cjk-a2b.pdf"

# Apache FOP: DejaVu Sans embedded as TrueType; untagged PDF/A-1b and 2b, a
# tagged PDF/A-1b, and PDF/UA-1 (set in the configuration: -pdfprofile knows
# only PDF/A and PDF/X).
fop -q -c "$src/fop.xconf" -pdfprofile PDF/A-1b -fo "$src/report.fo" -pdf "$out/fop-a1b.pdf" 2>/dev/null
fop -q -c "$src/fop.xconf" -pdfprofile PDF/A-2b -fo "$src/report.fo" -pdf "$out/fop-a2b.pdf" 2>/dev/null
fop -q -c "$src/fop-tagged.xconf" -pdfprofile PDF/A-1b -fo "$src/report.fo" -pdf "$out/fop-tagged-a1b.pdf" 2>/dev/null
fop -q -c "$src/fop-ua.xconf" -fo "$src/report.fo" -pdf "$out/fop-ua1.pdf" 2>/dev/null
# The same report in Nimbus Roman, a URW base-35 Type 1 font embedded as a
# subset, under PDF/A-2u: FOP keeps the program's standard encoding and writes
# neither /Encoding nor /CharSet nor ToUnicode for the standard glyphs.
sed 's/font-family="DejaVu Sans"/font-family="Nimbus Roman"/' "$src/report.fo" >"$work/report-type1.fo"
fop -q -c "$src/fop-type1.xconf" -pdfprofile PDF/A-2u -fo "$work/report-type1.fo" -pdf "$out/fop-type1-a2u.pdf" 2>/dev/null

# WeasyPrint 57.
weasyprint -q --pdf-variant pdf/a-2b "$src/letter.html" "$out/wp-a2b.pdf"
weasyprint -q --pdf-variant pdf/ua-1 "$src/letter.html" "$out/wp-ua1.pdf"
# Chinese and Japanese in Noto Sans CJK, embedded as CFF (CIDFontType0C).
weasyprint -q --pdf-variant pdf/a-2b "$src/cjk.html" "$out/wp-cjk-a2b.pdf"
weasyprint -q --pdf-variant pdf/ua-1 "$src/cjk.html" "$out/wp-cjk-ua1.pdf"

# WeasyPrint with Nimbus Sans made by unit_font.py (fontTools): its /W, from
# 'hmtx', one unit below the CFF charstring width for W, one above for M.
cp "$src/unit.html" "$work"
python3 "$src/unit_font.py" "$work/nimbus-sans-unit.otf"
weasyprint -q --pdf-variant pdf/ua-1 "$work/unit.html" "$out/wp-cff-unit-ua1.pdf"
# WeasyPrint's DejaVu Sans as a WeasyPrint file met in the field has it,
# which WeasyPrint 57 does not write: no /CIDToGIDMap and /W 0 for the space.
# Rewritten by nomap.py in qpdf's QDF form.
weasyprint -q --pdf-variant pdf/ua-1 "$src/nomap.html" "$work/nomap.pdf"
qpdf --qdf --object-streams=disable "$work/nomap.pdf" "$work/nomap.qdf"
python3 "$src/nomap.py" "$work/nomap.qdf" "$work/nomap-edited.qdf"
fix-qdf "$work/nomap-edited.qdf" >"$work/nomap-fixed.qdf"
qpdf "$work/nomap-fixed.qdf" "$out/wp-nomap-ua1.pdf"

# Ghostscript 10: PostScript with the base fonts, which it embeds as CFF.
for n in 1 2; do
  gs -q -dPDFA=$n -dBATCH -dNOPAUSE -dNOSAFER -dPDFACompatibilityPolicy=1 \
    -sColorConversionStrategy=RGB -sDEVICE=pdfwrite -sOutputFile="$out/gs-a${n}b.pdf" \
    "$src/pdfa_def.ps" "$src/prices.ps"
done
# DejaVu Sans from the font path, embedded as a CIDFontType2 whose ToUnicode
# CMap writes its strings against each other ("<20><20><0020>").
gs -q -dPDFA=2 -dBATCH -dNOPAUSE -dNOSAFER -dPDFACompatibilityPolicy=1 \
  -sFONTPATH=/usr/share/fonts/truetype/dejavu -sColorConversionStrategy=RGB -sDEVICE=pdfwrite \
  -sOutputFile="$out/gs-truetype-a2b.pdf" "$src/pdfa_def.ps" "$src/truetype.ps"
# WeasyPrint's CJK file redistilled: Noto Sans CJK rewritten as CIDFontType0C.
gs -q -dPDFA=2 -dBATCH -dNOPAUSE -dNOSAFER -dPDFACompatibilityPolicy=1 \
  -sColorConversionStrategy=RGB -sDEVICE=pdfwrite -sOutputFile="$out/gs-cjk-a2b.pdf" \
  "$src/pdfa_def.ps" "$out/wp-cjk-a2b.pdf" 2>/dev/null

# Ghostscript's /EMBED pdfmark attaches src/prices.csv with its file
# specification written in place in the EmbeddedFiles name tree: under
# PDF/A-2b (a CSV file is no PDF/A document), under PDF/A-3b without a MIME
# type, /AFRelationship or /AF, and under PDF/A-3b as an associated file
# whose /AF names a copy of the specification.
embed=(-q -dBATCH -dNOPAUSE -dNOSAFER -dPDFACompatibilityPolicy=1 -sColorConversionStrategy=RGB
  -sDEVICE=pdfwrite "-sEmbedFile=$src/prices.csv")
gs "${embed[@]}" -dPDFA=2 -sEmbedType=text/csv -sOutputFile="$out/gs-embed-a2b.pdf" \
  "$src/pdfa_def.ps" "$src/embed.ps" "$src/prices.ps" 2>/dev/null
gs "${embed[@]}" -dPDFA=3 -sOutputFile="$out/gs-embed-a3b.pdf" \
  "$src/pdfa_def.ps" "$src/embed.ps" "$src/prices.ps" 2>/dev/null
gs "${embed[@]}" -dPDFA=3 -sOutputFile="$out/gs-embed-af-a3b.pdf" \
  "$src/pdfa_def.ps" "$src/embed-af.ps" "$src/prices.ps" 2>/dev/null

# img2pdf: one RGB image, with and without a title.
python3 "$src/gradient.py" "$work/grad.png"
icc=/usr/share/ghostscript/10.00.0/iccprofiles/default_rgb.icc
dates=(--creationdate 2023-11-14T22:13:20 --moddate 2023-11-14T22:13:20)
img2pdf --pdfa "$icc" "${dates[@]}" -o "$out/img-a1b.pdf" "$work/grad.png"
img2pdf --pdfa "$icc" "${dates[@]}" --title Gradient -o "$out/img-title-a1b.pdf" "$work/grad.png"

# ConTeXt MkIV (LuaTeX), PDF/A-1b and -2b with an sRGB output intent (the
# profile is TeX Live's colorprofiles sRGB.icc). Its XMP carries pdf:Trapped,
# which the 2004 schemas lack, and declares it in an extension schema.
cp "$src/note.mkiv" "$work/note.tex"
(cd "$work" && context --once --batchmode --mode=pdfa1b --result=ctx-a1b note.tex >/dev/null)
(cd "$work" && context --once --batchmode --result=ctx-a2b note.tex >/dev/null)
cp "$work/ctx-a1b.pdf" "$work/ctx-a2b.pdf" "$out/"

# LaTeX's \DocumentMetadata (pdfmanagement-testphase, TeX Live 2022) with
# pdfTeX: PDF/A-2b whose XMP declares pdfaid:year in an extension schema.
cp "$src/docmeta.tex" "$work"
(cd "$work" && pdflatex -interaction=nonstopmode -halt-on-error docmeta.tex >/dev/null)
cp "$work/docmeta.pdf" "$out/latex-docmeta-a2b.pdf"

# Not made here: Debian's texlive-publishers-doc ships the hagenberg-thesis
# lab report example, whose one font without a ToUnicode shows only /bullet.
(cd "$work" && apt-get download texlive-publishers-doc >/dev/null && dpkg-deb -x texlive-publishers-doc_*.deb pub)
cp "$work/pub/usr/share/doc/texlive-doc/latex/hagenberg-thesis/examples/HgbLabReportEN/main.pdf" \
  "$out/tex-hgb-labreport.pdf"

# PDFKit 0.17, tagged PDF/UA-1 with DejaVu Sans: its ToUnicode CMaps map
# ranges to arrays of strings.
(cd "$work" && npm install --silent --no-audit --no-fund pdfkit@0.17.2 >/dev/null)
NODE_PATH="$work/node_modules" node "$src/pdfkit_ua.js" "$out/pdfkit-ua1.pdf" \
  /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

# TCPDF 6.6 (Debian's php-tcpdf), PDF/A-1b: a form with a text field and a
# ticked check box, whose appearance shows its embedded ZapfDingbats program.
php "$src/tcpdf_form.php" "$out/tcpdf-form-a1b.pdf" 2>/dev/null
