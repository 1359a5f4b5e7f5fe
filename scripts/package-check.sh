#!/usr/bin/env bash
# Checks the Debian package as a user's machine would see it: builds it from the
# test build (scripts/package.sh with build/), unpacks it into a clean folder,
# runs the installed programs and manual pages from there, and validates the
# desktop entry and the AppStream metainfo, and runs lintian on it (an error
# fails the check; warnings are shown). Installs the checking tools when
# missing. Exits non-zero when any check fails.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
export BUILD_TYPE="${BUILD_TYPE:-Debug}"   # the test build's type: nothing is rebuilt

TOOLS=(desktop-file-utils appstream man-db dpkg-dev lintian)
missing=()
for package in "${TOOLS[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]} > 0)); then
    echo "Installing: ${missing[*]}"
    as_root=()
    [[ "$(id -u)" -eq 0 ]] || as_root=(sudo)
    "${as_root[@]}" apt-get update
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

deb="$("$ROOT/scripts/package.sh" | tail -n 1)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
export QT_QPA_PLATFORM=offscreen

passed=0
failed=0
check() {
    local what="$1"
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "ok   $what"
    else
        failed=$((failed + 1))
        echo "FAIL $what"
    fi
}

echo "== $deb"
dpkg-deb --info "$deb"
depends="$(dpkg-deb --field "$deb" Depends)"
depends_on() { grep -Eq "(^|, )$1( |,|$)" <<<"$depends"; }
for package in libqt6widgets6 libqt6serialport6 qt6-qpa-plugins fonts-wqy-microhei; do
    check "depends on $package" depends_on "$package"
done

echo "== files"
dpkg-deb --contents "$deb" | awk '{print $1, $6}'
only_under_usr() { ! dpkg-deb --contents "$deb" | awk '{print $6}' | grep -Ev '^\./(usr/.*)?$'; }
check "installs under /usr only" only_under_usr
no_setuid() { ! dpkg-deb --contents "$deb" | awk '{print $1}' | grep -q '[sS]'; }
check "installs nothing setuid or setgid" no_setuid

prints() {   # prints EXPECTED COMMAND...: the command succeeds and prints EXPECTED
    local expected="$1"
    shift
    local output
    output="$("$@" 2>&1)" && grep -qF -- "$expected" <<<"$output"
}
check "axivane --version" prints "axivane $version" "$root/usr/bin/axivane" --version
check "kr7040-sim --version" prints "kr7040-sim $version" "$root/usr/bin/kr7040-sim" --version
check "kr7040-sim --help" prints "--reply-delay-ms" "$root/usr/bin/kr7040-sim" --help
check "axivane --help" prints "--simulate" "$root/usr/bin/axivane" --help

# --simulate starts the kr7040-sim beside the installed axivane; the program
# then runs until stopped (timeout's 124), where a failed start would exit 1.
simulates() {
    local status=0
    timeout 5 "$root/usr/bin/axivane" --simulate >/dev/null 2>&1 || status=$?
    [[ $status -eq 124 ]]
}
check "axivane --simulate starts the installed simulator" simulates
lamps_found() { [[ -f "$root/usr/share/axivane/lamp01.bmp" && -f "$root/usr/share/axivane/Lamp02.bmp" ]]; }
check "lamp bitmaps in /usr/share/axivane" lamps_found

# Every installed program has a manual page that formats without a warning.
manual_reads() {
    local page="$root/usr/share/man/man1/$1.1.gz" warnings
    [[ -f "$page" ]] || return 1
    warnings="$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
    [[ -z "$warnings" ]] || { echo "$warnings"; return 1; }
    MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "EXIT STATUS"
}
for program in "$root"/usr/bin/*; do
    check "man $(basename "$program")" manual_reads "$(basename "$program")"
done

check "desktop-file-validate" desktop-file-validate "$root"/usr/share/applications/*.desktop
check "appstreamcli validate" appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
icons_present() { [[ -f "$root/usr/share/icons/hicolor/scalable/apps/com.corvath.axivane.svg" \
    && -f "$root/usr/share/icons/hicolor/48x48/apps/com.corvath.axivane.png" ]]; }
check "icons in the hicolor theme" icons_present

docs_present() { [[ -f "$root/usr/share/doc/axivane/copyright" && -f "$root/usr/share/doc/axivane/changelog.gz" ]]; }
check "copyright and changelog in /usr/share/doc/axivane" docs_present

# Errors fail the check; warnings and notes are printed for a reader. Root is
# what CI runs as, and lintian only advises against it.
lintian_passes() {
    lintian --fail-on error --display-info "$deb" 2>&1 | grep -v "running with root privileges"
    return "${PIPESTATUS[0]}"
}
check "lintian (no errors)" lintian_passes

echo "package-check: $passed passed, $failed failed"
((failed == 0))
