#!/bin/sh
# Runs the file benchmark that is already built (it builds nothing): file_read + file_write of a
# 20 MB file through the action engine against coreutils base64, interleaved. BUILD_DIR defaults
# to build; the optional argument is the number of rounds.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build}
bin=$build/bench/files/bench_files
if [ ! -x "$bin" ]; then
  echo "bench_files is not built: ninja -C $build bench_files" >&2
  exit 1
fi
"$bin" "$@"
