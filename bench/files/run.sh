#!/bin/sh
# Runs the file benchmarks that are already built (it builds nothing): file_read + file_write of a
# 20 MB file through the action engine against coreutils base64, interleaved; then the same files
# moved by the built program's host page, with the 100 MB and 500 MB writes. BUILD_DIR defaults to
# build; the optional argument is the number of rounds. `run.sh --probe` runs the page road's
# probe instead (payload_probe [rounds] [mb]).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build}
for bin in bench_files bench_page_files payload_probe; do
  if [ ! -x "$build/bench/files/$bin" ]; then
    echo "$bin is not built: ninja -C $build bench_files bench_page_files payload_probe" >&2
    exit 1
  fi
done
if [ "${1:-}" = --probe ]; then
  shift
  exec dbus-run-session -- "$build/bench/files/payload_probe" "$@"
fi
"$build/bench/files/bench_files" "$@"
dbus-run-session -- "$build/bench/files/bench_page_files" "$@"
