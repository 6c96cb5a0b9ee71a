#!/usr/bin/env bash
# Jotwick.dll as COM clients see it, under Wine, 64-bit and 32-bit (side by side, each in a
# fresh prefix inside its build tree): registration-free use through Jotwick.sxs.manifest,
# per-user and machine-wide registration side by side, regsvr32, the C++ COM clients (early and
# late bound), the COM object when memory runs out, the VBScript and JScript round trips, the
# message boxes read from Wine's relay trace of user32.MessageBoxW, the interop with the
# platform's XML DOM, and the registry after regsvr32 /u. Fails when any of it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
source scripts/deps.sh
jotwick_need build
jotwick_need_windows
source scripts/wine.sh

jobs=${JOTWICK_JOBS:-$(nproc)}
presets=(windows-x64 windows-x86)
for preset in "${presets[@]}"; do
    echo "=== build Jotwick.dll and its COM client: ${preset} ==="
    cmake --preset "${preset}" >/dev/null
    cmake --build --preset "${preset}" -j "${jobs}" --target jotwick_component com_client \
        late_client regfree_client registry_client log_a_note component_memory
done

# com_wine BITS PROGRAM [ARGS...]: runs PROGRAM with the Wine loader of that bitness.
com_wine() {
    local bits=$1
    shift
    "$(jotwick_wine_loader "$bits")" "$@"
}

# The Windows path of a file here (Wine maps drive Z: to /).
windows_path() {
    local path
    path="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
    printf 'Z:%s' "${path//\//\\}"
}

