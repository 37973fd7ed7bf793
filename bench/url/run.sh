#!/bin/sh
# Runs the URL benchmark that is already built (it builds nothing): interleaved rounds of our
# parser and node's URL, valid and invalid inputs apart, then the medians and their ratios.
# Arguments: [rounds] [seconds a side]. BUILD_DIR defaults to build.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build}
bin=$build/bench/url/bench_url
if [ ! -x "$bin" ]; then
  echo "bench_url is not built: ninja -C $build bench_url" >&2
  exit 1
fi
"$bin" "$@"
