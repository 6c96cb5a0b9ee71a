#!/usr/bin/env bash
# Builds the three releases into build/release/ and prints their names, sizes and SHA-256 sums:
#   jotwick_<version>_<architecture>.deb    the Debian package (CPack, the preset deb)
#   jotwick-<version>-<python>-<abi>-<platform>.whl   the Python wheel for Debian's python3
#   Jotwick-<version>-windows.zip           both DLLs with their manifests, type libraries and
#                                           tools, the examples, a README.txt and the licences
# Each is built through its presets' build trees, so a tree built before is only brought up to
# date. The version is the one CMake's project() gives.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
jotwick_need build test release
jotwick_need_windows

jobs=${JOTWICK_JOBS:-$(nproc)}
out=build/release
mkdir -p "$out"

# version_of BUILD: the version that the build tree's <jotwick/version.h> was made with.
version_of() {
    sed -n 's/^#define JOTWICK_VERSION "\(.*\)"$/\1/p' "$1/version/jotwick/version.h"
}

echo "=== the Debian package ==="
cmake --preset deb >/dev/null
cmake --build --preset deb -j "$jobs"
rm -rf build/deb/package "$out"/jotwick_*.deb
cpack --preset deb >build/deb/cpack.log || { cat build/deb/cpack.log; exit 1; }
cp build/deb/package/jotwick_*.deb "$out/"

echo "=== the Python wheel ==="
# The module of the Debian package's build tree, which is configured for Debian's python3.
rm -f "$out"/jotwick-*.whl
JOTWICK_JOBS=$jobs /usr/bin/python3 -m build --wheel --no-isolation "-Cbuild-dir=$PWD/build/deb" --outdir "$out" . \
    >"$out/wheel.log" 2>&1 ||
    { cat "$out/wheel.log"; exit 1; }

echo "=== the Windows zip ==="
for preset in windows-x64 windows-x86; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs" --target jotwick_component jotwick_tool log_a_note
done
version=$(version_of build/windows-x64)
stage=$out/windows
rm -rf "$stage" "$out"/Jotwick-*-windows.zip
mkdir -p "$stage/include" "$stage/examples"
for pair in x64:windows-x64 x86:windows-x86; do
    folder=${pair%%:*}
    build=build/${pair#*:}
    mkdir -p "$stage/$folder"
    cp "$build/component/Jotwick.dll" "$build/component/Jotwick.sxs.manifest" \
        "$build/component/generated/Jotwick.tlb" "$build/component/log_a_note.exe" \
        "$build/tools/jotwick.exe" "$stage/$folder/"
    # Shipped without their symbols (the build trees keep them).
    triplet=x86_64-w64-mingw32
    [ "$folder" = x86 ] && triplet=i686-w64-mingw32
    "$triplet-strip" --strip-unneeded "$stage/$folder/"*.dll "$stage/$folder/"*.exe
done
cp build/windows-x64/component/generated/Jotwick_h.h "$stage/include/"
cp -r examples/vbscript examples/jscript "$stage/examples/"
mkdir -p "$stage/examples/regfree"
cp examples/regfree/log_a_note.cpp examples/regfree/log_a_note.rc examples/regfree/README.md \
    build/windows-x64/examples/regfree/log_a_note.exe.manifest "$stage/examples/regfree/"
# README.txt: the folders, then the ways of making the DLL available as the README's Windows
# section gives them, with the zip's folders for the build trees.
{
    sed "s/@VERSION@/$version/" packaging/windows-README.txt.in
    sed -n '/^A host loads only the DLL of its own bitness:/,/^Per-user and machine-wide registrations/p' README.md |
        sed -e '$d' -e 's|`windows-x64`|`x64\\Jotwick.dll`|; s|`windows-x86`|`x86\\Jotwick.dll`|' \
            -e 's|(both from `build/<preset>/component/`;|(both from `x64\\` or `x86\\`;|'
} | sed 's/$/\r/' >"$stage/README.txt"
windows_parts=(
    "expat|compiled into Jotwick.dll and jotwick.exe, from Debian's expat source package|build/expat-source/debian/copyright"
    "CLI11|compiled into jotwick.exe (its command line)|/usr/share/doc/libcli11-dev/copyright"
    "RapidJSON|compiled into jotwick.exe (export and import)|/usr/share/doc/rapidjson-dev/copyright"
    "MinGW-w64 runtime and winpthreads|linked into every program and DLL|/usr/share/doc/mingw-w64-common/copyright"
    "GCC runtime libraries (libstdc++, libgcc)|linked into every program and DLL|/usr/share/doc/gcc-mingw-w64-base/copyright"
)
parts=$(printf '%s;' "${windows_parts[@]}")
cmake -DOUT="$stage/LICENSES.txt" -DHEAD=build/windows-x64/copyright-head "-DPARTS=${parts%;}" -P cmake/licenses.cmake
(cd "$stage" && zip -X -q -r "../Jotwick-${version}-windows.zip" .)

echo "=== releases in ${out} ==="
for file in "$out"/jotwick_*.deb "$out"/jotwick-*.whl "$out"/Jotwick-*-windows.zip; do
    printf '%s  %s bytes  sha256 %s\n' "$(basename "$file")" "$(stat -c %s "$file")" \
        "$(sha256sum "$file" | cut -d' ' -f1)"
done
