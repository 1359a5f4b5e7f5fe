#!/usr/bin/env bash
# Long event storms: every window's storm with EVENTS events (default 10000)
# and a fresh seed each run (or STORM_SEED). Builds test_storm in build/ first.
# A breach prints its seed and the last events (STORM_TRACE=1 prints them all); replay it with
#   STORM_SEED=<seed> STORM_EVENTS=<events> build/bin/test_storm --gtest_filter='*seed1'
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
export STORM_EVENTS="${1:-10000}"
export STORM_SEED="${STORM_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}"
export QT_QPA_PLATFORM=offscreen

[[ -f "$BUILD_DIR/CMakeCache.txt" ]] || cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build "$BUILD_DIR" -j "$(nproc)" --target test_storm
# One instance of the seed table is enough: the seed comes from STORM_SEED.
"$BUILD_DIR/bin/test_storm" --gtest_filter='*/seed1' 2>&1 | grep -E '^storm |Failure|^  |FAILED|PASSED| \(seed [0-9]+, event [0-9]+\)'
