# Sourced by the session-bus scripts: a scratch folder, a private session bus,
# home and state folders of their own, a copy of the program ($quenlow) with
# its own INI file, and LPT1 a FIFO whose bytes land in $work/bytes. Everything started is ended at exit.
work=$(mktemp -d /tmp/quenlow-remote.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # A program saves its INI file into the folder as it ends: gone before the folder is.
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "${bus_pid:-}" ] && kill "$bus_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Polls a condition (a command, its words expanded anew each time) for up to 10 s.
until_true() {
  for _ in $(seq 200); do eval "$@" && return 0; sleep 0.05; done
  return 1
}

dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/address" 4>"$work/pid"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/address")
bus_pid=$(head -n1 "$work/pid")
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
mkfifo "$work/fifo"
cat "$work/fifo" >"$work/bytes" &
pids+=($!)
# A writer of our own, so the reader never sees an end when the port is closed and opened again.
exec 4>"$work/fifo"
export QUENLOW_LPT1=$work/fifo
# The program keeps its INI file beside itself: a copy of its own here, so
# scripts run side by side never read each other's remembered port.
if [ -n "${quenlow:-}" ]; then
  cp "$quenlow" "$work/quenlow"
  quenlow=$work/quenlow
fi
