#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Lumenfold need.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev libnotify-dev
  libx11-dev libxtst-dev libxrandr-dev libxext-dev
  nlohmann-json3-dev libspdlog-dev libicu-dev libjpeg62-turbo-dev libbrotli-dev libpng-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb x11-xserver-utils x11-utils xdotool dbus dbus-x11 at-spi2-core trayer dunst
  imagemagick scrot
  fonts-crosextra-carlito fonts-crosextra-caladea
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
