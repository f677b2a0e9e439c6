#!/usr/bin/env bash
# Installs the Debian packages Velmora needs, only those that are missing, then the
# OCR runtime (a pinned OpenVINO wheel in the project's .venv) and the OCR models.
# With --windows: only the packages of the Windows cross-build (scripts/windows_build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if ((${#missing[@]})); then
    local SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

if [ "${1:-}" = "--windows" ]; then
  # The -posix compilers: the -win32 ones have no std::thread or std::mutex.
  # libz-mingw-w64-dev: zlib.h for the test fixtures; the code is MuPDF's own copy.
  install_missing g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev \
    wine64 wine nsis zip xvfb xauth imagemagick cmake ninja-build ccache qt6-base-dev-tools \
    qt6-base-dev python3-venv python3-pip xz-utils
  exit 0
fi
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
install_missing "${PKGS[@]}"

OPENVINO_VERSION=2025.4.1
if ! .venv/bin/python -c "import openvino, sys; sys.exit(openvino.__version__.split('-')[0] != '$OPENVINO_VERSION')" 2>/dev/null; then
  [ -x .venv/bin/python ] || python3 -m venv .venv
  .venv/bin/pip install -q --disable-pip-version-check "openvino==$OPENVINO_VERSION"
fi

scripts/fetch_models.sh
