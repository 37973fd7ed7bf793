#!/bin/sh
# Start-up time and idle memory of Lumenfold against a bare WebKitGTK window on the same page.
# Usage: bench/startup/run.sh [BUILD_DIR] [options of startup_bench.py, e.g. --runs 9 --verbose]
# BUILD_DIR (default: build, relative to the repository) gets the two programs built first. Both run
# under one fresh Xvfb inside one D-Bus session; the table and the two ratios go to standard output.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=build
case ${1:-} in
  ''|-*) ;;
  *) build=$1; shift ;;
esac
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
# The session's own services (the accessibility bus among them) get a home of their own too, so
# they find their sockets again in every run and leave nothing in the caller's home.
session_log=$build/startup-bench-session.log
session_home=$(mktemp -d "${TMPDIR:-/tmp}/lf-startbench-session.XXXXXX")
chmod 700 "$session_home"
trap 'rm -rf "$session_home"' EXIT
status=0
HOME=$session_home XDG_RUNTIME_DIR=$session_home XDG_CACHE_HOME=$session_home/cache \
  dbus-run-session -- python3 "$here/startup_bench.py" \
  --app "$build/src/lumenfold" --minimal "$build/bench/startup/bench_minimal_webview" \
  --report-fd 3 "$@" 3>&1 >"$session_log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 20 "$session_log" >&2
  echo "the start-up benchmark failed (exit $status); session log: $session_log" >&2
fi
exit "$status"
