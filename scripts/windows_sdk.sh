#!/usr/bin/env bash
# Checks and unpacks what the Windows cross-build needs beside Debian's packages:
#   - the third-party archive (Qt, MuPDF, libtiff, giflib, JSON headers cross-built by
#     scripts/windows_sdk_recipe.sh), taken from $VELMORA_WINDOWS_SDK_ARCHIVE or
#     ../shared/windows-sdk/ beside the checkout, only when its SHA-256 is the expected one;
#   - the OCR runtime's win_amd64 wheel, the same pinned version as on Linux (its C
#     interface, DLLs and headers).
# Unpacks into DEST (default build-win/.deps) and prints nothing else on success.
set -euo pipefail
cd "$(dirname "$0")/.."
DEST="${1:-build-win/.deps}"

SDK_NAME=velmora-windows-deps-1.tar.xz
SDK_SHA256=6e457a2fb3d90c174671da9bb38730f43dce896a697c91e29577d8b6c7ae86e9
OPENVINO_VERSION=$(sed -n 's/^OPENVINO_VERSION=//p' scripts/deps.sh)
OPENVINO_WHEEL=openvino-2025.4.1-20426-cp311-cp311-win_amd64.whl
OPENVINO_WHEEL_SHA256=695f9b5cdb1bc6315383548517e9836b7580220b711ca9417a034ce55028bf85

fail() {
  echo "" >&2
  echo "==================================================================" >&2
  echo "WINDOWS STAGE FAILED: $*" >&2
  echo "==================================================================" >&2
  exit 1
}

archive="${VELMORA_WINDOWS_SDK_ARCHIVE:-../shared/windows-sdk/$SDK_NAME}"
[ -f "$archive" ] || fail "third-party archive not found: $archive (build it with scripts/windows_sdk_recipe.sh)"
mkdir -p "$DEST"
stamp="$DEST/sdk.sha256"
if [ "$(cat "$stamp" 2>/dev/null)" != "$SDK_SHA256" ] || [ ! -d "$DEST/sdk/qt6-mingw" ]; then
  actual=$(sha256sum "$archive" | cut -d' ' -f1)
  [ "$actual" = "$SDK_SHA256" ] || fail "checksum of $archive is $actual, expected $SDK_SHA256"
  rm -rf "$DEST/sdk"
  mkdir -p "$DEST/sdk"
  tar -xJf "$archive" -C "$DEST/sdk"
  echo "$SDK_SHA256" >"$stamp"
fi

wheel_dir="$DEST/openvino"
if [ ! -f "$wheel_dir/openvino/include/openvino/c/openvino.h" ] || [ ! -f "$wheel_dir/$OPENVINO_WHEEL" ]; then
  mkdir -p "$wheel_dir"
  [ "$OPENVINO_WHEEL" = "${OPENVINO_WHEEL/$OPENVINO_VERSION/}" ] && fail "wheel name $OPENVINO_WHEEL does not carry version $OPENVINO_VERSION"
  if [ ! -f "$wheel_dir/$OPENVINO_WHEEL" ]; then
    [ -x .venv/bin/pip ] || fail "no .venv/bin/pip (run scripts/deps.sh)"
    .venv/bin/pip download -q --disable-pip-version-check --only-binary=:all: --platform win_amd64 \
      --python-version 3.11 --no-deps "openvino==$OPENVINO_VERSION" -d "$wheel_dir" \
      || fail "cannot download the win_amd64 wheel of openvino $OPENVINO_VERSION"
  fi
  actual=$(sha256sum "$wheel_dir/$OPENVINO_WHEEL" | cut -d' ' -f1)
  [ "$actual" = "$OPENVINO_WHEEL_SHA256" ] || fail "checksum of $OPENVINO_WHEEL is $actual, expected $OPENVINO_WHEEL_SHA256"
  python3 - "$wheel_dir/$OPENVINO_WHEEL" "$wheel_dir" <<'PY'
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
z.extractall(sys.argv[2], [n for n in z.namelist()
                           if n.startswith(("openvino/libs/", "openvino/include/")) or n.endswith("LICENSE")
                           or "/licenses/" in n or n.startswith("openvino-") and "dist-info" in n])
PY
fi
