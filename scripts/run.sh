#!/usr/bin/env bash
# Sets up what is missing, builds, and starts Lumenfold.
#   ./scripts/run.sh          start on this desktop
#   ./scripts/run.sh --xvfb   no desktop here: start on a virtual display, save a screenshot once
#                             the window has drawn, and keep running until Ctrl-C
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh

if [ "${1:-}" = "--xvfb" ]; then
  Xvfb -displayfd 1 -noreset -screen 0 1920x1080x24 +extension RANDR > /tmp/lumenfold-xvfb.display 2>/dev/null &
  xvfb=$!
  for _ in $(seq 50); do [ -s /tmp/lumenfold-xvfb.display ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 /tmp/lumenfold-xvfb.display)"
  echo "Lumenfold runs on the virtual display $DISPLAY until you press Ctrl-C."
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
  trap 'kill $shot $xvfb 2>/dev/null' EXIT
  dbus-run-session -- ./build/src/lumenfold
  exit $?
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: Lumenfold is a desktop application and needs a graphical session." >&2
  echo "Start it from a desktop session, or run it on a virtual display with: ./scripts/run.sh --xvfb" >&2
  exit 1
fi
exec ./build/src/lumenfold "$@"
