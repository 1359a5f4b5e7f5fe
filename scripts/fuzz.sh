#!/usr/bin/env bash
# Builds every fuzz target (clang, libFuzzer, AddressSanitizer, UBSan) in
# build-fuzz/ and runs each for SECONDS (default 60), starting from the seed
# corpus in fuzz/corpus/. New inputs go to build-fuzz/corpus/, crashes to
# build-fuzz/crashes/. Prints executions, coverage of the code under test (the
# link's reply path, the configuration-file reader, the command-line parsing)
# and the crashes found; exits non-zero on a crash.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SECONDS_PER_TARGET="${1:-60}"
TARGETS=(fuzz_frames fuzz_link_reply fuzz_config_file fuzz_cli_arguments fuzz_runs_file)

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
missing=()
for package in clang libclang-rt-14-dev; do
    installed "$package" || missing+=("$package")
done
if ((${#missing[@]} > 0)); then
    as_root=()
    [[ "$(id -u)" -ne 0 ]] && as_root=(sudo)
    "${as_root[@]}" apt-get update
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Without the precompiled headers: this build then also shows a file of the
# code under test that includes less than it uses.
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DAXIVANE_FUZZ=ON -DBUILD_TESTING=OFF -DAXIVANE_PCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target "${TARGETS[@]}"

mkdir -p "$BUILD_DIR/crashes"
failed=0
for target in "${TARGETS[@]}"; do
    seeds="$ROOT/fuzz/corpus/${target#fuzz_}"
    corpus="$BUILD_DIR/corpus/${target#fuzz_}"
    log="$BUILD_DIR/$target.log"
    mkdir -p "$corpus"
    echo "== $target: $SECONDS_PER_TARGET s"
    status=0
    "$BUILD_DIR/bin/$target" "$corpus" "$seeds" -max_total_time="$SECONDS_PER_TARGET" \
        -artifact_prefix="$BUILD_DIR/crashes/$target-" -print_final_stats=1 -print_coverage=1 \
        >"$log" 2>&1 || status=$?
    grep -E '^#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added' "$log" || true
    # Per function of the code under test: edges covered out of the edges it has.
    grep -E '^COVERED_FUNC' "$log" \
        | grep -E 'src/(link/(Link|ReplyCheck|Frames|Crc16Modbus)|driveconfig/ConfigFile|cli/CliArguments)\.cpp' \
        | sed -E 's/^COVERED_FUNC: hits: [0-9]+ edges: ([0-9]+)\/([0-9]+) (.*) [^ ]*src\/[a-z]+\/([A-Za-z0-9]+\.cpp):([0-9]+)$/  \4 \3: \1\/\2 edges/' \
        || true
    if ((status != 0)); then
        echo "$target: CRASH (exit $status), see $log"
        grep -E 'safety rule broken|ERROR: AddressSanitizer|runtime error|Test unit written' "$log" || true
        failed=1
    else
        echo "$target: no crash"
    fi
done
exit "$failed"
