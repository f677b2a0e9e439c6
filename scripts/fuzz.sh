#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang in build-fuzz and runs each one for a
# bounded time from its seed corpus, after replaying the kept regression inputs.
# Usage: scripts/fuzz.sh [seconds per target, default 20]
# The seed is fixed (VELMORA_FUZZ_SEED, default 1) so a test run tries the same inputs on
# every machine; pick other seeds by hand to search further.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${VELMORA_FUZZ_SECONDS:-20}}
seed=${VELMORA_FUZZ_SEED:-1}
lock() { if command -v flock >/dev/null && [ -z "${CI:-}" ]; then flock /tmp/velmora-build.lock "$@"; else "$@"; fi; }
lock sh -c 'CC=clang CXX=clang++ cmake -S fuzz -B build-fuzz -G Ninja >/dev/null && ninja -C build-fuzz'

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
passed=0
failed=0
for target in build-fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  seeds=fuzz/corpus/$name
  work=build-fuzz/corpus/$name
  artifacts=build-fuzz/crashes/$name/
  mkdir -p "$work" "$artifacts"
  ok=1
  # Inputs that once crashed stay as cases that must pass.
  if compgen -G "fuzz/regressions/$name/*" >/dev/null; then
    "$target" fuzz/regressions/"$name"/* >"build-fuzz/$name.replay.log" 2>&1 || ok=0
  fi
  if ((ok)); then
    "$target" -seed="$seed" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "$seeds" >"build-fuzz/$name.log" 2>&1 || ok=0
  fi
  if ((ok)); then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/$name.log" | grep -o '[0-9]*$' || echo '?')
    echo "fuzz $name: ok ($runs runs in ${seconds}s)"
    passed=$((passed + 1))
  else
    echo "fuzz $name: FAILED"
    tail -n 40 "build-fuzz/$name.replay.log" "build-fuzz/$name.log" 2>/dev/null || true
    ls "$artifacts"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
