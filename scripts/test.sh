#!/usr/bin/env bash
# Every test: the native suite, the sanitizer suite (with clang-tidy), the
# thread-sanitizer suite, the fuzz corpora and, where present, the Windows builds under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
jotwick_need build test

jobs=${JOTWICK_JOBS:-$(nproc)}
run_suite() {
    local preset=$1
    echo "=== ${preset} ==="
    cmake --preset "${preset}" >/dev/null
    cmake --build --preset "${preset}" -j "${jobs}"
    ctest --preset "${preset}" -j "${jobs}"
}

run_suite native
run_suite sanitize
run_suite tsan

for script in scripts/test-*.sh; do
    [ -e "$script" ] || continue
    echo "=== ${script} ==="
    bash "$script"
done
echo "All test suites passed."
