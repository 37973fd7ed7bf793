#!/usr/bin/env bash
# Builds and runs every test: unit (fake backend), integration (real backends under Xvfb) and
# end-to-end (the built application). Each test starts its own X server; all share one D-Bus session.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
./scripts/build.sh "$preset"
case "$preset" in
  default) builddir=build ;;
  *) builddir="build-$preset" ;;
esac
dbus-run-session -- ctest --test-dir "$builddir" --output-on-failure -j "$(nproc)" --timeout 300
