#!/bin/sh
# Builds and runs the run-action benchmark: `true` through dispatch_action("run") against a bare
# posix_spawn of `sh -c true` with two pipes, the two interleaved, in one run.
# Usage: bench/run/run.sh [build-dir] [runs]
set -eu
. "$(dirname "$0")/../common.sh"
build=${1:-$root/build}
runs=${2:-500}
bench_build "$build" bench_run
exec "$build/bench/run/bench_run" "$runs"
