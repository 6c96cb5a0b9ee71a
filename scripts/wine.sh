# Runs cross-built Windows programs under Wine, headless, in a Wine prefix inside a build tree.
# Usage: source scripts/wine.sh; jotwick_wine_prefix build/windows-x64 fresh; jotwick_wine_run x.exe
#
# One prefix per build tree (BUILD/wine-prefix), a 64-bit one: it runs 64-bit programs natively
# and 32-bit programs through its WoW64 layer, as 64-bit Windows does. A program's bitness is the
# bitness of its PE image; system programs of each bitness come from jotwick_wine_system.

# Headless and quiet: no display, no debug channels, no Mono or Gecko installer prompts.
jotwick_wine_environment() {
    unset DISPLAY WAYLAND_DISPLAY
    export WINEDEBUG=${WINEDEBUG:--all}
    export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
}

# jotwick_wine_prefix BUILD_DIR [fresh]: selects BUILD_DIR/wine-prefix, making it once as a copy of
# the template prefix (jotwick_wine_template); "fresh" deletes any earlier prefix there first. Then
# starts the prefix's server and session (jotwick_wine_start).
jotwick_wine_prefix() {
    local build=$1 mode=${2:-}
    mkdir -p "$build"
    WINEPREFIX="$(cd "$build" && pwd)/wine-prefix"
    export WINEPREFIX
    jotwick_wine_environment
    if [ "$mode" = fresh ] && [ -e "$WINEPREFIX" ]; then
        wineserver -k >/dev/null 2>&1 || true
        rm -rf "$WINEPREFIX"
    fi
    if [ ! -e "$WINEPREFIX/.jotwick-ready" ]; then
        rm -rf "$WINEPREFIX"
        local template
        template=$(jotwick_wine_template) || return 1
        cp -a "$template" "$WINEPREFIX"
        jotwick_wine_check_prefix || return 1
    fi
    jotwick_wine_start
}

# The template that prefixes are copied from, made here the first time by `wineboot -i`: a copy
# costs a fifth of the processor time of a new prefix and is the same prefix, as no program has
# run in it but wineboot's. Made again when it is incomplete or older than the installed Wine.
jotwick_wine_template_dir=$PWD/build/wine-template

# jotwick_wine_template: prints the template prefix's path once it is complete; suites that start
# at once wait for each other here.
jotwick_wine_template() {
    mkdir -p "$jotwick_wine_template_dir"
    (
        flock 9
        export WINEPREFIX=$jotwick_wine_template_dir/wine-prefix
        if [ ! -e "$WINEPREFIX/.jotwick-ready" ] || ! jotwick_wine_check_prefix >/dev/null; then
            echo "Initialising the Wine prefix $WINEPREFIX" >&2
            wineserver -k >/dev/null 2>&1 || true
            rm -rf "$WINEPREFIX"
            WINEARCH=win64 wineboot -i >/dev/null 2>&1
            # The server saves the registry when it ends, after the last of wineboot's programs.
            wineserver -w
            jotwick_wine_check_prefix >&2 || exit 1
            touch "$WINEPREFIX/.jotwick-ready"
        fi
        echo "$WINEPREFIX"
    ) 9>"$jotwick_wine_template_dir/lock"
}

# jotwick_wine_check_prefix: fails, naming what is missing, unless the current prefix is complete:
# wineboot's update stamp written for the installed Wine (a prefix without it is updated again by
# the next program that starts), the registry saved, and the system folders of both bitnesses.
jotwick_wine_check_prefix() {
    local missing=() path stamp
    for path in .update-timestamp system.reg user.reg userdef.reg \
        drive_c/windows/system32/{kernel32.dll,ntdll.dll,ole32.dll,start.exe,cmd.exe,cscript.exe,regsvr32.exe} \
        drive_c/windows/syswow64/{kernel32.dll,ntdll.dll,ole32.dll,start.exe,cmd.exe,cscript.exe,regsvr32.exe}; do
        [ -s "$WINEPREFIX/$path" ] || missing+=("$path")
    done
    grep -q '^\[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\]' "$WINEPREFIX/system.reg" 2>/dev/null ||
        missing+=("the registry's Windows version")
    read -r stamp _ 2>/dev/null <"$WINEPREFIX/.update-timestamp" || true
    [ "${stamp%$'\r'}" = "$(stat -c %Y /usr/share/wine/wine.inf)" ] || missing+=("an update stamp for this Wine")
    if ((${#missing[@]})); then
        echo "FAILED: the Wine prefix $WINEPREFIX is incomplete after wineboot; it lacks:" "${missing[@]}"
        return 1
    fi
}

# jotwick_wine_start: starts the current prefix's wineserver, persistent, and waits until it
# listens; then starts the session (wineboot's services, the desktop) with one program run on its
# own. Programs started afterwards, however many at once, find both ready: none starts a server or
# a session, and none meets a server that is ending, as one that Wine starts by itself does here
# the moment its last program ends (Debian's wineserver runs with -p0). jotwick_wine_stop ends it.
jotwick_wine_start() {
    : "${WINEPREFIX:?call jotwick_wine_prefix first}"
    # Without -f, wineserver returns once the server holds the prefix's lock and listens.
    wineserver -p || return 1
    "$(jotwick_wine_loader 64)" reg query 'HKLM\Software\Microsoft\Windows NT\CurrentVersion' /v CurrentVersion \
        >/dev/null 2>&1 || {
        echo "FAILED: the first program in the Wine prefix $WINEPREFIX did not run"
        return 1
    }
}

# jotwick_wine_loader BITS: Wine's loader for programs of that bitness (32|64). The plain `wine`
# is the 32-bit loader: it would start a 64-bit program through start.exe, and run system
# programs (cscript, reg) as 32-bit ones.
jotwick_wine_loader() {
    case $1 in
    64) echo /usr/lib/wine/wine64 ;;
    32) echo /usr/lib/wine/wine ;;
    *)
        echo "jotwick_wine_loader: bitness must be 32 or 64, not '$1'" >&2
        return 2
        ;;
    esac
}

