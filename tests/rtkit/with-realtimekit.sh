#!/usr/bin/env bash
# Runs a command beside a private system bus with polkitd granting RealtimeKit
# to USER and rtkit-daemon (private-desktop.sh), DBUS_SYSTEM_BUS_ADDRESS
# pointing at that bus; every daemon is stopped afterwards. As root.
#
# Usage: with-realtimekit.sh USER COMMAND [ARGUMENTS...]
#   tests/rtkit/with-realtimekit.sh quenlow-rt build/bench/bench_PlayerTiming --as-user quenlow-rt
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: $0 USER COMMAND [ARGUMENTS...]" >&2; exit 2; }
user=$1
shift
source "$(dirname "$0")/private-desktop.sh"
desktop_prepare "$user"
trap desktop_cleanup EXIT
trap 'exit 1' INT TERM
bus_up
polkit_up
rtkit_up
"$@"
