#!/usr/bin/env bash
# quenlow-monitor's command line and what it prints. First a table of command
# lines and their answers (status, which stream, what it says), then the
# monitor at work on a FIFO: --quiet, --count, one time per byte, idle gaps,
# and bytes that queued up while it slept.
set -euo pipefail
monitor=$1
work=$(mktemp -d /tmp/quenlow-monitor-test.XXXXXX)
monitor_pid=
# A failed check leaves no monitor behind.
trap '[ -z "$monitor_pid" ] || kill "$monitor_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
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
--box box fifo                |2|err|--box makes a pseudo-terminal, not the FIFO 'fifo'
fifo --box                    |2|err|--box makes a pseudo-terminal, not the FIFO 'fifo'
--box a/b                     |2|err|the box's name 'a/b' is empty or not a plain file name
--box ..                      |2|err|the box's name '..' is empty or not a plain file name
--box ""                      |2|err|the box's name '' is empty or not a plain file name
--box x.lock                  |2|err|the box's name 'x.lock' ends in .lock, as the boxes' lock files do
TABLE

# --help tells of the virtual box.
"$monitor" --help | grep -qF -- "--box NAME" || fail "--help says nothing of --box"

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

# Bytes written 50 ms apart: each gets its own time, none shares one. Each is
# sent 50 ms after the monitor has shown the one before, so a monitor slowed
# down by a loaded machine still sees them at least 50 ms apart.
start_monitor steps --count 4
n=0
for b in '\x01' '\x02' '\x03' '\x04'; do
  send "$b"
  n=$((n + 1))
  for _ in $(seq 200); do [ "$(grep -c ' 0x0' "$work/steps.out")" -ge "$n" ] && break; sleep 0.02; done
  sleep 0.05
done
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

# The virtual box: a pseudo-terminal in raw mode, linked by name from the
# user's runtime folder, that decodes bytes as the FIFO does.
runtime="$work/runtime"
mkdir -m 700 "$runtime"
boxes="$runtime/quenlow/boxes"
start_box() { # output name, runtime folder, monitor options...
  local name=$1 folder=$2
  shift 2
  XDG_RUNTIME_DIR=$folder "$monitor" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  monitor_pid=$!
  # A live link: one whose terminal exists (a stale one is there before).
  for _ in $(seq 100); do [ -e "$folder/quenlow/boxes/$box_name" ] && break; sleep 0.05; done
  [ -e "$folder/quenlow/boxes/$box_name" ] || fail "the monitor made no box: $(cat "$work/$name.err")"
}

