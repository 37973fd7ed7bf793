#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Lumenfold need.
#   --fuzz       adds what the fuzz targets are built with (scripts/fuzz.sh)
#   --log FILE   prints one line and keeps the installer's own output in FILE
set -euo pipefail

fuzz=false
log=""
while [ $# -gt 0 ]; do
  case "$1" in
    --fuzz) fuzz=true ;;
    --log) log="$2"; shift ;;
    *) echo "install-deps.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

packages=(
  build-essential cmake ninja-build pkg-config brotli lld
  libgtk-3-dev libwebkit2gtk-4.1-dev libnotify-dev
  libx11-dev libxtst-dev libxrandr-dev libxext-dev libxdamage-dev libxres-dev
  nlohmann-json3-dev libspdlog-dev libicu-dev libjpeg62-turbo-dev libbrotli-dev libpng-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb x11-xserver-utils x11-utils xdotool dbus dbus-x11 at-spi2-core trayer dunst
  xterm x11-xkb-utils stress-ng
  imagemagick scrot xclip
  fonts-crosextra-carlito fonts-crosextra-caladea
)
if $fuzz; then
  packages+=(clang-16 libc++-16-dev libc++abi-16-dev libclang-rt-16-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# The terminal's output, for the words that must reach the user while apt's own go to the log.
exec 3>&1

# Runs apt-get. Another package manager (the automatic updates of a fresh machine's first minutes,
# say) may hold one of its locks: then this waits for it, up to half an hour, instead of failing.
apt_get() {
  local errors waited=0
  errors=$(mktemp)
  until $sudo apt-get -o DPkg::Lock::Timeout=1800 "$@" 2>"$errors"; do
    if ! grep -q "Could not get lock" "$errors" || [ "$waited" -ge 1800 ]; then
      cat "$errors" >&2
      rm -f "$errors"
      return 1
    fi
    [ "$waited" -eq 0 ] && echo "Another package manager is running; waiting for it to finish..." >&3
    sleep 5
    waited=$((waited + 5))
  done
  cat "$errors" >&2
  rm -f "$errors"
}

if [ -z "$log" ]; then
  echo "Installing: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
  exit 0
fi

mkdir -p "$(dirname "$log")"
count="${#missing[@]} Debian packages"
[ ${#missing[@]} -eq 1 ] && count="1 Debian package"
echo "Installing $count and what they need (the installer's output goes to $log)"
echo "Installing: ${missing[*]}" > "$log"
if ! { apt_get update -qq && apt_get install -y -qq --no-install-recommends "${missing[@]}"; } >> "$log" 2>&1; then
  echo "Installing the packages failed; the installer's output is in $log. Its last lines:" >&2
  tail -n 15 "$log" | sed 's/^/  /' >&2
  exit 1
fi
