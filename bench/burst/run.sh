#!/bin/sh
# Builds and runs the burst benchmark: the process's resident memory before, during and after a
# burst of concurrent screenshot actions.
# Usage: bench/burst/run.sh [build-dir] [actions]
set -eu
. "$(dirname "$0")/../common.sh"
build=${1:-$root/build}
actions=${2:-1000}
bench_build "$build" bench_burst
exec "$build/bench/burst/bench_burst" "$actions"