box_name=virtual-box
start_box box "$runtime" --box --count 7 --vcd "$work/box.vcd"
link="$boxes/virtual-box"
device=$(readlink "$link")
[[ "$device" == /dev/pts/* ]] && [ -c "$device" ] || fail "the box's link points at '$device', not a pseudo-terminal"
grep -qF "Virtual box virtual-box on $device, linked from $link" "$work/box.err" || fail "the box's path is not shown: $(cat "$work/box.err")"
[ "$(stat -c %a "$runtime/quenlow") $(stat -c %a "$boxes")" = "700 700" ] || fail "the box folders are not private"
# Beside the link, its lock file names the monitor and its terminal.
read -r pid number path <"$link.lock" || true
[ "$pid $number $path" = "$monitor_pid $((0x$(stat -c %t "$device"))):$((0x$(stat -c %T "$device"))) $device" ] ||
  fail "the box's lock file says '$(cat "$link.lock")'"
# The terminal is raw before anyone sets it: no translation, no flow control, no echo.
settings=$(stty -F "$link" -a)
for flag in -opost -icrnl -ixon -ixoff -icanon -echo -isig cs8 -parenb -cstopb; do
  grep -qw -- "$flag" <<<"$settings" || fail "the box's terminal is not raw ($flag missing): $settings"
done
# The bytes a text line would mangle, in separate opens as a program opens,
# closes and re-opens the port; the monitor waits for each open.
for b in '\x0a' '\x0d\x11' '\x13' '\xff\x80\x00'; do printf "$b" >"$link"; sleep 0.1; done
finish_monitor
[ "$(grep -oE '0x[0-9A-F]{2}' "$work/box.out" | tr '\n' ' ')" = "0x0A 0x0D 0x11 0x13 0xFF 0x80 0x00 " ] ||
  fail "the box did not show the bytes exactly: $(cat "$work/box.out")"
grep -q "^b00001010 " "$work/box.vcd" && grep -q "^b11111111 " "$work/box.vcd" || fail "the box's dump lacks its bytes: $(cat "$work/box.vcd")"
[ ! -e "$link" ] && [ ! -L "$link" ] || fail "the box's link is left after the end by --count"
[ ! -e "$link.lock" ] || fail "the box's lock file is left after the end by --count"

# Ended by any stop signal, the link goes; a box named on the command line.
box_name=named-box
for signal in INT TERM HUP QUIT; do
  start_box signal "$runtime" --box named-box --quiet
  kill -"$signal" "$monitor_pid"
  wait "$monitor_pid" || fail "the box did not end cleanly on SIG$signal"
  [ ! -L "$boxes/named-box" ] || fail "the box's link is left after SIG$signal"
done

# While nobody has the box open it waits quietly: no spinning on the hang-up.
start_box idle "$runtime" --box named-box --quiet
printf '\x01' >"$boxes/named-box"
ticks() { awk '{ print $14 + $15 }' "/proc/$monitor_pid/stat"; }
before=$(ticks)
sleep 1
used=$(($(ticks) - before))
[ "$used" -lt 20 ] || fail "the idle box used $used clock ticks in a second"

# A second box of a running box's name is refused; a link left by a monitor
# that was killed (its terminal gone) is taken over.
code=0
XDG_RUNTIME_DIR=$runtime timeout 10 "$monitor" --box named-box >"$work/twice.out" 2>"$work/twice.err" || code=$?
[ "$code" -eq 1 ] && grep -qF "a box named named-box is running already" "$work/twice.err" ||
  fail "a second box of the same name was not refused ($code): $(cat "$work/twice.err")"
kill "$monitor_pid"
wait "$monitor_pid" || true
ln -s /dev/pts/999999 "$boxes/named-box"
start_box stale "$runtime" --box named-box --quiet
[ "$(readlink "$boxes/named-box")" != /dev/pts/999999 ] || fail "the stale link was not replaced"
kill "$monitor_pid"
wait "$monitor_pid" || true

# Folders that another user could redirect are refused, nothing is linked.
refused() { # runtime folder, text, box name
  code=0
  # Bounded: a monitor that wrongly starts is ended, and the check fails.
  XDG_RUNTIME_DIR=$1 timeout 10 "$monitor" --box "${3:-virtual-box}" >"$work/refused.out" 2>"$work/refused.err" ||
    code=$?
  [ "$code" -eq 1 ] && grep -qF -- "$2" "$work/refused.err" || fail "not refused with '$2' ($code): $(cat "$work/refused.err")"
}
mkdir -p "$work/linked/quenlow" "$work/elsewhere"
ln -s "$work/elsewhere" "$work/linked/quenlow/boxes"
refused "$work/linked" "cannot use the folder boxes: it is not a folder but a link or a file"
[ -z "$(ls "$work/elsewhere")" ] || fail "a box was linked through a link"
touch "$boxes/a-file"
refused "$runtime" "$boxes/a-file exists and is not a link" a-file
[ -f "$boxes/a-file" ] && [ ! -L "$boxes/a-file" ] || fail "a file of the box's name was replaced"
if [ "$(id -u)" -eq 0 ]; then
  mkdir -p "$work/foreign/quenlow"
  chown nobody "$work/foreign/quenlow"
  refused "$work/foreign" "the folder quenlow belongs to someone else"
  ln -s /dev/pts/999999 "$boxes/virtual-box"
  chown -h nobody "$boxes/virtual-box"
  refused "$runtime" "the link $boxes/virtual-box belongs to someone else"
  rm "$boxes/virtual-box"
fi

# Without $XDG_RUNTIME_DIR the boxes live in /tmp/quenlow-<uid>, made private.
box_name=rig-$$
fallback=/tmp/quenlow-$(id -u)
(unset XDG_RUNTIME_DIR; exec "$monitor" --box "$box_name" --quiet >"$work/fallback.out" 2>"$work/fallback.err") &
monitor_pid=$!
for _ in $(seq 100); do [ -L "$fallback/quenlow/boxes/$box_name" ] && break; sleep 0.05; done
[ -L "$fallback/quenlow/boxes/$box_name" ] || { kill "$monitor_pid"; fail "no box under $fallback: $(cat "$work/fallback.err")"; }
[ "$(stat -c '%a %u' "$fallback")" = "700 $(id -u)" ] || { kill "$monitor_pid"; fail "$fallback is not private"; }
kill "$monitor_pid"
wait "$monitor_pid" || true
[ ! -L "$fallback/quenlow/boxes/$box_name" ] || fail "the box's link under $fallback is left"

# A program that holds the box exclusively, as Quenlow holds a port, can open
# it again after closing it (the monitor itself keeps no hold on the terminal).
# Root passes any exclusive hold, so this runs as nobody.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null && [ -x /usr/bin/python3 ]; then
  as_nobody="setpriv --reuid=nobody --regid=nogroup --clear-groups"
  shared=$(mktemp -d /tmp/quenlow-monitor-nobody.XXXXXX)
  chown nobody "$shared"
  chmod 700 "$shared"
  cp "$monitor" "$shared/monitor"
  XDG_RUNTIME_DIR=$shared $as_nobody "$shared/monitor" --box --count 2 >"$work/nobody.out" 2>"$work/nobody.err" &
  monitor_pid=$!
  for _ in $(seq 100); do [ -L "$shared/quenlow/boxes/virtual-box" ] && break; sleep 0.05; done
  $as_nobody /usr/bin/python3 - "$shared/quenlow/boxes/virtual-box" <<'PY' || { rm -rf "$shared"; fail "an exclusive holder could not open the box again"; }
import fcntl, os, sys, termios, time
def open_within_seconds(path, seconds):
    # The monitor lets the hold go when it hears of the close, a moment later.
    deadline = time.monotonic() + seconds
    while True:
        try:
            return os.open(path, os.O_WRONLY | os.O_NOCTTY)
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.01)
for value in (b"\x05", b"\x06"):
    fd = open_within_seconds(sys.argv[1], 2)
    fcntl.ioctl(fd, termios.TIOCEXCL)
    os.write(fd, value)
    os.close(fd)
PY
  finish_monitor
  rm -rf "$shared"
  [ "$(grep -oE '0x0[56]' "$work/nobody.out" | tr '\n' ' ')" = "0x05 0x06 " ] || fail "the exclusive holder's bytes: $(cat "$work/nobody.out")"

  # While a program holds the box, every other opener stays out: one the kernel
  # refuses, and after it one the kernel lets in (root, looking and backing off
  # as Quenlow does), whose close the monitor hears. Once the holder closes,
  # the box opens again.
  shared=$(mktemp -d /tmp/quenlow-monitor-nobody.XXXXXX)
  chown nobody "$shared"
  chmod 700 "$shared"
  cp "$monitor" "$shared/monitor"
  XDG_RUNTIME_DIR=$shared $as_nobody "$shared/monitor" --box >"$work/held.out" 2>"$work/held.err" &
  monitor_pid=$!
  box="$shared/quenlow/boxes/virtual-box"
  for _ in $(seq 100); do [ -L "$box" ] && break; sleep 0.05; done
  $as_nobody /usr/bin/python3 - "$box" "$shared" <<'PY' &
import fcntl, os, sys, termios, time
box, folder = sys.argv[1], sys.argv[2]
def wait_for(name):
    for _ in range(1000):
        if os.path.exists(os.path.join(folder, name)):
            return
        time.sleep(0.01)
    sys.exit("no " + name)
fd = os.open(box, os.O_WRONLY | os.O_NOCTTY)
fcntl.ioctl(fd, termios.TIOCEXCL)
open(os.path.join(folder, "held"), "w").close()
wait_for("write")
os.write(fd, b"\x07")
wait_for("done")
os.close(fd)
PY
  holder_pid=$!
  opens() { # user ("root" or "nobody"): prints what an open of the box meets
    local run=
    [ "$1" = nobody ] && run=$as_nobody
    $run /usr/bin/python3 - "$box" <<'PY'
import fcntl, os, struct, sys
TIOCGEXCL = 0x80045440
try:
    fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NOCTTY | os.O_NONBLOCK)
except OSError as e:
    print("refused" if e.errno == 16 else e.strerror)
    sys.exit()
held = struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, b"\0" * 4))[0]
os.close(fd)
print("in, held" if held else "in")
PY
  }
  for _ in $(seq 100); do [ -e "$shared/held" ] && break; sleep 0.05; done
  [ -e "$shared/held" ] || fail "the holder did not open the box"
  [ "$(opens nobody)" = refused ] || fail "a second program got into a held box"
  [ "$(opens root)" = "in, held" ] || fail "root did not see the hold"
  # The holder's byte reaches the monitor after root's close did, so the
  # monitor has heard that close once the byte is shown.
  touch "$shared/write"
  for _ in $(seq 100); do grep -q " 0x07 " "$work/held.out" && break; sleep 0.05; done
  grep -q " 0x07 " "$work/held.out" || fail "the holder's byte did not arrive: $(cat "$work/held.out")"
  third=$(opens nobody)
  touch "$shared/done"
  wait "$holder_pid" || fail "the holder failed"
  [ "$third" = refused ] || fail "the box let a third program in while held: $third"
  for _ in $(seq 100); do [ "$(opens nobody)" = in ] && break; sleep 0.05; done
  [ "$(opens nobody)" = in ] || fail "the box stayed held after its holder closed"
  kill "$monitor_pid"
  wait "$monitor_pid" || true
  rm -rf "$shared"
fi
echo "ok"
