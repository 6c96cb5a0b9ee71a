#!/usr/bin/env bash
# The three releases as a user installs them, after scripts/release.sh has built them (through
# the presets' build trees: what the other suites built before is only brought up to date):
#   the wheel: built by pip for a Python that is not Debian's, installed with its pytest suite
#     run against it, in a fresh virtual environment of that Python and in one of Debian's
#     python3 (the release's wheel); mypy and pyright find its types with no search path given;
#     the source distribution holds the tree that git lists;
#   the Debian package (as root only; otherwise said and skipped): installed with apt, used
#     from PATH, from Debian's python3 and from a CMake and a pkg-config consumer, its manual
#     page and copyright file in place, then purged, leaving nothing of it;
#   the Windows zip under Wine: unpacked into a fresh prefix's drive C:, the registration-free
#     example run from it with nothing registered, each bitness's DLL registered from it and
#     used by the VBScript and JScript examples with the cscript of that bitness, and
#     jotwick.exe run from it on the log those wrote.
# JOTWICK_WHEEL_PYTHON names the other Python; by default the first CPython 3.9 or later that is
# not Debian's: python3 on PATH, then /usr/local/bin, then pyenv's.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/release.sh
source scripts/deps.sh
jotwick_need release
command -v npm >/dev/null 2>&1 || jotwick_need_npm
source scripts/wine.sh

release=$root/build/release
check=$root/build/release-check
rm -rf "$check"
mkdir -p "$check"
version=$(sed -n 's/^#define JOTWICK_VERSION "\(.*\)"$/\1/p' build/deb/version/jotwick/version.h)
failed=()
fail() {
    echo "FAILED: $*"
    failed+=("$1")
}
# expect NAME COMMAND...: runs COMMAND; a failure is reported under NAME.
expect() {
    local name=$1
    shift
    "$@" || fail "$name"
}

