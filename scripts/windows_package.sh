#!/usr/bin/env bash
# Packs the Windows build (build-win, or DIR): the installer (NSIS) and the portable zip
# in DIR/dist; then installs the installer silently under Wine, reads a text PDF and a scan
# with the installed velmora-cli.exe, and uninstalls it again, checking that nothing of
# ours is left.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build-win}"
VERSION=$(sed -n 's/^project(Velmora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
STAGE="$(pwd)/$BUILD/stage"
DIST="$(pwd)/$BUILD/dist"
LISTS="$(pwd)/$BUILD/nsis"
rm -rf "$STAGE" "$DIST" "$LISTS"
mkdir -p "$DIST" "$LISTS"
cmake --install "$BUILD" --prefix "$STAGE" >/dev/null
x86_64-w64-mingw32-strip --strip-unneeded "$STAGE"/velmora.exe "$STAGE"/velmora-cli.exe

# The uninstaller deletes exactly the installed files, then their folders if empty.
python3 - "$STAGE" "$LISTS" <<'PY'
import os, sys
stage, lists = sys.argv[1], sys.argv[2]
dirs, files = [], []
for root, ds, fs in os.walk(stage):
    rel = os.path.relpath(root, stage)
    rel = "" if rel == "." else rel.replace("/", "\\")
    dirs.append(rel)
    files += [(rel, f) for f in sorted(fs)]
with open(os.path.join(lists, "install.nsh"), "w", encoding="utf-8") as out:
    for d in dirs:
        out.write('SetOutPath "$INSTDIR%s"\n' % ("\\" + d if d else ""))
        for rel, f in files:
            if rel == d:
                out.write('File "%s"\n' % os.path.join(stage, rel.replace("\\", "/"), f))
    out.write('SetOutPath "$INSTDIR"\n')
with open(os.path.join(lists, "uninstall.nsh"), "w", encoding="utf-8") as out:
    for rel, f in files:
        out.write('Delete "$INSTDIR\\%s"\n' % (rel + "\\" + f if rel else f))
    for d in sorted((d for d in dirs if d), key=lambda d: -d.count("\\")):
        out.write('RMDir "$INSTDIR\\%s"\n' % d)
PY
INSTALLER="$DIST/velmora-$VERSION-windows-x64-setup.exe"
makensis -V2 -DVERSION="$VERSION" -DSTAGE="$STAGE" -DLISTS="$LISTS" -DOUTFILE="$INSTALLER" \
  packaging/windows/velmora.nsi

# Portable: the same folder with the marker that keeps settings beside the program.
rm -rf "$BUILD/portable"
mkdir -p "$BUILD/portable"
cp -a "$STAGE" "$BUILD/portable/Velmora"
touch "$BUILD/portable/Velmora/velmora.portable"
(cd "$BUILD/portable" && zip -qr -9 "$DIST/velmora-$VERSION-windows-x64-portable.zip" Velmora)
ls -l "$DIST"

scripts/windows_install_check.sh "$BUILD" "$INSTALLER"
