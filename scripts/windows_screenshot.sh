#!/usr/bin/env bash
# Starts velmora.exe (DIR, default build-win) under Wine in a virtual X display with a
# PDF and saves a picture of the screen to DIR/dist/window.png (for a person to look at).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build-win}"
PDF="${2:-tests/fixtures/text_layer/invoice_libreoffice.pdf}"
source scripts/windows_env.sh
mkdir -p "$BUILD/dist"
OUT="$(pwd)/$BUILD/dist/window.png"
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
  "$1" "$2" "$3" &
  pid=$!
  sleep "${VELMORA_SCREENSHOT_WAIT:-25}"
  import -window root "$4"
  kill "$pid" 2>/dev/null || true
  wineserver -k || true
' _ "$WINE" "$BUILD/velmora.exe" "$(realpath "$PDF")" "$OUT"
echo "$OUT"
