#!/usr/bin/env bash
# Fetches Debian's expat source package and unpacks it into DIR with Debian's patches applied
# (they carry the security fixes). The Windows builds compile expat from it with expat's own
# CMake project, DIR/expat, and link it in. Quick when DIR already holds it.
#   bash scripts/expat-source.sh DIR
#
# apt works on a state of its own beside DIR (DIR.apt): a deb-src entry for each Debian archive
# that the machine's own sources name, so the machine's apt configuration stays as it is. apt
# checks what it downloads against the archive's signed index. The newest version of the
# archive is not always downloadable (a security update may list a version whose files have
# moved on): the newest one that downloads is taken.
set -euo pipefail

dest=${1:?usage: expat-source.sh DIR}
mkdir -p "$(dirname "$dest")"
dest="$(cd "$(dirname "$dest")" && pwd)/$(basename "$dest")"
state=$dest.apt
stamp=$dest/.debian-version

mkdir -p "$state"
exec 9>"$state/lock"
flock 9 # one fetch at a time; a second caller finds the work done
if [ -f "$stamp" ] && [ -f "$dest/expat/CMakeLists.txt" ]; then
    exit 0
fi

# The deb-src lines: one for each suite of this release in the machine's "deb" sources, in
# either format (one-line lists, deb822 .sources files).
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:?}")
deb_src_lines() {
    local file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        sed -n -E "s/^[[:space:]]*deb[[:space:]]+((\[[^]]*\][[:space:]]+)?[^[:space:]]+[[:space:]]+${codename}(-[a-z]+)?[[:space:]].*)/deb-src \1/p" "$file"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk -v codename="$codename" '
            function flush(   i, j, n, m, uri, suite, option) {
                if (types ~ /(^| )deb( |$)/ && enabled != "no") {
                    option = signed == "" ? "" : "[signed-by=" signed "] "
                    n = split(uris, uri, " ")
                    m = split(suites, suite, " ")
                    for (i = 1; i <= n; ++i)
                        for (j = 1; j <= m; ++j)
                            if (suite[j] == codename || index(suite[j], codename "-") == 1)
                                print "deb-src " option uri[i] " " suite[j] " " components
                }
                types = uris = suites = components = signed = enabled = ""
            }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            /^[ \t]/ { next } # the continuation of a field (an inline key)
            {
                field = tolower($1)
                value = $0
                sub(/^[^:]*:[ \t]*/, "", value)
                if (field == "types:") types = value
                else if (field == "uris:") uris = value
                else if (field == "suites:") suites = value
                else if (field == "components:") components = value
                else if (field == "enabled:") enabled = tolower(value)
                else if (field == "signed-by:" && value ~ /^\//) signed = value
            }
            END { flush() }' "$file"
    done
}
deb_src_lines | sort -u >"$state/sources.list"
if [ ! -s "$state/sources.list" ]; then
    echo "expat-source.sh: no Debian archive for ${codename} in the machine's apt sources" >&2
    exit 1
fi

mkdir -p "$state/lists/partial" "$state/cache" "$state/parts" "$state/download"
apt_options=(
    -o "Dir::Etc::SourceList=$state/sources.list"
    -o "Dir::Etc::SourceParts=$state/parts"
    -o "Dir::State::Lists=$state/lists"
    -o "Dir::Cache=$state/cache"
)
# apt downloads as its own unprivileged user where it can: give that user the download folder.
if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then
    chown _apt "$state/lists/partial" "$state/download"
fi
echo "Fetching the expat source package (deb-src: $(wc -l <"$state/sources.list") suites)"
apt-get "${apt_options[@]}" update -qq

# Every version the archives hold, newest first.
mapfile -t versions < <(apt-cache "${apt_options[@]}" showsrc expat | sed -n 's/^Version: //p' | sort -u)
for ((i = 1; i < ${#versions[@]}; ++i)); do
    for ((j = i; j > 0; --j)); do
        dpkg --compare-versions "${versions[j - 1]}" lt "${versions[j]}" || break
        swap=${versions[j]}
        versions[j]=${versions[j - 1]}
        versions[j - 1]=$swap
    done
done
if ((${#versions[@]} == 0)); then
    echo "expat-source.sh: the archives list no expat source package" >&2
    exit 1
fi

taken=
for version in "${versions[@]}"; do
    rm -rf "${state:?}/download/"*
    if (cd "$state/download" && apt-get "${apt_options[@]}" source --download-only -qq "expat=$version"); then
        taken=$version
        break
    fi
    echo "expat ${version} cannot be downloaded; trying an older version"
done
if [ -z "$taken" ]; then
    echo "expat-source.sh: no version of the expat source package could be downloaded" >&2
    exit 1
fi

# Unpacked beside DIR first, so that DIR is either whole or absent.
rm -rf "$dest.new"
dpkg-source -x --no-copy "$state/download/expat_${taken#*:}.dsc" "$dest.new" >"$state/unpack.log" 2>&1 || {
    cat "$state/unpack.log" >&2
    exit 1
}
printf '%s\n' "$taken" >"$dest.new/.debian-version"
rm -rf "$dest"
mv "$dest.new" "$dest"
echo "expat ${taken} unpacked, Debian's patches applied, in ${dest}"
