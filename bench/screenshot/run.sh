#!/bin/sh
# Builds and runs the screenshot benchmark at 1920x1080 and 3840x2160 on a private Xvfb: the
# screenshot action warm, first and by stage, the built program's host page taking the same
# screenshots, and scrot + ImageMagick convert + base64, interleaved round by round.
# Usage: bench/screenshot/run.sh [--loaded] [build-dir] [rounds] [pipeline-runs]
#   LUMENFOLD_BENCH_PROGRAM=path: the host page's side runs that build of the program instead.
#   --loaded: the same beside a busy loop on every core, ended with the benchmark (at most 15 min).
set -eu
. "$(dirname "$0")/../common.sh"
loaded=0
if [ "${1:-}" = "--loaded" ]; then loaded=1; shift; fi
build=${1:-$root/build}
rounds=${2:-20}
runs=${3:-5}
for tool in Xvfb scrot convert base64 dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
bench_build "$build" bench_screenshot lumenfold
busy=""
if [ "$loaded" = 1 ]; then
  for _ in $(seq "$(nproc)"); do
    timeout 900 sh -c 'while :; do :; done' &
    busy="$busy $!"
  done
  trap 'kill $busy 2>/dev/null || true' EXIT INT TERM
  echo "beside $(nproc) busy loops"
fi
status=0
dbus-run-session -- "$build/bench/screenshot/bench_screenshot" "$rounds" "$runs" || status=$?
exit "$status"
