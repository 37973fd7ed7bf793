#!/bin/sh
# Builds and runs the typing benchmark: ASCII and non-ASCII texts through the
# action engine's "type" and through `xdotool type`, into a window and xterm on a private Xvfb.
# Usage: bench/typing/run.sh [build-dir] [rounds]
set -eu
. "$(dirname "$0")/../common.sh"
build=${1:-$root/build}
rounds=${2:-3}
command -v xdotool >/dev/null || { echo "xdotool is needed" >&2; exit 1; }
bench_build "$build" bench_typing
exec "$build/bench/typing/bench_typing" "$rounds"
