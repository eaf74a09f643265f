#!/usr/bin/env bash
# quenlow-monitor's command line and what it prints. First a table of command
# lines and their answers (status, which stream, what it says), then the
# monitor at work on a FIFO: --quiet, --count, one time per byte, idle gaps,
# and bytes that queued up while it slept.
set -euo pipefail
monitor=$1
work=$(mktemp -d /tmp/quenlow-monitor-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# arguments (split on spaces; "" for an empty one) | status | stream the answer is on | text it holds
while IFS='|' read -r args status stream text; do
  [ -n "$args" ] || continue
  eval "set -- $args"
  code=0
  "$monitor" "$@" >"$work/out" 2>"$work/err" </dev/null || code=$?
  [ "$code" -eq "$status" ] || fail "'$args' exits $code, not $status: $(cat "$work/err")"
  other=out
  [ "$stream" = out ] && other=err
  grep -qF -- "$text" "$work/$stream" || fail "'$args' does not say '$text' on std$stream: $(cat "$work/$stream")"
  [ ! -s "$work/$other" ] || fail "'$args' also writes to std$other: $(cat "$work/$other")"
done <<'TABLE'
--help                        |0|out|usage: quenlow-monitor
-h                            |0|out|--count N  stop after N bytes
--bogus                       |2|err|quenlow-monitor: unknown option '--bogus'
--bogus                       |2|err|usage: quenlow-monitor
-q                            |2|err|unknown option '-q'
--vcd                         |2|err|quenlow-monitor: --vcd needs a value
--vcd ""                      |2|err|--vcd needs a file name
--count                       |2|err|--count needs a value
--count abc                   |2|err|--count takes a positive whole number, not 'abc'
--count -5                    |2|err|--count takes a positive whole number, not '-5'
--count 0                     |2|err|--count takes a positive whole number, not '0'
--count +5                    |2|err|--count takes a positive whole number, not '+5'
--count " 5"                  |2|err|--count takes a positive whole number, not ' 5'
--count 5x                    |2|err|--count takes a positive whole number, not '5x'
--count 1.5                   |2|err|--count takes a positive whole number, not '1.5'
--count 99999999999999999999  |2|err|--count takes a positive whole number, not '99999999999999999999'
--gap 0                       |2|err|--gap takes a positive whole number, not '0'
--gap soon                    |2|err|--gap takes a positive whole number, not 'soon'
"a b" "c d"                   |2|err|one FIFO only, but 'c d' is a second
""                            |2|err|the FIFO's name is empty
TABLE

# A good count of 20 digits still fits: the monitor starts (and is stopped).
fifo="$work/port"
start_monitor() { # output name, options...
  local name=$1
  shift
  "$monitor" "$@" "$fifo" >"$work/$name.out" 2>"$work/$name.err" &
  monitor_pid=$!
  for _ in $(seq 100); do [ -p "$fifo" ] && break; sleep 0.05; done
  [ -p "$fifo" ] || fail "the monitor made no FIFO: $(cat "$work/$name.err")"
}
finish_monitor() { # waits for the monitor to end by its count
  for _ in $(seq 100); do kill -0 "$monitor_pid" 2>/dev/null || break; sleep 0.05; done
  kill -0 "$monitor_pid" 2>/dev/null && { kill "$monitor_pid"; fail "the monitor did not stop at its count"; }
  wait "$monitor_pid" || fail "the monitor failed"
}
send() { # bytes as printf escapes, in one write
  printf "$1" >"$fifo"
}

start_monitor large --count 18446744073709551615
kill -INT "$monitor_pid"
wait "$monitor_pid" || fail "the monitor with a 20-digit count did not end cleanly on Ctrl+C"
grep -q "^Listening on $fifo" "$work/large.err" || fail "no 'Listening on' line without --quiet"

# --quiet: only the summary, and no 'Listening on' line.
start_monitor quiet --quiet --count 2
send '\x01'
send '\x02'
finish_monitor
[ ! -s "$work/quiet.err" ] || fail "--quiet writes to standard error: $(cat "$work/quiet.err")"
! grep -q "0x0" "$work/quiet.out" || fail "--quiet prints the bytes: $(cat "$work/quiet.out")"
grep -q "^bytes: 2$" "$work/quiet.out" || fail "--quiet prints no summary: $(cat "$work/quiet.out")"

# Bytes written 50 ms apart: each gets its own time, none shares one.
start_monitor steps --count 4
for b in '\x01' '\x02' '\x03' '\x04'; do send "$b"; sleep 0.05; done
finish_monitor
[ "$(grep -c ' 0x0' "$work/steps.out")" -eq 4 ] || fail "not four byte lines: $(cat "$work/steps.out")"
awk '/ 0x0[2-4] / { ms = $0; sub(/.*\+ */, "", ms); sub(/ ms.*/, "", ms); if (ms + 0 < 40) bad = 1 }
     END { exit bad }' "$work/steps.out" || fail "a step shows a short interval: $(cat "$work/steps.out")"
grep -q "^while flowing: 3 intervals" "$work/steps.out" || fail "steps not counted: $(cat "$work/steps.out")"
grep -q "^idle gaps (over 1000 ms): 0$" "$work/steps.out" || fail "a step counted as idle: $(cat "$work/steps.out")"
! grep -q "queued" "$work/steps.out" || fail "a step marked queued: $(cat "$work/steps.out")"

# A pause longer than the gap is idle time: kept out of the steps' figures.
start_monitor gaps --count 4 --gap 300
send '\x01'; sleep 0.05; send '\x02'; sleep 0.6; send '\x03'; sleep 0.05; send '\x04'
finish_monitor
grep -q "^while flowing: 2 intervals" "$work/gaps.out" || fail "the gap counted as a step: $(cat "$work/gaps.out")"
grep -q "^idle gaps (over 300 ms): 1, longest" "$work/gaps.out" || fail "no idle gap: $(cat "$work/gaps.out")"
grep -q " 0x03 .* ms  idle$" "$work/gaps.out" || fail "the byte after the pause is not marked idle: $(cat "$work/gaps.out")"
worst=$(sed -nE 's/^while flowing:.*worst ([0-9.]+) ms$/\1/p' "$work/gaps.out")
awk -v w="$worst" 'BEGIN { exit !(w < 300) }' || fail "the worst step holds the idle gap: $worst ms"

# Three bytes that arrive in one write: the two behind the first are marked queued.
start_monitor queued --count 3
send '\x01\x02\x03'
finish_monitor
[ "$(grep -c ' 0x0[23] .*queued$' "$work/queued.out")" -eq 2 ] || fail "queued bytes not marked: $(cat "$work/queued.out")"
! grep -q ' 0x01 .*queued' "$work/queued.out" || fail "the first byte marked queued: $(cat "$work/queued.out")"
grep -q "^queued bytes: 2 " "$work/queued.out" || fail "the summary does not say bytes queued: $(cat "$work/queued.out")"
! grep -q "^while flowing" "$work/queued.out" || fail "a queued byte's interval counted as a step: $(cat "$work/queued.out")"
echo "ok"
