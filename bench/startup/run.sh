#!/bin/sh
# Start-up time and idle memory of Lumenfold against a bare WebKitGTK window on the same page.
# Usage: bench/startup/run.sh [BUILD_DIR] [options of startup_bench.py, e.g. --runs 9 --verbose]
# BUILD_DIR (default: build, relative to the repository) gets the two programs built first. Both run
# under one fresh Xvfb inside one D-Bus session; the table and the two ratios go to standard output.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-build}
[ $# -gt 0 ] && shift
case $build in /*) ;; *) build=$root/$build ;; esac

if [ ! -f "$build/build.ninja" ]; then
  echo "no configured build in $build: cmake -S $root -B $build -G Ninja" >&2
  exit 1
fi
if ! ninja -C "$build" bench_minimal_webview lumenfold >"$build/startup-bench-build.log" 2>&1; then
  tail -n 30 "$build/startup-bench-build.log" >&2
  echo "building bench_minimal_webview and lumenfold in $build failed" >&2
  exit 1
fi
for tool in Xvfb dbus-run-session python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

# The session bus and the accessibility services it starts write to standard output and error;
# that goes to a log, and the report comes back on descriptor 3 so the table stays readable.
session_log=$build/startup-bench-session.log
status=0
dbus-run-session -- python3 "$here/startup_bench.py" \
  --app "$build/src/lumenfold" --minimal "$build/bench/startup/bench_minimal_webview" \
  --report-fd 3 "$@" 3>&1 >"$session_log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 20 "$session_log" >&2
  echo "the start-up benchmark failed (exit $status); session log: $session_log" >&2
fi
exit "$status"
