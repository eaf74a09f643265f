#!/usr/bin/env bash
# Real-time priority as a desktop grants it (private-desktop.sh brings up the
# bus, polkitd and rtkit-daemon): the timer probe runs as unprivileged users and
# its thread's policy is read from /proc, from outside.
#
# Cases: no bus, a bus that never answers, no daemon, a user the rule does not
# cover (all: normal priority, steps keep coming), the granted user (SCHED_RR,
# RLIMIT_RTTIME within the daemon's limit), and a runaway step of the granted
# user (put back to normal priority by the kernel's SIGXCPU; the program lives
# on). Every daemon started is stopped on the way out, failed or not.
#
# Usage: realtime-priority.sh PROBE_EXECUTABLE
set -uo pipefail

probe_built=$1
user=quenlow-rt
denied_user=nobody
probe_pid=""
source "$(dirname "$0")/private-desktop.sh"
desktop_prepare "$user"
cleanup() {
  [ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null
  desktop_cleanup
}
trap cleanup EXIT
trap 'exit 1' INT TERM
# The build folder may not be open to other users; a copy in our folder is.
install -m 755 "$probe_built" "$work/probe"

# --- the probe ---------------------------------------------------------------

# Starts the probe as $1 with the system bus at $2; sets probe_pid, probe_tid.
start_probe() {
  local as=$1 address=$2 line
  coproc PROBE { DBUS_SYSTEM_BUS_ADDRESS=$address exec setpriv --reuid="$as" --regid="$(id -g "$as")" \
    --clear-groups "$work/probe" 1 400 2>&1; }
  probe_pid=$PROBE_PID
  if ! read -t 60 -r line <&"${PROBE[0]}" || [[ $line != "ready pid "* ]]; then
    fail "$as: the probe did not start: $line"
    return 1
  fi
  read -r _ _ _ _ probe_tid <<<"$line"
}

probe_say() { echo "$1" >&"${PROBE[1]}"; }

# Sets `steps` to the steps run so far. (No command substitution: a subshell
# does not get the coprocess's descriptors.)
probe_steps() {
  local line
  probe_say steps || return 1
  read -t 30 -r line <&"${PROBE[0]}" && [[ $line == "steps "* ]] || return 1
  steps=${line#steps }
}

steps_at_least() { probe_steps && [ "$steps" -ge "$1" ]; }

# Stops the probe; fails unless it exits 0 by itself.
stop_probe() {
  local what=$1 line="" status
  probe_say stop && read -t 30 -r line <&"${PROBE[0]}"
  if ! wait_for 30 probe_ended; then
    fail "$what: the probe did not end after stop"
    kill -KILL "$probe_pid"
  fi
  wait "$probe_pid"
  status=$?
  probe_pid=""
  [ "$status" -eq 0 ] || fail "$what: the probe ended with status $status ($line)"
}

probe_ended() { [ ! -e "/proc/$probe_pid" ] || grep -q '^State:[[:space:]]*Z' "/proc/$probe_pid/status" 2>/dev/null; }
policy() { awk '$1 == "policy" { print $3 }' "/proc/$probe_pid/task/$probe_tid/sched" 2>/dev/null; }
is_policy() { [ "$(policy)" = "$1" ]; }
rttime_limits() { awk '/^Max realtime timeout/ { print $4, $5 }' "/proc/$probe_pid/limits"; }

# Steps keep coming and the thread stays at normal priority (policy 0); with
# "untouched", the real-time limit is left as it was (nothing was granted or
# even asked for).
expect_normal_priority() {
  local what=$1 as=$2 address=$3 limits=${4:-}
  start_probe "$as" "$address" || return
  probe_steps || { fail "$what: the probe does not answer"; return; }
  wait_for 60 steps_at_least $((steps + 100)) || fail "$what: the steps stopped at $steps"
  is_policy 0 || fail "$what: the timer thread runs at policy $(policy), expected normal (0)"
  if [ "$limits" = untouched ] && [ "$(rttime_limits)" != "unlimited unlimited" ]; then
    fail "$what: RLIMIT_RTTIME changed to $(rttime_limits)"
  fi
  stop_probe "$what"
  echo "ok: $what: normal priority, $steps steps and counting"
}

# --- the daemons ---------------------------------------------------------------

# --- the cases -----------------------------------------------------------------

expect_normal_priority "no bus" "$user" "unix:path=$work/no-such-socket" untouched

# A bus that takes the connection and never answers.
/usr/bin/python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(8)
time.sleep(3600)' "$work/silent_socket" &
daemons+=($!)
wait_for 10 test -S "$work/silent_socket" || fail "the silent bus did not start"
expect_normal_priority "a bus that never answers" "$user" "unix:path=$work/silent_socket" untouched

bus_up
polkit_up
expect_normal_priority "no RealtimeKit on the bus" "$user" "$DBUS_SYSTEM_BUS_ADDRESS" untouched

rtkit_up
expect_normal_priority "RealtimeKit refuses ($denied_user has no grant)" "$denied_user" "$DBUS_SYSTEM_BUS_ADDRESS"

what="RealtimeKit grants $user"
if start_probe "$user" "$DBUS_SYSTEM_BUS_ADDRESS"; then
  if wait_for 30 is_policy 2; then
    echo "ok: $what: $(chrt -p "$probe_tid" | tr '\n' ' ')"
    read -r soft hard <<<"$(rttime_limits)"
    if [ "$hard" = unlimited ] || [ "$hard" -gt 200000 ] || [ "$soft" = unlimited ] || [ "$soft" -ge "$hard" ]; then
      fail "$what: RLIMIT_RTTIME soft $soft, hard $hard: expected soft below hard, hard at most 200000 us"
    else
      echo "ok: $what: RLIMIT_RTTIME soft $soft us, hard $hard us"
    fi
    # A runaway step: SIGXCPU at the soft limit must put the thread back to
    # normal priority; by default it would end the program.
    probe_say runaway
    if wait_for 30 is_policy 0; then
      if probe_steps && wait_for 60 steps_at_least $((steps + 10)); then
        echo "ok: $what: a runaway step was put back to normal priority, steps go on ($steps)"
      else
        fail "$what: no steps after the runaway step"
      fi
    elif [ ! -d "/proc/$probe_pid" ]; then
      wait "$probe_pid"
      local_status=$?
      fail "$what: a runaway step ended the program (status $local_status, SIG$(kill -l $((local_status - 128)) 2>/dev/null))"
      probe_pid=""
    else
      fail "$what: after a runaway step the thread runs at policy $(policy)"
    fi
    [ -n "$probe_pid" ] && stop_probe "$what (runaway)"
  else
    fail "$what: the timer thread runs at policy $(policy), expected SCHED_RR (2)"
    stop_probe "$what"
  fi
fi

if [ "$failures" -ne 0 ]; then
  show_logs
  echo "$failures failed"
  exit 1
fi
echo "all passed"
