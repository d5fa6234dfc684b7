#!/usr/bin/env bash
# The tagged books and the producers' documents in /work/books measured with
# one build, beside the figures saved there of earlier builds (the baseline
# 168b408 and main at 67d7ae2): FOLDER/figures-LABEL.txt, the table, and
# FOLDER/figures-LABEL.json, every figure. Then the four files the default
# limits refuse at 67d7ae2, under the limits raised past each refusal, beside
# the saved figures under the same limits: figures-LABEL-lifted.txt, and
# figures-LABEL-lifted-values.json and -content.json.
# Not run by CI; takes 15-20 minutes (the counts and `qpdf --check` times
# come from the cache; budget_use is built in BUILD_DIR when missing).
#   bash bench/tagged_books_now.sh [BUILD_DIR [LABEL [FOLDER]]]
# e.g. after a merge: bash bench/tagged_books_now.sh /work/main/build now
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "${1:-$here/../build}")"
label="${2:-now}"
books="${3:-/work/books}"
run() { nice /usr/bin/python3 "$here/tagged_books.py" run --build "$build" --label "$label" --books "$books" \
  --producers "$books/producers" --cache "$books/figures-cache.json" "$@"; }

saved=()
[ -f "$books/figures-base168.json" ] && saved=(--compare "$books/figures-base168.json")
run "${saved[@]}" --save "$books/figures-$label.json" | tee "$books/figures-$label.txt"

saved=()
[ -f "$books/figures-base168-lifted.json" ] && saved=(--compare "$books/figures-base168-lifted.json")
label="$label/lift"
{ run "${saved[@]}" --no-producers --only deep-10000 alt-10000 --limit max_object_count=1500000 \
    --save "$books/figures-${label%/lift}-lifted-values.json"
  run "${saved[@]}" --no-producers --only spans4-6000 print-10000 --limit max_total_decoded_content_size=536870912 \
    --save "$books/figures-${label%/lift}-lifted-content.json"
} | tee "$books/figures-${label%/lift}-lifted.txt"
