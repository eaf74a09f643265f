#!/usr/bin/env bash
# Installs the build into a private prefix, then runs the journeys on a virtual
# display with a window manager, a session bus and the accessibility bus.
# Usage: run-e2e.sh BUILD_DIR ARTIFACTS [SCRIPT], SCRIPT the journeys' file in
# this folder (journeys.py unless named).
set -euo pipefail
build_dir=$1
artifacts=$2
script=${3:-journeys.py}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d /tmp/quenlow-e2e.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null

export QUENLOW_E2E_PREFIX="$work/prefix"
export QUENLOW_E2E_WORK="$work"
export QUENLOW_E2E_ARTIFACTS="$artifacts"
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- "$here/session.sh" "$script"
