#!/usr/bin/env bash
# Installs the Debian packages Quenlow needs, if any are missing:
#   scripts/install-deps.sh run    to build and run the program (./run)
#   scripts/install-deps.sh test   that, and the test rig (./test)
set -euo pipefail

# Building and running: the compiler, CMake and the Qt and bus libraries.
run_packages=(
  cmake ninja-build g++ pkg-config gzip
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev libdbus-1-dev
)
# Testing: the format check, the sanitizers and fuzzers, GoogleTest, the
# journeys' virtual desktop and accessibility bus, the package check, the
# kernel drivers under QEMU and RealtimeKit on a private system bus.
test_packages=(
  clang clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev
  xvfb xauth xdotool x11-utils openbox imagemagick python3
  python3-pyatspi at-spi2-core dbus-x11 dpkg-dev lintian man-db desktop-file-utils shared-mime-info
  qemu-system-x86 busybox-static cpio
  dbus-daemon dbus-bin polkitd rtkit util-linux passwd
)

case "${1:-}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac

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
