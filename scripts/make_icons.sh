#!/usr/bin/env bash
# Renders the icon's PNG sizes from data/icons/velmora.svg (needs rsvg-convert from
# librsvg2-bin). The PNGs and the .ico are committed; run this after changing the artwork.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" velmora.svg -o "velmora-$size.png"
done
# The Windows icon (installer, shortcut, "_internal/icon.ico"); needs ImageMagick.
convert velmora-16.png velmora-24.png velmora-32.png velmora-48.png velmora-64.png velmora-256.png velmora.ico
