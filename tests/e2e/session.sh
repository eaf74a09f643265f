#!/usr/bin/env bash
# Inside the virtual display and session bus: start the accessibility bus and
# the window manager, then the journeys of the file named (journeys.py unless
# named).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export XDG_RUNTIME_DIR="$QUENLOW_E2E_WORK/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export NO_AT_BRIDGE=0

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus=$!
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm $bus 2>/dev/null || true' EXIT
sleep 1
/usr/bin/python3 "$here/${1:-journeys.py}"
