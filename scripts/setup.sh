#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, then configures and builds
# everything in build/. Repeated runs skip apt-get when nothing is missing and
# rebuild only what changed.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

PACKAGES=(
    build-essential cmake ninja-build
    qt6-base-dev qt6-serialport-dev
    qt6-svg-dev          # the exported step figure as SVG
    libgtest-dev libgmock-dev
    fonts-wqy-microhei   # the Chinese link-fault messages
    fonts-liberation2    # Arial's metrics, for the faces the windows were laid out in
    xvfb xauth           # a display for machines without one
    poppler-utils        # pdftotext, with which the tests read the commissioning report
)

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=()
for package in "${PACKAGES[@]}"; do
    installed "$package" || missing+=("$package")
done

if ((${#missing[@]} > 0)); then
    echo "Installing: ${missing[*]}"
    as_root=()
    if [[ "$(id -u)" -ne 0 ]]; then
        as_root=(sudo)
    fi
    "${as_root[@]}" apt-get update
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# CMAKE_ARGS: further options, e.g. -DAXIVANE_SANITIZE=ON for the sanitizer build.
# shellcheck disable=SC2086
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}" ${CMAKE_ARGS:-}
cmake --build "$BUILD_DIR" -j "$(nproc)"
