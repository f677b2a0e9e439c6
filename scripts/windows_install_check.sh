#!/usr/bin/env bash
# Installs INSTALLER silently under Wine (per user, no administrator), checks the
# Start-menu entry and the installed programs (velmora-cli.exe reads a text PDF and scans,
# scripts/windows_smoke.sh), then uninstalls silently and checks that the program's folder,
# the entry and the registry keys are gone.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$1"
INSTALLER="$2"
LINUX_BUILD="${3:-build}"
source scripts/windows_env.sh
fail() { echo "WINDOWS INSTALL CHECK FAILED: $*" >&2; exit 1; }

users="$WINEPREFIX/drive_c/users/$(id -un)"
target="$users/AppData/Local/Programs/Velmora"
shortcut="$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Velmora.lnk"
rm -rf "$target"

"$WINE" "$INSTALLER" /S
wineserver -w
[ -f "$target/velmora.exe" ] || fail "nothing installed in $target"
[ -f "$target/_internal/ppocr/models/ppocrv5_mobile_rec_infer.onnx" ] || fail "no OCR models installed"
[ -f "$target/velmora.portable" ] && fail "the installed copy carries the portable marker"
[ -f "$shortcut" ] || fail "no Start-menu entry"
"$WINE" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora' >/dev/null 2>&1 \
  || fail "no uninstall entry"
echo "installed: $(find "$target" -type f | wc -l) files in ${target#"$WINEPREFIX/"}"

scripts/windows_smoke.sh "$BUILD" "$LINUX_BUILD" "$target/velmora-cli.exe"

"$WINE" "$target/uninstall.exe" /S
wineserver -w
[ -e "$target" ] && fail "left after uninstalling: $(find "$target" | head -20)"
[ -e "$shortcut" ] && fail "Start-menu entry left after uninstalling"
"$WINE" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora' >/dev/null 2>&1 \
  && fail "uninstall entry left"
echo "uninstalled: nothing left"
