#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a normal build with warnings as errors, then an
# AddressSanitizer + UndefinedBehaviorSanitizer build; then runs the fuzz targets briefly
# (scripts/fuzz.sh). Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/check-format.sh

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

for preset in dev asan; do
    echo "=== $preset build ==="
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$(nproc)"
    echo "=== $preset tests ==="
    ctest --preset "$preset"
done

echo "=== fuzz ==="
bash scripts/fuzz.sh
