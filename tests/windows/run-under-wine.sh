#!/bin/sh
# Runs the Windows suites of a mingw build under Wine through ctest, with one
# wineserver for the whole run:
#   tests/windows/run-under-wine.sh BUILD_DIR [ctest arguments]
# The Wine prefix is private to the build (BUILD_DIR/wine-prefix), made once.
set -eu
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [ctest arguments]" >&2; exit 2; }
build=$(cd "$1" && pwd)
shift

WINEPREFIX="$build/wine-prefix"
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Making the Wine prefix $WINEPREFIX (once per build)"
    wineboot -i >/dev/null 2>&1
fi

# One server for every test process, ended however this script ends (a
# server left by wineboot or an earlier run of this prefix goes first).
wineserver -k 2>/dev/null || true
wineserver -w
# Its own output (an object dump when it is ended) goes to a log of its own.
wineserver -p >"$build/wineserver.log" 2>&1
trap 'wineserver -k 2>/dev/null || true; wineserver -w' EXIT INT TERM
# Wine's background services start with the first program. Started by ctest
# they would inherit its output pipe and ctest would never end, so they start
# here, detached from every pipe.
wine cmd /c exit </dev/null >/dev/null 2>&1

status=0
ctest --test-dir "$build" -L windows --output-on-failure "$@" || status=$?
exit $status
