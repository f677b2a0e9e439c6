#!/usr/bin/env bash
# Installs the Debian packages Velmora needs, only those that are missing.
set -euo pipefail
PKGS=(
  cmake ninja-build g++ pkg-config clang libclang-rt-dev ccache
  qt6-base-dev qt6-image-formats-plugins
  libmupdf-dev libjbig2dec0-dev libopenjp2-7-dev libgumbo-dev libmujs-dev libbrotli-dev libharfbuzz-dev
  libtesseract-dev tesseract-ocr tesseract-ocr-chi-sim tesseract-ocr-eng tesseract-ocr-osd
  libtiff-dev libgif-dev nlohmann-json3-dev
  xvfb xauth imagemagick poppler-utils fonts-noto-cjk
  python3-reportlab python3-cairo python3-pil python3-numpy ghostscript
  fonts-wqy-zenhei fonts-wqy-microhei fonts-arphic-ukai fonts-arphic-uming fonts-dejavu
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
