#!/usr/bin/env bash
# Sets up and builds (scripts/setup.sh), then runs the whole test suite, one
# test per processor core at a time. Widget tests run on Qt's offscreen
# platform; the end-to-end tests start kr7040-sim on pseudo-terminals of their
# own. Exits non-zero when any test fails. Further arguments go to ctest (a
# later -j overrides this one).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

"$ROOT/scripts/setup.sh"

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error -j "$(nproc)" "$@"
