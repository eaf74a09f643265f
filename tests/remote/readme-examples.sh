#!/usr/bin/env bash
# The README's examples of driving Quenlow from scripts, taken from the README
# itself and run against the program on a private session bus, its LPT1 a FIFO.
set -euo pipefail
readme=$1
quenlow=$2
ctl=$3
. "$(dirname "$0")/rig.sh"
# The fenced block after "<!-- example: NAME -->".
example() {
  awk -v marker="<!-- example: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$readme"
}

"$quenlow" --remote >"$work/quenlow.log" 2>&1 &
pids+=($!)
until_true 'busctl --user status org.quenlow.Quenlow >/dev/null 2>&1' || fail "Quenlow did not come on the bus"
# The window's own opening of LPT1 comes first, so the example's is the last.
until_true '[ "$(busctl --user get-property org.quenlow.Quenlow /org/quenlow/Quenlow org.quenlow.Quenlow1 PortOpen)" = "b true" ]' ||
  fail "the port did not open"

example shell >"$work/example.sh"
[ -s "$work/example.sh" ] || fail "no shell example in the README"
printf 'Quenlow pattern 1\nperiod 500\n00000001\n00000010\n' >"$work/stim.qpat"
(cd "$work" && PATH="$(dirname "$ctl"):$PATH" bash -e example.sh) >"$work/shell.out" ||
  fail "the shell example failed: $(cat "$work/shell.out")"
grep -qx "Playing: yes" "$work/shell.out" || fail "the shell example's status: $(cat "$work/shell.out")"
until_true '[ "$(tail -c1 "$work/bytes" | od -An -tx1 | tr -d " ")" = 5a ]' || fail "the shell example's 0x5A did not arrive"

example python >"$work/example.py"
[ -s "$work/example.py" ] || fail "no Python example in the README"
: >"$work/bytes"
/usr/bin/python3 "$work/example.py" >"$work/python.out" 2>&1 || fail "the Python example failed: $(cat "$work/python.out")"
grep -qx "playing: True" "$work/python.out" || fail "the Python example's output: $(cat "$work/python.out")"
grep -q "^org.quenlow.Quenlow1.Error.BadPeriod - The step period must be 1 to 1000000 ms.$" "$work/python.out" ||
  fail "the Python example's error: $(cat "$work/python.out")"
until_true '[ "$(tail -c1 "$work/bytes" | od -An -tx1 | tr -d " ")" = 5a ]' || fail "the Python example's 0x5A did not arrive"
echo "README examples: all passed"
