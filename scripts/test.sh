#!/usr/bin/env bash
# Builds and runs every test: unit (fake backend), integration (real backends under Xvfb) and
# end-to-end (the built application). Each test starts its own X server; all share one D-Bus session.
# `./scripts/test.sh asan` builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs the
# unit and integration tests and the end-to-end tests labelled "e2e-asan" under them, leak checks
# included (CI's sanitizer pass, after `./scripts/test.sh ci`); `./scripts/test.sh asan unit` builds
# and runs only the unit tests and the leak probes, a quicker pass for local work.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
case "$preset" in
  default) builddir=build ;;
  *) builddir="build-$preset" ;;
esac
labels=()
if [ "$preset" = asan ]; then
  # Leaks that system libraries keep on purpose are suppressed; ours are not. The preset leaves
  # out UBSan's vptr check: WebKit's libraries are built without RTTI, so their objects released
  # through our instantiation of the standard library's shared-pointer code read as bad types.
  export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  cmake --preset asan >/dev/null
  phony=$(ninja -C "$builddir" -t targets | sed -n 's/^\([A-Za-z0-9_]*\): phony$/\1/p')
  if [ "${2:-}" = unit ]; then
    labels=(-L '^unit$')
    targets="$(grep -E '^test_unit_' <<<"$phony" || true) leak_probe"
  else
    labels=(-L 'unit|integration|e2e-asan')
    # Only what those tests run is built: no benchmarks, and of the end-to-end test programs only
    # the one whose tests carry the "e2e-asan" label.
    targets="$(grep -Ev '^(all|test|edit_cache|rebuild_cache|install|bench_.*|test_e2e_.*)$' <<<"$phony" || true) test_e2e_quit"
  fi
  ./scripts/build.sh asan $targets
else
  ./scripts/build.sh "$preset"
fi
# A test that fails is run once more before it counts as failed: a few integration tests that
# drive real X clients and a notification service are sensitive to a fully loaded machine.
dbus-run-session -- ctest --test-dir "$builddir" --output-on-failure -j "$(nproc)" --timeout 300 \
  --repeat until-pass:2 "${labels[@]}"
