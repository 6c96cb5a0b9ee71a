#!/usr/bin/env bash
# The Windows builds: cross-builds both presets with MinGW-w64, then runs the core test suite
# (support, xml, log) under Wine, 64-bit and 32-bit, and the jotwick tool's tests in the 64-bit
# build, each bitness in a fresh prefix inside its build tree.
# Fails when a build fails or any test fails in either bitness.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
jotwick_need build
jotwick_need_windows
source scripts/wine.sh

jobs=${JOTWICK_JOBS:-$(nproc)}
presets=(windows-x64 windows-x86)

for preset in "${presets[@]}"; do
    echo "=== build ${preset} ==="
    cmake --preset "${preset}" >/dev/null
    cmake --build --preset "${preset}" -j "${jobs}"
done

# A prefix's wineserver is persistent: it ends with jotwick_wine_stop, or here when this script does.
trap jotwick_wine_stop EXIT
status=0
for preset in "${presets[@]}"; do
    build=build/${preset}
    echo "=== core tests under Wine: ${preset} ==="
    jotwick_wine_prefix "${build}" fresh
    # Every program needs only DLLs that Windows itself ships: the runtimes are linked in.
    for program in "${build}"/tests/test_*.exe "${build}"/tools/jotwick.exe; do
        jotwick_wine_system_dlls_only "${program}" || status=1
    done
    # The core suite: the tests registered under tests/ whose names are test_<file>. The tool's
    # suites (test_tool*), which start the tool hundreds of times and are most of the processor
    # time under Wine, run in the 64-bit build (the 32-bit build does not make them); the 32-bit
    # tool is run from the Windows zip by scripts/test-release.sh, over the same library code that
    # the 32-bit core suite tests.
    skip=()
    [ "$preset" = windows-x86 ] && skip=(-E '^test_tool')
    jotwick_wine_ctest "${build}/tests" -R '^test_[a-z0-9_]+$' "${skip[@]}" -j "${jobs}" || status=1
    jotwick_wine_stop
done

if ((status)); then
    echo "Windows tests FAILED."
    exit 1
fi
echo "Windows tests passed in both bitnesses."
