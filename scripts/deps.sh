# Installs the Debian packages that a group of jobs needs; quick when they are there.
# Usage: source scripts/deps.sh; jotwick_need build test ...
set -euo pipefail

jotwick_packages_build=(cmake ninja-build g++ pkg-config libexpat1-dev libxxhash-dev libcli11-dev rapidjson-dev help2man)
jotwick_packages_test=(libgtest-dev googletest libbenchmark-dev clang clang-tidy clang-format libclang-rt-14-dev
    libedlib-dev libpugixml-dev coreutils libtsl-ordered-map-dev jq
    pybind11-dev python3-dev python3-pytest)
# The report's check in a real browser: Debian's chromium, driven from node.
jotwick_packages_browser=(chromium nodejs)
jotwick_packages_windows=(mingw-w64 mingw-w64-tools wine wine64 wine32:i386 libwine-dev googletest dpkg-dev)
# The releases: the Debian package (CPack reads ELF files with file and asks dpkg-shlibdeps for
# their dependencies), the wheel with its virtual environments and typing check (Debian's pytest
# serves an older Python too, with the modules that Python lacks), the Windows zip.
jotwick_packages_release=(dpkg-dev file python3-venv python3-build python3-mypy zip unzip
    python3-exceptiongroup python3-tomli)

jotwick_need() {
    local wanted=() missing=() group
    for group in "$@"; do
        local -n list="jotwick_packages_${group}"
        wanted+=("${list[@]}")
    done
    local package
    for package in "${wanted[@]}"; do
        dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get -o DPkg::Lock::Timeout=900 update -qq
        local recommends=(--no-install-recommends)
        # Wine is used as Debian installs it, with what it recommends.
        [[ -n "${JOTWICK_WITH_RECOMMENDS:-}" ]] && recommends=()
        apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${recommends[@]}" "${missing[@]}"
    fi
}

# The Windows cross builds and Wine in both bitnesses; wine32 needs the i386 architecture.
jotwick_need_windows() {
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "Adding the i386 architecture for wine32"
        dpkg --add-architecture i386
    fi
    JOTWICK_WITH_RECOMMENDS=1 jotwick_need windows
}

# The browser check's packages, and npm unless the installed node brings its own.
jotwick_need_browser() {
    jotwick_need browser
    command -v npm >/dev/null 2>&1 || jotwick_need_npm
}
jotwick_packages_npm=(npm)
jotwick_need_npm() { jotwick_need npm; }
