#!/usr/bin/env bash
# Runs the Windows build (build-win, or DIR) under Wine inside a virtual X display: the
# chosen test programs, then velmora-cli.exe on a text PDF and a scan against the Linux
# build's own answer. `--list` prints the test programs' names (scripts/windows_build.sh
# builds only these).
set -euo pipefail
cd "$(dirname "$0")/.."

# Test programs run under Wine: those that hold platform behaviour (paths, names, locks,
# shell operations, the window) and the readers (PDF, images, OCR). Left out: those that
# start Linux programs (python3 fixture producers, the Debian package, the built command
# or a child process) and those holding logic that does not change with the platform;
# the Linux stages run every one of them (README, "Windows").
TESTS=(
  test_app_paths test_shell_ops test_rotation test_rename test_output_names test_natural_sort
  test_journal test_templates test_image_io test_pdf_document test_ocr test_window
)
if [ "${1:-}" = "--list" ]; then
  printf '%s\n' "${TESTS[@]}"
  exit 0
fi
BUILD="${1:-build-win}"
LINUX_BUILD="${2:-build}"

source scripts/windows_env.sh

regex="^($(IFS='|'; echo "${TESTS[*]}"))\$"
# Wine drops QT_* variables: Qt's Windows platform draws into the virtual display.
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir "$BUILD" -R "$regex" --output-on-failure --timeout 900 -j1

scripts/windows_smoke.sh "$BUILD" "$LINUX_BUILD"
