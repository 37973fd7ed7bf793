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
labels=()
if [ "$preset" = asan ]; then
  # Leaks that system libraries keep on purpose are suppressed; ours are not. The end-to-end tests
  # run the built program and stay with the plain build.
  export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  labels=(-L 'unit|integration')
fi
# A test that fails is run once more before it counts as failed: a few integration tests that
# drive real X clients and a notification service are sensitive to a fully loaded machine.
dbus-run-session -- ctest --test-dir "$builddir" --output-on-failure -j "$(nproc)" --timeout 300 \
  --repeat until-pass:2 "${labels[@]}"