# jotwick_wine_system BITS NAME: the Windows path of system program NAME of that bitness (32|64).
jotwick_wine_system() {
    case $1 in
    64) printf 'C:\\windows\\system32\\%s' "$2" ;;
    32) printf 'C:\\windows\\syswow64\\%s' "$2" ;;
    *)
        echo "jotwick_wine_system: bitness must be 32 or 64, not '$1'" >&2
        return 2
        ;;
    esac
}

# jotwick_wine_bits EXE: 32 or 64, from the program's PE header.
jotwick_wine_bits() {
    case $(od -An -tx1 -j "$(jotwick_pe_offset "$1")" -N6 "$1" | tr -d ' \n') in
    504500004c01) echo 32 ;;
    504500006486) echo 64 ;;
    *)
        echo "jotwick_wine_bits: $1 is not a 32- or 64-bit x86 Windows program" >&2
        return 2
        ;;
    esac
}
jotwick_pe_offset() {
    local bytes
    read -r -a bytes < <(od -An -tu1 -j 60 -N4 "$1")
    echo $((bytes[0] + 256 * bytes[1] + 65536 * bytes[2] + 16777216 * bytes[3]))
}

# jotwick_wine_system_dlls_only MODULE: fails, naming them, when the module imports DLLs that are
# not the system's own (not in the prefix's system directory), e.g. MinGW's C++ runtime.
jotwick_wine_system_dlls_only() {
    local module=$1 system dll foreign=()
    : "${WINEPREFIX:?call jotwick_wine_prefix first}"
    if [ "$(jotwick_wine_bits "$module")" = 64 ]; then
        system=$WINEPREFIX/drive_c/windows/system32
    else
        system=$WINEPREFIX/drive_c/windows/syswow64
    fi
    while read -r dll; do
        [ -n "$(find "$system" -maxdepth 1 -iname "$dll" -print -quit)" ] || foreign+=("$dll")
    done < <(x86_64-w64-mingw32-objdump -p "$module" | sed -n 's/^[[:space:]]*DLL Name: //p')
    if ((${#foreign[@]})); then
        echo "FAILED: $module needs DLLs that Windows does not ship: ${foreign[*]}"
        return 1
    fi
}

# jotwick_wine_run PROGRAM [ARGS...]: runs a Windows program (a file here, with the loader of its
# bitness, or a Windows path) and answers its exit status. Set WINEDEBUG for the call to trace
# (e.g. WINEDEBUG=+relay).
jotwick_wine_run() {
    : "${WINEPREFIX:?call jotwick_wine_prefix first}"
    if [ -f "$1" ]; then
        "$(jotwick_wine_loader "$(jotwick_wine_bits "$1")")" "$@"
    else
        wine "$@"
    fi
}

# jotwick_wine_ctest BUILD_DIR [CTEST ARGS...]: runs the build tree's registered tests under Wine
# (the cross toolchain makes wine their emulator), output shown for each failure.
jotwick_wine_ctest() {
    local build=$1
    shift
    : "${WINEPREFIX:?call jotwick_wine_prefix first}"
    ctest --test-dir "$build" --output-on-failure --no-tests=error "$@"
}

# jotwick_wine_check_results LOG MARKER: for programs that cannot report failure through their
# exit status (scripts under Wine's cscript): each check prints a line "PASS name" or
# "FAIL name: detail", and the program prints MARKER last. Fails when the marker is missing,
# when any check failed, or when no check ran.
jotwick_wine_check_results() {
    local log=$1 marker=$2 passed failed
    passed=$(grep -c '^PASS ' "$log" || true)
    failed=$(grep -c '^FAIL ' "$log" || true)
    if ! grep -qxF "$marker" <(tr -d '\r' <"$log"); then
        echo "FAILED: $log lacks its end marker '$marker' (the program stopped early):"
        tail -n 20 "$log"
        return 1
    fi
    if ((failed > 0 || passed == 0)); then
        echo "FAILED: $log: $passed checks passed, $failed failed:"
        grep '^FAIL ' "$log"
        return 1
    fi
    echo "$log: all $passed checks passed"
}

# jotwick_wine_cscript BITS SCRIPT MARKER [ARGS...]: runs a VBScript or JScript file with the
# cscript of that bitness and checks its results as jotwick_wine_check_results does; its output
# is kept beside the script's name in the current directory as NAME.BITS.log.
jotwick_wine_cscript() {
    local bits=$1 script=$2 marker=$3
    shift 3
    local log
    log="$(basename "$script").${bits}.log"
    [ -e "$script" ] && script=$(winepath -w "$script" 2>/dev/null)
    "$(jotwick_wine_loader "$bits")" "$(jotwick_wine_system "$bits" cscript.exe)" //nologo "$script" "$@" >"$log" 2>&1 || true
    jotwick_wine_check_results "$log" "$marker"
}

# jotwick_wine_stop: ends the wineserver of the current prefix (and the programs it still runs),
# and waits until it has ended.
jotwick_wine_stop() {
    if [ -n "${WINEPREFIX:-}" ]; then
        wineserver -k >/dev/null 2>&1 || true
        wineserver -w >/dev/null 2>&1 || true
    fi
}
