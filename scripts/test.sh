#!/usr/bin/env bash
# Installs what is missing, builds, runs clang-tidy over src/ (scripts/tidy.sh) and every
# test; then the same tests built with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan), and a short run of every
# fuzz target (build-fuzz, VELMORA_FUZZ_SECONDS each, default 20). The Debian package is
# built, installed, used and removed after the first run.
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
