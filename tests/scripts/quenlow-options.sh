#!/usr/bin/env bash
# quenlow's command line: --help and --version answer on standard output with
# status 0 (1 when that output cannot be written); any other option prints usage on standard error with status 2, and
# none of them opens a window (on the offscreen platform a started program
# would run until the time limit).
set -euo pipefail
quenlow=$1
work=$(mktemp -d /tmp/quenlow-options-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen

run() {
  status=0
  timeout 20 "$quenlow" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
}

run --help
[ "$status" -eq 0 ] || fail "--help exits $status"
grep -q "^usage: quenlow \[--remote\] \[FILE\]" "$work/out" || fail "--help prints no usage on standard output"
[ ! -s "$work/err" ] || fail "--help writes to standard error: $(cat "$work/err")"

run --version
[ "$status" -eq 0 ] || fail "--version exits $status"
[ "$(cat "$work/out")" = "0.0.1.0" ] || fail "--version prints '$(cat "$work/out")'"
[ ! -s "$work/err" ] || fail "--version writes to standard error"

# An answer that cannot be written is a failure, said on standard error.
for option in --help --version; do
  status=0
  timeout 20 "$quenlow" "$option" >/dev/full 2>"$work/err" </dev/null || status=$?
  [ "$status" -eq 1 ] || fail "$option to a full disk exits $status, not 1"
  grep -q "No space left on device" "$work/err" || fail "$option to a full disk says '$(cat "$work/err")'"
done

for wrong in --bogus -h -qwindowtitle "-style fusion" "a.qpat b.qpat"; do
  run $wrong
  [ "$status" -eq 2 ] || fail "'$wrong' exits $status, not 2"
  grep -q "^usage: quenlow \[--remote\] \[FILE\]" "$work/err" || fail "'$wrong' prints no usage on standard error"
  [ ! -s "$work/out" ] || fail "'$wrong' writes to standard output"
done
echo "ok"
