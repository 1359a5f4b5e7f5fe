#!/usr/bin/env bash
# The suite on a busy machine: runs the whole suite RUNS times (default 5),
# each with twice as many tests at once as there are processor cores
# (ctest -j$((2 * nproc))), while one busy loop per core shares the processor.
# Prints each run's failures and time, then the total; exits non-zero when any
# run had a failure. Builds first with scripts/setup.sh (which installs what is
# missing); further arguments go to ctest.
#
# Usage: scripts/stress-suite.sh [RUNS] [-- CTEST ARGUMENTS]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
RUNS=5
if [[ $# -gt 0 && "$1" != "--" ]]; then
    RUNS="$1"
    shift
fi
[[ "${1:-}" == "--" ]] && shift
if ! [[ "$RUNS" =~ ^[1-9][0-9]*$ ]]; then
    echo "stress-suite: RUNS must be a whole number from 1, not '$RUNS'" >&2
    exit 2
fi

"$ROOT/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen

cores="$(nproc)"
busy=()
stop_busy() {
    ((${#busy[@]} == 0)) || kill "${busy[@]}" 2>/dev/null || true
    busy=()
}
trap stop_busy EXIT
for ((core = 0; core < cores; ++core)); do
    # A busy loop in the shell itself: no tool to install, one core's worth of load.
    bash -c 'while :; do :; done' &
    busy+=("$!")
done
echo "stress-suite: $RUNS runs, ctest -j$((2 * cores)), $cores busy loops beside"

failed_runs=0
log="$(mktemp)"
trap 'stop_busy; rm -f "$log"' EXIT
for ((run = 1; run <= RUNS; ++run)); do
    started=$SECONDS
    status=0
    ctest --test-dir "$BUILD_DIR" --no-tests=error -j "$((2 * cores))" "$@" >"$log" 2>&1 || status=$?
    summary="$(grep -E 'tests passed, [0-9]+ tests failed' "$log" || echo 'no summary')"
    echo "run $run: $summary, $((SECONDS - started)) s"
    if ((status != 0)); then
        failed_runs=$((failed_runs + 1))
        # The failed tests' names, as ctest lists them at its end.
        sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' || tail -n 20 "$log"
    fi
done
echo "stress-suite: $RUNS runs, $failed_runs with failures"
((failed_runs == 0))
