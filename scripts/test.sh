#!/usr/bin/env bash
# Installs what is missing, builds, runs clang-tidy over src/ (scripts/tidy.sh) and every
# test; then the same tests built with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan), and a short run of every
# fuzz target (build-fuzz, VELMORA_FUZZ_SECONDS each, default 20). The Debian package is
# built, installed, used and removed after the first run. Last the Windows stage
# (build-win): cross-built with MinGW, tested under Wine, packed as installer and zip;
# VELMORA_SKIP_WINDOWS=1 leaves it out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build
scripts/tidy.sh build
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j2
scripts/package_test.sh build
scripts/sanitize.sh build-asan
scripts/fuzz.sh "${VELMORA_FUZZ_SECONDS:-20}"
if [ "${VELMORA_SKIP_WINDOWS:-0}" != 1 ]; then
  start=$SECONDS
  scripts/windows_build.sh build-win
  scripts/windows_test.sh build-win build
  scripts/windows_package.sh build-win
  echo "Windows stage: $(((SECONDS - start) / 60)) min"
fi
