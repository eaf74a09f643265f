#!/usr/bin/env bash
# quenlow-monitor's options: --help answers on standard output with status 0;
# a wrong option is an error (status 2, usage on standard error).
set -euo pipefail
monitor=$1
work=$(mktemp -d /tmp/quenlow-monitor-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for option in --help -h; do
  status=0
  "$monitor" "$option" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 0 ] || fail "$option exits $status"
  grep -q "^usage: quenlow-monitor" "$work/out" || fail "$option prints no usage on standard output"
  [ ! -s "$work/err" ] || fail "$option writes to standard error: $(cat "$work/err")"
done

for wrong in --bogus "--vcd" "a b"; do
  status=0
  "$monitor" $wrong >"$work/out" 2>"$work/err" </dev/null || status=$?
  [ "$status" -eq 2 ] || fail "'$wrong' exits $status, not 2"
  grep -q "^usage: quenlow-monitor" "$work/err" || fail "'$wrong' prints no usage on standard error"
  [ ! -s "$work/out" ] || fail "'$wrong' writes to standard output"
done
echo "ok"
