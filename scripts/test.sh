#!/usr/bin/env bash
# Builds and runs every test: unit (fake backend), integration (real backends under Xvfb) and
# end-to-end (the built application). Each test program starts its own X server; all share one
# D-Bus session. A test runs once: one that fails fails the run.
#
# `./scripts/test.sh asan` builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs the
# unit and integration tests and the end-to-end tests labelled "e2e-asan" under them, leak checks
# included; `./scripts/test.sh asan unit` builds and runs only the unit tests and the leak probes,
# a quicker pass for local work. `./scripts/test.sh tsan` builds with ThreadSanitizer and runs the
# unit tests and the integration tests labelled "tsan", those of what runs threads.
# `./scripts/test.sh ci` builds the application and the benchmarks with warnings as errors and runs
# the end-to-end tests and the typing tests. CI runs `ci`, then `asan`, then `tsan`.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
case "$preset" in
  default) builddir=build ;;
  *) builddir="build-$preset" ;;
esac

# The programs of the tests whose labels match the CTest label expression $1: each test names
# its program as a required file. What those programs start are their dependencies in the build.
targets_for() {
  cmake --preset "$preset" >/dev/null
  ctest --test-dir "$builddir" --show-only=json-v1 -L "$1" | python3 -c '
import json, os, sys
for test in json.load(sys.stdin)["tests"]:
    for p in test.get("properties", []):
        if p["name"] == "REQUIRED_FILES":
            print("\n".join(os.path.basename(f) for f in p["value"]))' | sort -u
}

labels=()
extra_targets=()
case "$preset" in
  ci)
    # The unit and integration tests run under the sanitizers in the passes after this one; this
    # pass runs the built application's end-to-end tests and the typing tests, with warnings as
    # errors, and keeps the application and the benchmarks building.
    labels=(-L '^e2e|^typing$')
    extra_targets=(lumenfold benchmarks)
    ;;
  asan)
    # Leaks that system libraries keep on purpose are suppressed; ours are not. The preset leaves
    # out UBSan's vptr check: WebKit's libraries are built without RTTI, so their objects released
    # through our instantiation of the standard library's shared-pointer code read as bad types.
    export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    if [ "${2:-}" = unit ]; then labels=(-L '^unit$'); else labels=(-L 'unit|integration|e2e-asan'); fi
    ;;
  tsan)
    export TSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/tsan.supp:second_deadlock_stack=1"
    labels=(-L 'unit|tsan')
    ;;
esac

if [ ${#labels[@]} -gt 0 ]; then
  # Only what those tests run is built: no benchmarks, no other test programs.
  mapfile -t targets < <(targets_for "${labels[1]}")
  ./scripts/build.sh "$preset" "${targets[@]}" "${extra_targets[@]}"
else
  ./scripts/build.sh "$preset"
fi
dbus-run-session -- ctest --test-dir "$builddir" --output-on-failure -j "$(nproc)" --timeout 300 "${labels[@]}"
