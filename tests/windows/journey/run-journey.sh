#!/usr/bin/env bash
# Runs wine_journey.py on a virtual display with a window manager, in a Wine
# prefix of its own: run-journey.sh ZIP ARTIFACTS_DIR
set -euo pipefail
zip=$(realpath "$1")
mkdir -p "$2"
artifacts=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d /tmp/quenlow-wine.XXXXXX)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine maps Unix file names and the command line through the locale's
# encoding: UTF-8, so that names in any script reach the program.
export LC_ALL=C.UTF-8
cleanup() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# On the display: the window manager, a new prefix, its services started
# detached from this script's output (or they would hold it open), the journey.
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  openbox >/dev/null 2>&1 &
  wineboot -i </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
  exec python3 "$0" "$1" "$2" "$3"' "$here/wine_journey.py" "$zip" "$work" "$artifacts"
