#!/usr/bin/env bash
# Renders the icon's PNG sizes from data/icons/velmora.svg (needs rsvg-convert from
# librsvg2-bin). The PNGs are committed; run this after changing the artwork.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" velmora.svg -o "velmora-$size.png"
done
