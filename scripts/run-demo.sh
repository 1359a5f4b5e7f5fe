#!/usr/bin/env bash
# Sets up and builds (scripts/setup.sh), then starts axivane with the simulated
# drive on COM1: choose Communication > Connect to Drive, then Connect.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

"$ROOT/scripts/setup.sh"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "No display found: running on a virtual X server (xvfb-run), where nothing can be seen." >&2
    exec xvfb-run -a "$BUILD_DIR/bin/axivane" --simulate "$@"
fi
exec "$BUILD_DIR/bin/axivane" --simulate "$@"
