#!/bin/bash
# The region reading a user would script with poppler-utils and the tesseract command:
# for every file and region the embedded text inside the region; when that is empty,
# the region rendered at 288 dpi and read by tesseract. One line per file on stdout:
# the path and the region texts, tab-separated (line breaks inside a text as spaces).
#
# Usage: region_pipeline.sh LIST X,Y,W,H [X,Y,W,H ...]
#   LIST      a file with one PDF path per line
#   X,Y,W,H   a region in points of the first page (origin top left)
set -u
list=$1
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

while IFS= read -r file; do
    line=$file
    for region in "$@"; do
        IFS=, read -r x y w h <<< "$region"
        text=$(pdftotext -q -enc UTF-8 -f 1 -l 1 -x "$x" -y "$y" -W "$w" -H "$h" "$file" - | tr -d '\f')
        if [ -z "${text//[[:space:]]/}" ]; then
            pdftoppm -q -f 1 -l 1 -r 288 -x $((x * 4)) -y $((y * 4)) -W $((w * 4)) -H $((h * 4)) \
                -singlefile -png "$file" "$tmp/crop"
            text=$(tesseract "$tmp/crop.png" - -l chi_sim+eng --psm 6 2>/dev/null)
        fi
        line+=$'\t'$(printf '%s' "$text" | tr '\n' ' ')
    done
    printf '%s\n' "$line"
done < "$list"
