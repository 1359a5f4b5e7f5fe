#!/usr/bin/env bash
# Builds the Debian package: sets up and builds a release build in
# build-release/ (scripts/setup.sh), then packs it with CPack into
# build-release/package/. Prints the package's path last.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_DIR="${BUILD_DIR:-$ROOT/build-release}"
export BUILD_TYPE="${BUILD_TYPE:-Release}"

"$ROOT/scripts/setup.sh"

# dpkg-shlibdeps (from dpkg-dev, which build-essential brings) names the
# libraries the package depends on.
rm -f "$BUILD_DIR"/package/axivane_*.deb
cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$BUILD_DIR/package" >&2
ls "$BUILD_DIR"/package/axivane_*.deb
