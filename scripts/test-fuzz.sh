#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: clang, ASan, UBSan) and runs each
# briefly over its corpus. New inputs go to a scratch directory, never into
# the corpus. For a long run: build/fuzz/tests/fuzz/fuzz_load -max_total_time=600 DIR corpus
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
jotwick_need build test

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${JOTWICK_JOBS:-$(nproc)}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in fuzz_load fuzz_tags fuzz_parsestr fuzz_distance; do
    echo "--- ${target}"
    mkdir -p "${scratch}/${target}"
    options=(-runs=2000 -seed=1 -max_len=4096)
    [ -e "tests/fuzz/${target}.dict" ] && options+=("-dict=tests/fuzz/${target}.dict")
    "build/fuzz/tests/fuzz/${target}" "${options[@]}" "${scratch}/${target}" \
        "tests/fuzz/corpus/${target}" 2>"${scratch}/${target}.log" ||
        { cat "${scratch}/${target}.log"; exit 1; }
    tail -n 1 "${scratch}/${target}.log"
done
echo "Fuzz corpora passed."
