#!/usr/bin/env bash
# Every test: the native suite, the sanitizer suite (with clang-tidy), the thread-sanitizer
# suite, then each scripts/test-*.sh (the fuzz corpora, the report in a browser, the Windows
# builds under Wine, ...). After each suite it shows the processor time that suite took; the last
# lines say whether the run passed and what processor time it took in all.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
jotwick_need build test

# The run's processor time is the user and system time of this shell and of every process it
# ran. A process counts once its parent has waited for it; Wine's programs and servers leave
# their parents, so this shell becomes a child subreaper (prctl through python3, which the test
# packages bring): what leaves its parent becomes this shell's child, and is waited for here.
if [ -z "${JOTWICK_SUBREAPER:-}" ]; then
    export JOTWICK_SUBREAPER=$$
    exec python3 -c '
import ctypes, os, sys
PR_SET_CHILD_SUBREAPER = 36
if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
    sys.exit("prctl(PR_SET_CHILD_SUBREAPER): " + os.strerror(ctypes.get_errno()))
os.execv("/bin/bash", ["bash"] + sys.argv[1:])' "$0" "$@"
fi

clock_ticks=$(getconf CLK_TCK)
# The processor time so far, in clock ticks: this shell's own and that of its ended children.
cpu_ticks() {
    local stat fields
    stat=$(</proc/$$/stat)
    read -r -a fields <<<"${stat##*) }"
    echo $((fields[11] + fields[12] + fields[13] + fields[14]))
}
minutes() { awk -v ticks="$1" -v hz="$clock_ticks" 'BEGIN { printf "%.1f", ticks / hz / 60 }'; }
# Waits until the processes that this shell adopted have ended (servers stopping, programs that
# a test started and left behind), so that their time counts for the suite that ran them; any
# still there after a minute are named, and count when they end.
wait_for_adopted() {
    local round stat line fields pids
    for ((round = 0; round < 600; ++round)); do
        pids=()
        for stat in /proc/[0-9]*/stat; do
            read -r line 2>/dev/null <"$stat" || continue
            read -r -a fields <<<"${line##*) }"
            [ "${fields[1]}" = "$$" ] && [ "${stat//[^0-9]/}" != "$$" ] && pids+=("${stat//[^0-9]/}")
        done
        ((${#pids[@]})) || return 0
        sleep 0.1
    done
    echo "Still running, counted when they end: ${pids[*]}"
}

run_start=$(cpu_ticks)
suite_times=()
suite_start=
suite=
begin_suite() {
    suite=$1
    echo "=== $1 ==="
    suite_start=$(cpu_ticks)
}
# end_suite NAME [DETAIL]: shows and keeps the processor time since begin_suite.
end_suite() {
    wait_for_adopted
    local spent
    spent=$(minutes $(($(cpu_ticks) - suite_start)))
    echo "--- $1: ${spent} processor-minutes${2:+ ($2)}"
    suite_times+=("$(printf '%-34s %6s' "$1" "$spent")")
    suite=
}
finish() {
    local status=$?
    set +e
    wait_for_adopted
    local total
    total=$(minutes $(($(cpu_ticks) - run_start)))
    echo "=== processor time (user + system), minutes ==="
    printf '%s\n' "${suite_times[@]}"
    if ((status == 0)); then
        echo "All test suites passed."
    else
        echo "Test suites FAILED: ${suite:-the set-up} (exit status ${status})."
    fi
    echo "Processor time of the whole run: ${total} minutes (user + system of everything it ran)."
    exit "$status"
}
trap finish EXIT
# Stopped from outside (a time limit, Ctrl+C): the run failed, whatever the last command returned.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

jobs=${JOTWICK_JOBS:-$(nproc)}
run_suite() {
    local preset=$1 built
    begin_suite "${preset}"
    cmake --preset "${preset}" >/dev/null
    cmake --build --preset "${preset}" -j "${jobs}"
    built=$(minutes $(($(cpu_ticks) - suite_start)))
    ctest --preset "${preset}" -j "${jobs}"
    end_suite "${preset}" "build ${built}"
}

run_suite native
run_suite sanitize
run_suite tsan

for script in scripts/test-*.sh; do
    [ -e "$script" ] || continue
    begin_suite "${script}"
    bash "$script"
    end_suite "${script}"
done
