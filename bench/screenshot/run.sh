#!/bin/sh
# Builds and runs the screenshot benchmark at 1920x1080 and 3840x2160 on a private Xvfb: the
# screenshot action warm and by stage, against scrot + ImageMagick convert + base64.
# Usage: bench/screenshot/run.sh [build-dir] [rounds] [pipeline-runs]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
rounds=${2:-20}
runs=${3:-5}
for tool in Xvfb scrot convert base64; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" bench_screenshot
exec "$build/bench/screenshot/bench_screenshot" "$rounds" "$runs"
