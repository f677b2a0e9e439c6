#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in a second build
# folder and runs the tests there. Usage: scripts/sanitize.sh [build-dir] [ctest args...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-asan}
shift || true
# -O1 keeps the sanitized tests quick; -g1 gives line numbers in reports at a lower build cost.
scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1"
export QT_QPA_PLATFORM=offscreen
# intercept_tls_get_addr=0: this compiler's leak checker misreads the dynamic TLS of the
# runtime's dlopen'ed plugins and crashes at exit ("Tracer caught signal 11", exit 1) after
# a correct run; static TLS, ours and Qt's, is still scanned.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=0:strict_string_checks=1:check_initialization_order=1:intercept_tls_get_addr=0}
# Leaks inside third-party libraries only (see the file); ours are reported.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$dir" --output-on-failure -j2 "$@"
