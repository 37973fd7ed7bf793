#!/bin/sh
# Builds and runs the burst benchmark: the process's resident memory before, during and after a
# burst of concurrent screenshot actions.
# Usage: bench/burst/run.sh [build-dir] [actions]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
actions=${2:-1000}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" bench_burst
exec "$build/bench/burst/bench_burst" "$actions"
