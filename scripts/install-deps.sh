#!/usr/bin/env bash
# Installs the Debian packages Quenlow needs to build, run and test, if any are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-format libclang-rt-14-dev pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  libgtest-dev libgmock-dev libdbus-1-dev
  xvfb xauth xdotool x11-utils openbox imagemagick python3
  python3-pyatspi at-spi2-core dbus-x11 dpkg-dev desktop-file-utils shared-mime-info
  qemu-system-x86 busybox-static cpio
  dbus-daemon dbus-bin polkitd rtkit util-linux passwd
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
