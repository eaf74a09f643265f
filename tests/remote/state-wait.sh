#!/usr/bin/env bash
# quenlowctl against a Quenlow that has the State property (a stand-in on a
# private session bus): a start held as "starting" is waited through, and a
# run's end is seen whichever comes first, its Stopped or its change of State.
set -euo pipefail
ctl=$1
. "$(dirname "$0")/rig.sh"

/usr/bin/python3 "$(dirname "$0")/newer-quenlow.py" "$work/asked" >"$work/quenlow.log" 2>&1 &
pids+=($!)
until_true 'busctl --user status org.quenlow.Quenlow >/dev/null 2>&1' || fail "the stand-in did not come on the bus"
go() { busctl --user call org.quenlow.Quenlow /org/quenlow/Quenlow org.quenlow.Test Go ssb "$@"; }
asked() { cat "$work/asked" 2>/dev/null | wc -l; }

go starting "" false
"$ctl" status >"$work/status" || fail "status"
grep -qx "State: starting" "$work/status" || fail "status: $(cat "$work/status")"

# Each case: a start held as "starting", then playing, then the end as the
# case has it. A wait that took "starting" (or "playing") for the end would
# be gone before the reason came, and print none.
for end in "open|stopped by a script|false" "open|port closed|true" "closed||false"; do
  IFS='|' read -r state reason stopped_first <<<"$end"
  go starting "" false
  before=$(asked)
  "$ctl" wait >"$work/wait.out" 2>"$work/err" &
  waiter=$!
  pids+=($waiter)
  until_true '[ "$(asked)" -gt "$before" ]' || fail "the wait did not ask"
  go playing "" false
  go "$state" "$reason" "$stopped_first"
  status=0
  wait "$waiter" || status=$?
  [ "$status" = 0 ] || fail "$end: wait gave $status: $(cat "$work/err")"
  [ "$(cat "$work/wait.out")" = "$reason" ] || fail "$end: wait printed \"$(cat "$work/wait.out")\""
done

# Still starting when the limit passes: 6.
go starting "" false
status=0
"$ctl" wait 0.2 2>"$work/err" || status=$?
[ "$status" = 6 ] || fail "wait 0.2 while starting gave $status"
echo "State waits: all passed"
