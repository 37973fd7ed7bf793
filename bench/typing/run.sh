#!/bin/sh
# Builds and runs the typing benchmark: ASCII and non-ASCII texts through the
# action engine's "type" and through `xdotool type`, into a window and xterm on a private Xvfb.
# Usage: bench/typing/run.sh [build-dir] [rounds]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
rounds=${2:-3}
command -v xdotool >/dev/null || { echo "xdotool is needed" >&2; exit 1; }
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" bench_typing
exec "$build/bench/typing/bench_typing" "$rounds"
