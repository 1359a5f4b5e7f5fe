#!/usr/bin/env bash
# Clone to green: clones this repository at COMMIT (default HEAD) into a
# temporary folder, runs that clone's scripts/test.sh as a new machine would
# (no compiler cache), and prints how long each of its steps took: apt (the
# package check, and the install when something is missing), configure, build
# and tests. Beside the wall times it prints figures that do not depend on how
# many jobs ran at once: the sum of the build's steps (.ninja_log) and the sum
# of the tests' own times. Exits with test.sh's status; on a failure the clone
# is kept for a look.
#
# Usage: scripts/clone-to-green.sh [COMMIT] [-- ARGUMENTS FOR test.sh]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# A stand-in for COMMAND (cmake or ctest) that notes in STEPS when each run
# starts and ends, and the processor time it took: test.sh's configure and
# build are cmake runs, its tests a ctest run, and apt is what comes before the
# first of them.
write_timing_shim() {   # write_timing_shim COMMAND FOLDER STEPS
    local real
    real="$(command -v "$1")"
    cat >"$2/$1" <<EOF
#!/usr/bin/env bash
step=$1
[[ \$step == ctest ]] && step=tests
[[ \$step == cmake ]] && { step=configure; for a in "\$@"; do [[ \$a == --build ]] && step=build; done; }
started=\$(date +%s.%N)
status=0
"$real" "\$@" || status=\$?
# The processor time of everything it ran (user and system, from bash's
# times), which other work on the machine does not stretch as it does the wall time.
times >"$3.times"
cpu=\$(awk 'NR == 2 { for (i = 1; i <= 2; i++) { split(\$i, t, /[ms]/); s += t[1] * 60 + t[2] } print s }' "$3.times")
echo "\$step \$started \$(date +%s.%N) \$cpu" >>"$3"
exit \$status
EOF
    chmod +x "$2/$1"
}

seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", b - a }'; }

# In one function, so that bash has read all of it before the clone starts.
main() {
    local commit=HEAD
    if [[ $# -gt 0 && "$1" != "--" ]]; then
        commit="$1"
        shift
    fi
    [[ "${1:-}" == "--" ]] && shift
    commit="$(git -C "$ROOT" rev-parse --verify "$commit^{commit}")"

    work="$(mktemp -d)"
    keep=0
    trap '((keep)) || rm -rf "$work"' EXIT
    local clone="$work/clone" shims="$work/shims" steps="$work/steps"
    mkdir -p "$shims"
    write_timing_shim cmake "$shims" "$steps"
    write_timing_shim ctest "$shims" "$steps"

    echo "== clone-to-green: $commit on $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
    local started cloned finished status=0
    started=$(date +%s.%N)
    git clone --quiet --no-local --no-checkout "$ROOT" "$clone"
    git -C "$clone" checkout --quiet --detach "$commit"
    cloned=$(date +%s.%N)

    # No compiler cache, as on a new machine: neither a launcher from the
    # environment nor ccache's own.
    (
        cd "$clone"
        unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER BUILD_DIR
        export CCACHE_DISABLE=1 PATH="$shims:$PATH"
        bash scripts/test.sh "$@"
    ) 2>&1 | tee "$work/test.log" || status=$?
    finished=$(date +%s.%N)

    first_start() { awk -v s="$1" '$1 == s { print $2; exit }' "$steps"; }
    step_seconds() {
        awk -v s="$1" '$1 == s { t += $3 - $2; cpu += $4 } END { printf "%.0f s (processor time %.0f s", t, cpu }' "$steps"
    }
    local build_steps test_sum
    build_steps="$(awk 'NR > 1 && !seen[$1 FS $2 FS $5]++ { n++; t += $2 - $1 }
                        END { printf "%d steps, %.0f s of steps summed", n, t / 1000 }' \
        "$clone/build/.ninja_log" 2>/dev/null || echo "no .ninja_log")"
    test_sum="$(sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: .* +([0-9.]+) sec$/\1/p' "$work/test.log" \
        | awk '{ n++; t += $1 } END { printf "%d tests, %.0f s of tests summed", n, t }')"

    echo
    echo "== clone-to-green: where the time went ($commit)"
    echo "clone: $(seconds_between "$started" "$cloned") s"
    local configure_start
    configure_start="$(first_start configure)"
    echo "apt: $(seconds_between "$cloned" "${configure_start:-$finished}") s" \
         "(the package check; an install when something was missing)"
    echo "configure: $(step_seconds configure))"
    echo "build: $(step_seconds build); $build_steps)"
    echo "tests: $(step_seconds tests); $test_sum)"
    echo "total: $(seconds_between "$started" "$finished") s, load average after $(cut -d' ' -f1-3 /proc/loadavg)"
    if ((status != 0)); then
        # shellcheck disable=SC2034  # read by the EXIT trap
        keep=1
        echo "test.sh failed (exit $status); the clone stays in $clone, its output in $work/test.log"
    fi
    return "$status"
}

main "$@"
