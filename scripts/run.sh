#!/usr/bin/env bash
# Sets up what is missing, builds, and starts Lumenfold.
#   ./scripts/run.sh          start on this desktop
#   ./scripts/run.sh --xvfb   no desktop here: start on a virtual display and save a screenshot
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh

if [ "${1:-}" = "--xvfb" ]; then
  Xvfb -displayfd 1 -noreset -screen 0 1920x1080x24 +extension RANDR > /tmp/lumenfold-xvfb.display 2>/dev/null &
  xvfb=$!
  for _ in $(seq 50); do [ -s /tmp/lumenfold-xvfb.display ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 /tmp/lumenfold-xvfb.display)"
  echo "Lumenfold runs on the virtual display $DISPLAY; a screenshot will be saved to /tmp/lumenfold.png in 5 seconds."
  (sleep 5 && import -display "$DISPLAY" -window root /tmp/lumenfold.png && echo "Saved /tmp/lumenfold.png") &
  trap 'kill $xvfb 2>/dev/null' EXIT
  dbus-run-session -- ./build/src/lumenfold
  exit $?
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: Lumenfold is a desktop application and needs a graphical session." >&2
  echo "Start it from a desktop session, or run it on a virtual display with: ./scripts/run.sh --xvfb" >&2
  exit 1
fi
exec ./build/src/lumenfold "$@"
