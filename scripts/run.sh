#!/usr/bin/env bash
# Sets up what is missing, builds the program, and starts Lumenfold.
#   ./scripts/run.sh          start on this desktop
#   ./scripts/run.sh --xvfb   no desktop here: start on a virtual display, save a screenshot once
#                             the window has drawn, and keep running until Ctrl-C
# One line a stage; the installer's and the build's own output go to build/install.log and
# build/build.log. Only the program is built here: ./scripts/test.sh builds the tests.
set -euo pipefail
cd "$(dirname "$0")/.."

xvfb=false
if [ "${1:-}" = "--xvfb" ]; then
  xvfb=true
  shift
fi

# Before the install and the build: they take minutes, and without a display nothing starts.
if ! $xvfb && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: Lumenfold is a desktop application and needs a graphical session." >&2
  echo "Start it from a desktop session, or run it on a virtual display with: ./scripts/run.sh --xvfb" >&2
  exit 1
fi

mkdir -p build
./scripts/install-deps.sh --log build/install.log

# Ninja's progress on one line; every line of the build's own output goes to the log.
build_log=build/build.log
echo "Building Lumenfold (the build's output goes to $build_log)"
: > "$build_log"
if [ -t 1 ]; then shown=/dev/stdout; else shown=/dev/null; fi
if ! ./scripts/build.sh default lumenfold 2>&1 | tee -a "$build_log" | while IFS= read -r line; do
  if [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\] ]]; then
    printf '\r  %s of %s steps' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" > "$shown"
  fi
done; then
  [ -t 1 ] && echo
  echo "The build failed; its output is in $build_log. Its last lines:" >&2
  tail -n 30 "$build_log" | sed 's/^/  /' >&2
  exit 1
fi
[ -t 1 ] && echo

if $xvfb; then
  Xvfb -displayfd 1 -noreset -screen 0 1920x1080x24 +extension RANDR > /tmp/lumenfold-xvfb.display 2>/dev/null &
  server=$!
  for _ in $(seq 50); do [ -s /tmp/lumenfold-xvfb.display ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 /tmp/lumenfold-xvfb.display)"
  echo "Starting Lumenfold on the virtual display $DISPLAY; it runs until you press Ctrl-C."
  echo "A screenshot is saved to /tmp/lumenfold.png once its window has drawn."
  # The screenshot waits for the page: a screen that is still blank or grey has a few colours
  # only, and a page that has drawn looks the same twice in a row. A minute at most.
  (
    last=""
    for _ in $(seq 120); do
      sleep 0.5
      colours=$(import -display "$DISPLAY" -window root -format %k info:- 2>/dev/null || echo 0)
      [ "${colours:-0}" -gt 20 ] || continue
      now=$(import -display "$DISPLAY" -window root rgb:- 2>/dev/null | md5sum)
      if [ "$now" = "$last" ]; then
        import -display "$DISPLAY" -window root /tmp/lumenfold.png && echo "Saved /tmp/lumenfold.png"
        exit 0
      fi
      last=$now
    done
    echo "Lumenfold's window did not draw within a minute; no screenshot was saved." >&2
  ) &
  shot=$!
  trap 'kill $shot $server 2>/dev/null' EXIT
  dbus-run-session -- ./build/src/lumenfold "$@"
  exit $?
fi

echo "Starting Lumenfold"
exec ./build/src/lumenfold "$@"
