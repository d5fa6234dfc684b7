#!/usr/bin/env bash
# Times the reader (load every object, decode every stream) against
# `qpdf --check` over the same PDF files and prints the ratio.
# Usage: bench/reader_vs_qpdf.sh [corpus-dir] [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
corpus="${1:-$root/../shared/corpus}"
build="${2:-$root/build}"
ninja -C "$build" reader_bench >/dev/null

mapfile -d '' files < <(find "$corpus" -type f -name '*.pdf' -print0 | sort -z)
echo "files: ${#files[@]}"

ours_start=$(date +%s.%N)
"$build/reader_bench" "${files[@]}"
ours_end=$(date +%s.%N)

# One process per file, as qpdf runs below: the same start-up cost on both sides.
each_start=$(date +%s.%N)
for f in "${files[@]}"; do "$build/reader_bench" "$f" >/dev/null; done
each_end=$(date +%s.%N)

qpdf_start=$(date +%s.%N)
for f in "${files[@]}"; do qpdf --check "$f" >/dev/null 2>&1 || true; done
qpdf_end=$(date +%s.%N)

# Process start-up alone, to subtract from the per-file loops.
base_start=$(date +%s.%N)
for f in "${files[@]}"; do "$build/reader_bench" >/dev/null; done
base_mid=$(date +%s.%N)
for f in "${files[@]}"; do qpdf --version >/dev/null; done
base_end=$(date +%s.%N)

ours=$(echo "$ours_end - $ours_start" | bc -l)
each_net=$(echo "($each_end - $each_start) - ($base_mid - $base_start)" | bc -l)
qpdf_net=$(echo "($qpdf_end - $qpdf_start) - ($base_end - $base_mid)" | bc -l)
each=$(echo "$each_end - $each_start" | bc -l)
qpdf=$(echo "$qpdf_end - $qpdf_start" | bc -l)
printf 'reader, one process: %.2f s\n' "$ours"
printf 'reader, one process per file: %.2f s\n' "$each"
printf 'qpdf --check, one process per file: %.2f s\n' "$qpdf"
printf 'without process start-up: reader %.2f s, qpdf --check %.2f s\n' "$each_net" "$qpdf_net"
printf 'ratio qpdf/reader: %.1fx per file with start-up, %.1fx without start-up, %.1fx against the reader in one process\n' \
  "$(echo "$qpdf / $each" | bc -l)" "$(echo "$qpdf_net / $each_net" | bc -l)" "$(echo "$qpdf / $ours" | bc -l)"
