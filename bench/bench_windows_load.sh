#!/usr/bin/env bash
# Load through Jotwick.dll under Wine, 64-bit and 32-bit, beside the native library's Load of the
# same file, measured in the same run: the two logs that bench_xml generates (a binary-heavy and
# a text-heavy one), loaded by load_timer (bench/load_timer.cpp, built natively and for Windows).
# The three loaders take turns for ROUNDS rounds (default 5), each round loading every file
# twice in each; the shortest load of each counts, and the DLL's is printed as a ratio to the
# native one (goal <= 1.5). Timed inside each process around Load alone: Wine's start-up and
# COM's activation are not in the figures.
#   bash bench/bench_windows_load.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${1:-5}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || {
    echo "usage: bench/bench_windows_load.sh [ROUNDS]" >&2
    exit 2
}
source scripts/deps.sh
jotwick_need build
jotwick_need test
jotwick_need_windows
source scripts/wine.sh

jobs=$(($(nproc) < 8 ? $(nproc) : 8))
echo "=== build ==="
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs" --target bench_xml load_timer
for preset in windows-x64 windows-x86; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs" --target jotwick_component load_timer
done

work=$root/build/bench-windows
mkdir -p "$work/logs"
trap 'rm -f "$work"/logs/*.xml; jotwick_wine_stop' EXIT
echo "=== generate the logs ==="
build/native/bench/bench_xml "$work/logs" --generate
files=("$work/logs/jotwick-bench-binary.xml" "$work/logs/jotwick-bench-text.xml")
labels=("(a) binary log" "(b) text log")

# The Windows path of a file here (Wine maps drive Z: to /).
windows_path() {
    local path=$1
    printf 'Z:%s' "${path//\//\\}"
}
wine_of() { if [ "$1" = 64 ]; then echo /usr/lib/wine/wine64; else echo /usr/lib/wine/wine; fi; }

# Both DLLs registered side by side in one prefix: each bitness has its own class registration.
jotwick_wine_prefix "$work" fresh
for bits in 64 32; do
    preset=windows-x64
    [ "$bits" = 32 ] && preset=windows-x86
    "$(wine_of "$bits")" "$(jotwick_wine_system "$bits" regsvr32.exe)" /s \
        "$(windows_path "$root/build/$preset/component/Jotwick.dll")" || {
        echo "FAILED: regsvr32 of the ${bits}-bit Jotwick.dll"
        exit 1
    }
done
windows_files=()
for file in "${files[@]}"; do windows_files+=("$(windows_path "$file")"); done

# Each loader prints "SECONDS FILE" lines; the figures go into $work/times as "LOADER INDEX SECONDS".
: >"$work/times"
record() {
    local loader=$1 index=0 seconds rest
    while read -r seconds rest; do
        printf '%s %d %s\n' "$loader" "$index" "$seconds" >>"$work/times"
        index=$((index + 1))
    done
}
# Every loader runs on one processor, the same for all: on a shared machine the processors are
# not equally busy, and the ratios are to compare the loads, not where the system placed them.
cpu=$(($(nproc) - 1))
pin=(taskset -c "$cpu")
echo "=== ${rounds} rounds on processor ${cpu} ==="
for ((round = 1; round <= rounds; ++round)); do
    "${pin[@]}" build/native/bench/load_timer 2 "${files[@]}" | record native
    "${pin[@]}" "$(wine_of 64)" build/windows-x64/component/load_timer.exe 2 "${windows_files[@]}" | tr -d '\r' | record dll64
    "${pin[@]}" "$(wine_of 32)" build/windows-x86/component/load_timer.exe 2 "${windows_files[@]}" | tr -d '\r' | record dll32
    echo "round ${round} done"
done

best() { awk -v l="$1" -v i="$2" '$1 == l && $2 == i { if (b == "" || $3 < b) b = $3 } END { print b }' "$work/times"; }
status=0
for index in "${!files[@]}"; do
    native=$(best native "$index")
    awk -v l="${labels[index]}" -v s="$(stat -c %s "${files[index]}")" 'BEGIN { printf "%s: %.1f MB\n", l, s / 1e6 }'
    for bits in 64 32; do
        dll=$(best "dll$bits" "$index")
        if [ -z "$native" ] || [ -z "$dll" ]; then
            echo "  ${bits}-bit: no figure (a load failed)"
            status=1
            continue
        fi
        awk -v b="$bits" -v d="$dll" -v n="$native" 'BEGIN {
            printf "  Load through the %s-bit Jotwick.dll under Wine %.3f s, native Load %.3f s: ratio %.3f (goal <= 1.5)\n", b, d, n, d / n }'
    done
done
exit $status
