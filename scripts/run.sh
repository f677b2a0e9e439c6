#!/usr/bin/env bash
# Installs what is missing, builds and starts Velmora. Extra arguments go to the program (e.g. -on).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build
exec build/velmora "$@"
