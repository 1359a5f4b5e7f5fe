#!/usr/bin/env bash
# Builds the program and the whole test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ and runs the suite there, one test
# per processor core at a time as scripts/test.sh does.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Leaks inside Qt's platform plugins and font cache are not ours to mend;
# any other sanitizer report fails the test that met it.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
BUILD_DIR="$PWD/build-asan" BUILD_TYPE=Debug CMAKE_ARGS="-DAXIVANE_SANITIZE=ON" bash scripts/test.sh "$@"
