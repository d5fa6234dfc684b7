#!/usr/bin/env bash
# Makes the large documents the benchmarks validate, as any Ghostscript can:
# pseudo-random text in seven base fonts (Ghostscript embeds its URW clones),
# one content stream per page, a small image on every fourth page, PDF/A-1b
# and PDF/A-2b. The text comes from a fixed seed, so a run makes the same
# files every time.
# Usage: bench/make_text_documents.sh OUTDIR [PAGES...]   (default 100 1000 5000)
# Writes OUTDIR/text-<pages>-a1b.pdf and OUTDIR/text-<pages>-a2b.pdf; files
# already there are kept.
set -euo pipefail
out="${1:?usage: make_text_documents.sh OUTDIR [PAGES...]}"
shift
pages=("$@")
[ ${#pages[@]} -gt 0 ] || pages=(100 1000 5000)
here="$(cd "$(dirname "$0")" && pwd)"
def="$here/../tests/real_producers/src/pdfa_def.ps"
mkdir -p "$out"
for n in "${pages[@]}"; do
  ps="$out/text-$n.ps"
  cat > "$ps" <<PS
%!PS
/seed 12345 def
/rand31 { seed 1103515245 mul 12345 add 2147483647 and dup /seed exch def } def
/fonts [/Times-Roman /Helvetica /Courier /Times-Bold /Helvetica-Oblique /Courier-Bold /Times-Italic] def
/word 12 string def
/letters (etaoinshrdlucmfwypvbgkqjxz) def
/randword {
  /len rand31 7 mod 2 add def
  0 1 len 1 sub { word exch letters rand31 26 mod get put } for
  word 0 len getinterval
} def
1 1 $n {
  /page exch def
  fonts page 7 mod get findfont 10 scalefont setfont
  750 -12 60 {
    72 exch moveto
    1 1 11 { pop randword show ( ) show } for
  } for
  page 4 mod 0 eq {
    gsave 450 720 translate 48 48 scale
    8 8 8 [8 0 0 8 0 0] { 192 string 0 1 191 { 1 index exch rand31 256 mod put } for } false 3 colorimage
    grestore
  } if
  showpage
} for
PS
  for level in 1 2; do
    target="$out/text-$n-a${level}b.pdf"
    [ -s "$target" ] && continue
    gs -q -dPDFA=$level -dBATCH -dNOPAUSE -dNOSAFER -dPDFACompatibilityPolicy=1 \
      -sColorConversionStrategy=RGB -sDEVICE=pdfwrite -sOutputFile="$target.part" "$def" "$ps"
    mv "$target.part" "$target"
  done
  rm -f "$ps"
done
