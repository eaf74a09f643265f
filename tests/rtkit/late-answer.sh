#!/usr/bin/env bash
# RealtimeKit's first answer, late: on a private system bus, a stand-in
# RealtimeKit answers each call after 2 s (as a daemon started on demand, with
# polkit's first answer, can). The timer probe runs as an unprivileged user, so
# the kernel refuses it real-time priority and RealtimeKit is its only way; its
# timer thread must end up SCHED_RR all the same, and step on meanwhile. As root.
#
# Usage: late-answer.sh TIMER_PROBE LATE_REALTIMEKIT
set -uo pipefail
probe_built=$1
standin_built=$2
user=quenlow-rt
source "$(dirname "$0")/private-desktop.sh"
desktop_prepare "$user"
probe_pid=""
cleanup() {
  [ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null
  desktop_cleanup
}
trap cleanup EXIT
trap 'exit 1' INT TERM
install -m 755 "$probe_built" "$work/probe"
bus_up

"$standin_built" 2000 >"$work/standin.log" 2>&1 &
daemons+=($!)
wait_for 10 name_owned org.freedesktop.RealtimeKit1 || { fail "the stand-in did not start"; show_logs; exit 1; }

coproc PROBE { exec setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups "$work/probe" 1 400 2>&1; }
probe_pid=$PROBE_PID
read -t 30 -r line <&"${PROBE[0]}" || { fail "the probe did not start"; exit 1; }
[[ $line == ready* ]] || { fail "the probe did not start: $line"; exit 1; }
read -r _ _ _ _ probe_tid <<<"$line"
policy() { awk '$1 == "policy" { print $3 }' "/proc/$probe_pid/task/$probe_tid/sched" 2>/dev/null; }
is_rr() { [ "$(policy)" = 2 ]; }

# Three calls (two properties, then the request itself), 2 s each.
if wait_for 30 is_rr; then
  echo "ok: the timer thread is SCHED_RR after the late answers"
else
  fail "the timer thread stayed at policy $(policy) (0: normal) with RealtimeKit answering after 2 s"
  show_logs
fi
echo steps >&"${PROBE[1]}"
read -t 10 -r line <&"${PROBE[0]}"
read -r _ steps <<<"$line"
[ "${steps:-0}" -gt 1000 ] || fail "the timer did not step on while RealtimeKit was asked (steps: ${steps:-none})"
echo stop >&"${PROBE[1]}"
wait "$probe_pid"
probe_pid=""
[ "$failures" -eq 0 ] || exit 1
echo "PASS"
