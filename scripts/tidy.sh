#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy, src/ui/.clang-tidy) over our own sources, from the build's
# compile_commands.json. The precompiled headers are GCC's, which clang cannot read: the
# commands are taken without them, so every file must also include what it uses.
# Then checks that src/ui is laid out by .clang-format.
# Usage: scripts/tidy.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
mkdir -p "$dir/tidy"
python3 - "$dir" <<'PY'
import json, re, sys
build = sys.argv[1]
commands = json.load(open(f"{build}/compile_commands.json"))
for entry in commands:
    entry["command"] = re.sub(r"\s-include \S+cmake_pch\.hxx|\s-Winvalid-pch", "", entry["command"])
json.dump(commands, open(f"{build}/tidy/compile_commands.json", "w"), indent=1)
PY
run-clang-tidy -p "$dir/tidy" -j2 -quiet "$PWD/src/" >"$dir/tidy/report.txt" 2>&1 || {
  grep -E "(warning|error):" "$dir/tidy/report.txt" | sort -u
  echo "clang-tidy: findings above (full report: $dir/tidy/report.txt)"
  exit 1
}
echo "clang-tidy: clean"

# The window layer is laid out by .clang-format throughout; elsewhere it applies to new and
# edited code.
find src/ui -name '*.cpp' -o -name '*.h' | xargs clang-format --dry-run -Werror
echo "clang-format: src/ui clean"