# check_messages RELAY EXPECTED: the texts of the MessageBoxW calls in the relay trace, each with
# the OK button alone and the title "Jotwick", must be the lines of EXPECTED in order (a line
# ending in "*" matches any text that starts with what comes before it).
check_messages() {
    local relay=$1 expected=$2 calls texts
    calls=$(grep -c 'Call user32\.MessageBoxW(' "$relay" || true)
    texts=$(sed -n 's/.*Call user32\.MessageBoxW([0-9a-f]*,[0-9a-f]* L"\(.*\)",[0-9a-f]* L"Jotwick",00000000) ret=.*/\1/p' "$relay")
    if [ "$(printf '%s' "$texts" | grep -c '')" != "$calls" ]; then
        echo "FAILED: a message box without the title Jotwick or the OK button alone:"
        grep 'Call user32\.MessageBoxW(' "$relay"
        return 1
    fi
    local -a got want
    mapfile -t got <<<"$texts"
    mapfile -t want <"$expected"
    local i status=0
    for ((i = 0; i < ${#want[@]} || i < ${#got[@]}; ++i)); do
        local w=${want[i]-<none>} g=${got[i]-<none>}
        if [[ $w == *'*' ]]; then
            [[ $g == "${w%'*'}"* ]] && continue
        else
            [ "$g" = "$w" ] && continue
        fi
        echo "FAILED: message box $((i + 1)): '$g', expected '$w'"
        status=1
    done
    ((status == 0)) && echo "message boxes: all ${#want[@]} as expected"
    return $status
}

# script NAME [EXTENSION]: the script test NAME (VBScript, or JScript with "js"), after the checks
# the tests of its language share, as a file of the working directory.
script() {
    local extension=${2:-vbs}
    cat "$root/tests/windows/checks.$extension" "$root/tests/windows/$1.$extension" >"$1.$extension"
    windows_path "$PWD/$1.$extension"
}

# run_bitness PRESET BITS: the whole COM test in that build tree.
run_bitness() {
    local preset=$1 bits=$2
    local build=$root/build/$preset
    local dll=$build/component/Jotwick.dll client=$build/component/com_client.exe
    local registry=$build/component/registry_client.exe
    local work=$build/com/work scripts=$root/tests/windows
    local regsvr32 cscript status=0
    regsvr32=$(jotwick_wine_system "$bits" regsvr32.exe)
    cscript=$(jotwick_wine_system "$bits" cscript.exe)

    jotwick_wine_prefix "$build/com" fresh || { jotwick_wine_stop; return 1; }
    jotwick_wine_system_dlls_only "$dll" || status=1
    jotwick_wine_system_dlls_only "$client" || status=1
    jotwick_wine_system_dlls_only "$build/component/log_a_note.exe" || status=1
    # The relay trace, when asked for, covers MessageBoxW alone.
    com_wine 64 reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d user32.MessageBoxW /f >/dev/null
    rm -rf "$work" && mkdir -p "$work" && cd "$work"
    cp "$root/tests/data/windows/all_bytes.bin" .

    # Nothing registered: the clients and the example find the class through the manifest
    # beside them. The call from another apartment stays out: Wine's marshaler registers the
    # type library it finds through the activation context.
    echo "--- registration-free ---"
    com_wine "$bits" "$registry" '--gtest_filter=NoScope.NothingOfJotwickIsLeft' || status=1
    com_wine "$bits" "$build/component/regfree_client.exe" \
        '--gtest_filter=-Registered.*:Unregistered.*:RegisteredLog.CallsFromAnotherApartment*:RegisteredLog.TenThousand*' ||
        status=1
    com_wine "$bits" "$build/component/log_a_note.exe" "a first note" >example-cpp.out 2>example-cpp.err ||
        { echo "FAILED: the registration-free C++ example"; status=1; }
    if [ "$(tr -d '\r' <example-cpp.out)" = "note: a first note" ] &&
        grep -q '^Load failed: 0x800403E8 TRAP: File does not exist: missing.xml' example-cpp.err; then
        echo "registration-free example: as documented"
    else
        echo "FAILED: the registration-free C++ example:"
        cat example-cpp.out example-cpp.err
        status=1
    fi
    # Still nothing registered, and DllInstall chooses its scope by its command line.
    com_wine "$bits" "$registry" '--gtest_filter=NoScope.*' || status=1

    # Per user and machine-wide, side by side; each unregistration leaves the other whole.
    # Wine's COM reads classes from the machine's keys only (an object registered only under
    # HKEY_CURRENT_USER cannot be created there), so the per-user registration is shown by the
    # registry's exact contents, not by creating objects.
    echo "--- per user, and side by side with machine-wide ---"
    local user=(/s /n /i:user "$(windows_path "$dll")") machine=(/s "$(windows_path "$dll")")
    com_wine "$bits" "$regsvr32" "${user[@]}" || { echo "FAILED: regsvr32 /n /i:user"; status=1; }
    com_wine "$bits" "$registry" '--gtest_filter=PerUserOnly.*' || status=1
    com_wine "$bits" "$regsvr32" "${machine[@]}" || status=1
    com_wine "$bits" "$registry" '--gtest_filter=BothScopes.*' || status=1
    com_wine "$bits" "$regsvr32" /u "${user[@]}" || { echo "FAILED: regsvr32 /u /n /i:user"; status=1; }
    com_wine "$bits" "$registry" '--gtest_filter=MachineWideOnly.*' || status=1
    com_wine "$bits" "$client" '--gtest_filter=Registered.*:RegisteredLog.ProgId*' || status=1
    com_wine "$bits" "$regsvr32" "${user[@]}" || status=1
    com_wine "$bits" "$regsvr32" /u "${machine[@]}" || status=1
    com_wine "$bits" "$registry" '--gtest_filter=PerUserOnly.*' || status=1
    com_wine "$bits" "$regsvr32" /u "${user[@]}" || status=1
    com_wine "$bits" "$registry" '--gtest_filter=NoScope.NothingOfJotwickIsLeft' || status=1

    echo "--- regsvr32 ---"
    com_wine "$bits" "$regsvr32" /s "$(windows_path "$dll")" || { echo "FAILED: regsvr32"; status=1; }
    echo "--- COM client ---"
    com_wine "$bits" "$client" '--gtest_filter=-Unregistered.*' || status=1
    echo "--- VBScript round trip ---"
    com_wine "$bits" "$cscript" //nologo "$(script end_to_end)" >end_to_end.log 2>&1 || true
    jotwick_wine_check_results end_to_end.log "END end_to_end" || status=1
    echo "--- JScript round trip ---"
    com_wine "$bits" "$cscript" //nologo "$(script end_to_end js)" >end_to_end_js.log 2>&1 || true
    jotwick_wine_check_results end_to_end_js.log "END end_to_end_js" || status=1
    echo "--- late-bound C++ client ---"
    com_wine "$bits" "$build/component/late_client.exe" || status=1
    echo "--- out of memory ---"
    com_wine "$bits" "$build/component/component_memory.exe" || status=1
    echo "--- message boxes ---"
    WINEDEBUG=+relay com_wine "$bits" "$cscript" //nologo "$(script messages)" >messages.log 2>relay.log || true
    jotwick_wine_check_results messages.log "END messages" || status=1
    check_messages relay.log "$scripts/messages.expected" || status=1
    echo "--- the platform's XML DOM ---"
    com_wine "$bits" "$cscript" //nologo "$(script msxml_interop)" >msxml_interop.log 2>&1 || true
    jotwick_wine_check_results msxml_interop.log "END msxml_interop" || status=1
    cmp all_bytes.bin from_dom.bin || { echo "FAILED: the DOM's binary entry came back changed"; status=1; }
    echo "--- the VBScript example ---"
    printf 'scan bytes' >scan.bin
    com_wine "$bits" "$cscript" //nologo "$(windows_path "$root/examples/vbscript/log_a_scan.vbs")" scan.bin >example.log 2>&1 || true
    if grep -q '^operator: Ada' example.log && grep -q '^Load failed: 800403E8 TRAP' example.log &&
        cmp -s scan.bin image-copy.bin; then
        echo "example: as documented"
    else
        echo "FAILED: the VBScript example:"
        cat example.log
        status=1
    fi
    echo "--- regsvr32 /u ---"
    com_wine "$bits" "$regsvr32" /s /u "$(windows_path "$dll")" || { echo "FAILED: regsvr32 /u"; status=1; }
    com_wine "$bits" "$client" '--gtest_filter=Unregistered.*' || status=1

    if [ "$bits" = 64 ]; then
        # Both bitnesses registered at once; removing one leaves the other whole.
        echo "--- side by side with the 32-bit DLL ---"
        local other=$root/build/${other_preset}/component
        com_wine 64 "$regsvr32" /s "$(windows_path "$dll")" || status=1
        com_wine 32 "$(jotwick_wine_system 32 regsvr32.exe)" /s "$(windows_path "$other/Jotwick.dll")" || status=1
        com_wine 32 "$(jotwick_wine_system 32 regsvr32.exe)" /s /u "$(windows_path "$other/Jotwick.dll")" || status=1
        com_wine 32 "$other/com_client.exe" '--gtest_filter=Unregistered.ClassCannotBeCreated' || status=1
        com_wine 64 "$client" '--gtest_filter=Registered.*:RegisteredLog.ProgId*' || status=1
        com_wine 64 "$regsvr32" /s /u "$(windows_path "$dll")" || status=1
        com_wine 64 "$client" '--gtest_filter=Unregistered.*' || status=1
    fi

    jotwick_wine_stop
    return $status
}

# Both bitnesses at once, each with its own prefix and log; the 64-bit run also registers the
# 32-bit DLL beside its own.
other_preset=${presets[1]}
declare -A pids
for preset in "${presets[@]}"; do
    bits=64
    [ "$preset" = windows-x86 ] && bits=32
    mkdir -p "build/${preset}/com"
    (run_bitness "$preset" "$bits") >"build/${preset}/com/test.log" 2>&1 &
    pids[$preset]=$!
done
status=0
for preset in "${presets[@]}"; do
    result=0
    wait "${pids[$preset]}" || result=$?
    echo "=== COM tests under Wine: ${preset} ==="
    grep -v -E '^[0-9a-f]{4}:(err|fixme|warn):' "build/${preset}/com/test.log" || true
    if ((result)); then
        echo "COM tests FAILED: ${preset}"
        status=1
    fi
done

if ((status)); then
    echo "Windows COM tests FAILED."
    exit 1
fi
echo "Windows COM tests passed in both bitnesses."
