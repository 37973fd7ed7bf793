#!/usr/bin/env bash
# Configures and builds Lumenfold and its tests in build/ (preset "default", or $1); further
# arguments name the only targets to build.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
shift || true
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" "${targets[@]}"
