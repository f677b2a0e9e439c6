#!/usr/bin/env bash
# Cross-builds Velmora for x86_64 Windows into build-win (or DIR): the two programs and the
# test programs that run under Wine (scripts/windows_test.sh). Needs scripts/deps.sh run
# first (the Linux OCR models and the .venv); installs the cross tools itself.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build-win}"
scripts/deps.sh --windows
scripts/windows_sdk.sh "$BUILD/.deps"
DEPS="$(pwd)/$BUILD/.deps"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw64-posix.cmake \
  -DVELMORA_WINDOWS_SDK="$DEPS/sdk" \
  -DVELMORA_OPENVINO_ROOT="$DEPS/openvino/openvino" \
  ${VELMORA_MODEL_CACHE:+-DVELMORA_MODEL_CACHE="$VELMORA_MODEL_CACHE"} >/dev/null
# Only the test programs that run under Wine: the others are never started there.
mapfile -t tests < <(scripts/windows_test.sh --list)
ninja -C "$BUILD" -j"${VELMORA_JOBS:-2}" velmora velmora-cli velmora_win_runtime velmora_models "${tests[@]}"
