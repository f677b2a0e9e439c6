#!/usr/bin/env bash
# Installs the Debian packages Velmora needs, only those that are missing, then the
# OCR runtime (a pinned OpenVINO wheel in the project's .venv) and the OCR models.
set -euo pipefail
cd "$(dirname "$0")/.."
# The tesseract command packages serve the benchmarks' shell pipeline only.
PKGS=(
  cmake ninja-build g++ pkg-config clang libclang-rt-dev ccache
  qt6-base-dev qt6-image-formats-plugins qt6-translations-l10n
  libmupdf-dev libjbig2dec0-dev libopenjp2-7-dev libgumbo-dev libmujs-dev libbrotli-dev libharfbuzz-dev
  tesseract-ocr tesseract-ocr-chi-sim tesseract-ocr-eng
  libtiff-dev libgif-dev nlohmann-json3-dev
  xvfb xauth imagemagick poppler-utils fonts-noto-cjk
  python3-reportlab python3-cairo fonts-wqy-zenhei
  desktop-file-utils appstream dpkg-dev fakeroot
  python3-venv python3-pip
  clang-tidy clang-format
  python3-pil python3-numpy ghostscript
  fonts-wqy-microhei fonts-arphic-ukai fonts-arphic-uming fonts-dejavu
  img2pdf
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

OPENVINO_VERSION=2025.4.1
if ! .venv/bin/python -c "import openvino, sys; sys.exit(openvino.__version__.split('-')[0] != '$OPENVINO_VERSION')" 2>/dev/null; then
  [ -x .venv/bin/python ] || python3 -m venv .venv
  .venv/bin/pip install -q --disable-pip-version-check "openvino==$OPENVINO_VERSION"
fi

scripts/fetch_models.sh
