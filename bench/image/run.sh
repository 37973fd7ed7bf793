#!/bin/sh
# Runs the image benchmark that is already built (it builds nothing). BUILD_DIR defaults to build.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${BUILD_DIR:-$root/build}/bench/image/bench_image
if [ ! -x "$bin" ]; then
  echo "bench_image is not built: ninja -C ${BUILD_DIR:-$root/build} bench_image" >&2
  exit 1
fi
exec "$bin" --benchmark_repetitions=10 --benchmark_report_aggregates_only=true "$@"