# ---------------------------------------------------------------------------------------------
echo "=== the wheel ==="
is_debian_python() { [[ $("$1" -c 'import sys; print(sys.base_prefix)' 2>/dev/null) == /usr ]]; }
# A CPython of 3.9 or later with the headers that a module is built against.
fits() {
    "$1" -c 'import sys, sysconfig, os
sys.exit(not (sys.implementation.name == "cpython" and sys.version_info >= (3, 9)
              and os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h"))))' 2>/dev/null
}
other=${JOTWICK_WHEEL_PYTHON:-}
if [ -z "$other" ]; then
    for candidate in $(type -P -a python3) /usr/local/bin/python3.* ~/.pyenv/versions/*/bin/python3; do
        [ -x "$candidate" ] && fits "$candidate" && ! is_debian_python "$candidate" || continue
        other=$("$candidate" -c 'import sys; print(sys.executable)')
        break
    done
fi
if [ -z "$other" ]; then
    echo "This machine has no CPython 3.9+ with headers but Debian's:" \
        "the wheel is built for a virtual environment of Debian's python3."
    other=/usr/bin/python3
fi
echo "the other Python: $other ($("$other" --version))"

# Debian's pytest (python3-pytest) serves every venv: its pure-Python modules alone, by a .pth.
pytest_path=$check/pytest-path
mkdir -p "$pytest_path"
for module in pytest _pytest py.py pluggy iniconfig packaging attr exceptiongroup tomli; do
    if [ -e "/usr/lib/python3/dist-packages/$module" ]; then
        ln -s "/usr/lib/python3/dist-packages/$module" "$pytest_path/"
    fi
done

# wheel_check NAME PYTHON WHEEL: WHEEL installed into a fresh venv of PYTHON (check/venv-NAME, made
# unless it is there), which must import the installed package (nothing of the build tree) and
# pass the pytest suite.
wheel_check() {
    local name=$1 python=$2 wheel=$3 venv=$check/venv-$1
    [ -d "$venv" ] || "$python" -m venv "$venv"
    echo "$pytest_path" >"$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')/debian-pytest.pth"
    "$venv/bin/python" -m pip install --no-index --no-deps --quiet "$wheel" || { fail "wheel-$name: pip install"; return; }
    local tag
    tag=$("$venv/bin/python" -c 'import sys; print("cp%d%d" % sys.version_info[:2])')
    [[ $(basename "$wheel") == "jotwick-${version}-${tag}-${tag}-linux_x86_64.whl" ]] ||
        fail "wheel-$name: named $(basename "$wheel"), not jotwick-${version}-${tag}-${tag}-linux_x86_64.whl"
    (cd "$check" && "$venv/bin/python" -c 'import sys, jotwick
assert jotwick.__file__.startswith(sys.prefix + "/"), jotwick.__file__
assert jotwick.__version__ == sys.argv[1], jotwick.__version__' "$version") || fail "wheel-$name: the installed package"
    (cd "$check" && JOTWICK_TOOL=$root/build/deb/tools/jotwick \
        "$venv/bin/python" -m pytest -q -p no:cacheprovider "$root/python/tests") || fail "wheel-$name: pytest"
}

mkdir -p "$check/wheels"
# Built with pip in the environment it is installed into, which holds nothing of jotwick before.
"$other" -m venv "$check/venv-other"
if JOTWICK_JOBS=${JOTWICK_JOBS:-} "$check/venv-other/bin/python" -m pip wheel --no-index --no-build-isolation --no-deps \
    --quiet --wheel-dir "$check/wheels" "$root" >"$check/wheel-build.log" 2>&1; then
    wheel_check other "$other" "$(ls "$check"/wheels/jotwick-*.whl)"
else
    cat "$check/wheel-build.log"
    fail "wheel-other: pip wheel"
fi
wheel_check debian /usr/bin/python3 "$(ls "$release"/jotwick-*.whl)"

# The source distribution (python3 -m build): the tree that git lists, with the wheel's metadata.
sdist=$check/sdist/jotwick-${version}.tar.gz
if /usr/bin/python3 -m build --sdist --no-isolation --outdir "$check/sdist" "$root" >"$check/sdist.log" 2>&1 &&
    [ -f "$sdist" ]; then
    tar -tzf "$sdist" | sed "s|^jotwick-${version}/||" | sort >"$check/sdist-files.txt"
    (echo PKG-INFO && git ls-files) | sort | diff - "$check/sdist-files.txt" || fail "sdist: not the files git lists"
    tar -xzOf "$sdist" "jotwick-${version}/PKG-INFO" | grep -qx "Version: ${version}" || fail "sdist: PKG-INFO's version"
else
    cat "$check/sdist.log"
    fail "sdist: python3 -m build --sdist"
fi

echo "=== the wheel's types: mypy and pyright ==="
# Each checker reads both files of tests/typing at once, in the environment of the release's wheel,
# with no search path of ours: it must accept every line of uses_every_method.py and report every
# line of misuses.py marked "error", which only a checker that found jotwick's types can do.
typing=$root/python/tests/typing
venv=$check/venv-debian
(cd "$check" && "$venv/bin/python" "$typing/uses_every_method.py") || fail "the typed example does not run"
# typing_check NAME OUTPUT: OUTPUT, reduced to FILE:LINE: TEXT lines, as said above.
typing_check() {
    local name=$1 output=$2 line status=0
    if grep 'uses_every_method\.py:' "$output"; then
        echo "$name: the typed example is not accepted"
        status=1
    fi
    for line in $(grep -n '# error' "$typing/misuses.py" | cut -d: -f1); do
        grep -q "misuses\.py:${line}: " "$output" || { echo "$name did not report misuses.py:$line"; status=1; }
    done
    return $status
}
(cd "$check" && env -u MYPYPATH /usr/bin/python3 -m mypy --strict --python-executable "$venv/bin/python" \
    --cache-dir "$check/mypy-cache" "$typing/uses_every_method.py" "$typing/misuses.py" >"$check/mypy.txt") || true
expect mypy typing_check mypy "$check/mypy.txt"

pyright_dir=$check/pyright
mkdir -p "$pyright_dir"
cp "$typing/package.json" "$typing/package-lock.json" "$pyright_dir/"
(cd "$pyright_dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
(cd "$check" && "$pyright_dir/node_modules/.bin/pyright" --pythonpath "$venv/bin/python" \
    "$typing/uses_every_method.py" "$typing/misuses.py" >"$check/pyright.txt") || true
# pyright names a file once, then its diagnostics as "  FILE:LINE:COLUMN - error: TEXT".
sed -i 's/^ *\(.*\.py\):\([0-9]*\):[0-9]* - /\1:\2: /' "$check/pyright.txt"
expect pyright typing_check pyright "$check/pyright.txt"

# ---------------------------------------------------------------------------------------------
echo "=== the Debian package ==="
deb=$(ls "$release"/jotwick_*.deb)
if [ "$(id -u)" != 0 ]; then
    echo "SKIPPED: installing $(basename "$deb") needs root (apt-get install); not tested."
else
    export DEBIAN_FRONTEND=noninteractive
    apt=(apt-get -o DPkg::Lock::Timeout=900 -y -qq)
    # What carries Jotwick's name on the system before: the same must be there after the purge.
    ours() { find /usr /etc /var/lib/dpkg/info -xdev -iname '*jotwick*' 2>/dev/null | sort; }
    dpkg -s jotwick >/dev/null 2>&1 && "${apt[@]}" purge jotwick >/dev/null
    ours >"$check/before.txt"
    # Whatever happens below, the package does not stay installed.
    trap '"${apt[@]}" purge jotwick >/dev/null 2>&1 || true' EXIT
    "${apt[@]}" install "$deb" >"$check/apt-install.log" 2>&1 || { cat "$check/apt-install.log"; fail "deb: apt-get install"; }
    dpkg -L jotwick >"$check/deb-files.txt" 2>/dev/null || true
    # The dependencies as dpkg-shlibdeps read them off the binaries, and the python3 of the module.
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    for needed in libc6 libexpat1 libstdc++6 python3; do
        [[ ", $depends" == *", $needed "* ]] || fail "deb: Depends lacks $needed"
    done
    soname=libjotwick.so.${version%%.*}
    expect "deb: the shared library's SONAME" sh -c \
        "objdump -p /usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/$soname | grep -qx ' *SONAME *$soname'"
    expect "deb: the copyright file names expat" grep -q '^==== expat' /usr/share/doc/jotwick/copyright
    expect "deb: the copyright file names xxHash" grep -q '^==== xxHash' /usr/share/doc/jotwick/copyright
    expect "deb: the manual page" sh -c 'zcat /usr/share/man/man1/jotwick.1.gz | grep -q "^\.TH JOTWICK \"1\""'
    work=$check/deb-work
    mkdir -p "$work"
    (cd "$work" && [ "$(command -v jotwick)" = /usr/bin/jotwick ] && [ "$(jotwick --version)" = "jotwick $version" ] &&
        jotwick set notes.xml scan/front "première page" && [ "$(jotwick get notes.xml scan/front)" = "première page" ]) ||
        fail "deb: jotwick from PATH"
    (cd "$work" && env -u PYTHONPATH /usr/bin/python3 -c 'import sys, jotwick
assert jotwick.__file__ == "/usr/lib/python3/dist-packages/jotwick/__init__.py", jotwick.__file__
assert jotwick.__version__ == sys.argv[1]
log = jotwick.Log()
log.load("notes.xml")
assert log.get("scan/front") == "premi\u00e8re page"' "$version") || fail "deb: /usr/bin/python3 -c 'import jotwick'"
    (env -u CMAKE_PREFIX_PATH cmake -S tests/consumer -B "$work/consumer" -G Ninja >/dev/null &&
        cmake --build "$work/consumer" >/dev/null && "$work/consumer/consumer") || fail "deb: a find_package(Jotwick) consumer"
    (g++ tests/consumer/consumer.cpp -o "$work/consumer-pc" $(pkg-config --cflags --libs jotwick) && "$work/consumer-pc") ||
        fail "deb: a pkg-config consumer"

    "${apt[@]}" purge jotwick >"$check/apt-purge.log" 2>&1 || { cat "$check/apt-purge.log"; fail "deb: apt-get purge"; }
    trap - EXIT
    ours >"$check/after.txt"
    diff "$check/before.txt" "$check/after.txt" || fail "deb: files left after the purge"
    while read -r path; do
        [ -d "$path" ] || [ ! -e "$path" ] || fail "deb: $path left after the purge"
    done <"$check/deb-files.txt"
    ! dpkg -s jotwick >/dev/null 2>&1 || fail "deb: still known to dpkg after the purge"
    echo "installed, used and purged: $(basename "$deb") ($(grep -c . "$check/deb-files.txt") paths)"
fi

# ---------------------------------------------------------------------------------------------
echo "=== the Windows zip under Wine ==="
zip=$release/Jotwick-${version}-windows.zip
jotwick_wine_prefix "$check/wine" fresh
trap jotwick_wine_stop EXIT
drive=$WINEPREFIX/drive_c
unzip -q "$zip" -d "$drive/Jotwick"
# as_bits BITS PROGRAM [ARGS...]: the Wine loader of that bitness (the plain wine is 32-bit).
as_bits() {
    local bits=$1
    shift
    if [ "$bits" = 64 ]; then /usr/lib/wine/wine64 "$@"; else /usr/lib/wine/wine "$@"; fi
}
registered() { as_bits 64 reg query 'HKLM\Software\Classes\Jotwick.ILog' >/dev/null 2>&1; }
for type_library in "$drive"/Jotwick/x*/Jotwick.tlb; do
    [ "$(head -c 4 "$type_library")" = MSFT ] || fail "zip: $type_library is no type library"
done
grep -q 'regsvr32 /n /i:user Jotwick.dll' "$drive/Jotwick/README.txt" || fail "zip: README.txt lacks the per-user registration"
grep -q '^==== expat' "$drive/Jotwick/LICENSES.txt" || fail "zip: LICENSES.txt lacks expat"

# Nothing registered yet: each bitness's example finds Jotwick.dll through the manifest beside it.
for pair in x64:64 x86:32; do
    folder=${pair%%:*} bits=${pair#*:}
    echo "--- $folder: registration-free, with nothing registered ---"
    registered && fail "zip $folder: Jotwick.ILog registered before the registration-free test"
    mkdir -p "$drive/work-$bits"
    (cd "$drive/work-$bits" &&
        as_bits "$bits" "C:\\Jotwick\\$folder\\log_a_note.exe" "a first note" >regfree.out 2>regfree.err) || true
    if [ "$(tr -d '\r' <"$drive/work-$bits/regfree.out")" = "note: a first note" ] &&
        grep -q '^Load failed: 0x800403E8 TRAP: File does not exist: missing.xml' "$drive/work-$bits/regfree.err"; then
        echo "log_a_note.exe: as documented"
    else
        cat "$drive/work-$bits/regfree.out" "$drive/work-$bits/regfree.err"
        fail "zip $folder: the registration-free example"
    fi
done

for pair in x64:64 x86:32; do
    folder=${pair%%:*} bits=${pair#*:}
    cd "$drive/work-$bits"
    echo "--- $folder: registered from the unpacked folder, the script examples ---"
    regsvr32=$(jotwick_wine_system "$bits" regsvr32.exe)
    cscript=$(jotwick_wine_system "$bits" cscript.exe)
    as_bits "$bits" "$regsvr32" /s "C:\\Jotwick\\$folder\\Jotwick.dll" || fail "zip $folder: regsvr32"
    printf 'scan bytes' >scan.bin
    for example in vbscript/log_a_scan.vbs jscript/log_a_scan.js; do
        rm -f image-copy.bin scan-log.xml
        as_bits "$bits" "$cscript" //nologo "C:\\Jotwick\\examples\\${example//\//\\}" scan.bin >example.log 2>&1 || true
        if tr -d '\r' <example.log | grep -qx 'operator: Ada' && grep -q '^Load failed: 800403E8' example.log &&
            cmp -s scan.bin image-copy.bin; then
            echo "$example: as documented"
        else
            cat example.log
            fail "zip $folder: $example"
        fi
    done
    echo "--- $folder: jotwick.exe on the example's log ---"
    tool="C:\\Jotwick\\$folder\\jotwick.exe"
    [ "$(as_bits "$bits" "$tool" --version | tr -d '\r')" = "jotwick $version" ] || fail "zip $folder: jotwick.exe --version"
    [ "$(as_bits "$bits" "$tool" get scan-log.xml scan/remark.1)" = "second page" ] ||
        fail "zip $folder: jotwick.exe reading the example's log"
    as_bits "$bits" "$tool" set scan-log.xml scan/back "second scan" || fail "zip $folder: jotwick.exe set"
    [ "$(as_bits "$bits" "$tool" tags scan-log.xml)" = "scan" ] &&
        [ "$(as_bits "$bits" "$tool" get scan-log.xml scan/back)" = "second scan" ] || fail "zip $folder: jotwick.exe get"
    as_bits "$bits" "$regsvr32" /s /u "C:\\Jotwick\\$folder\\Jotwick.dll" || fail "zip $folder: regsvr32 /u"
    cd "$root"
done
jotwick_wine_stop

echo "=== the releases ==="
if ((${#failed[@]})); then
    echo "Release tests FAILED: ${failed[*]}"
    exit 1
fi
echo "Release tests passed: the wheel, its types, the Debian package and the Windows zip."
