# A private stand-in for what a desktop has for real-time priority: a system
# bus of our own, polkitd with a rule granting RealtimeKit to one user (it
# stands in for that user's active session), and rtkit-daemon. Sourced by the
# RealtimeKit test and by with-realtimekit.sh; runs as root only.
#
# rtkit-daemon on Debian 12 (0.13): started as root, it connects to the bus,
# chroots, drops to its user and limits its own resources (so its stderr must
# be a pipe, not a file: a file write is over its file size limit). One of those
# limits is RLIMIT_NPROC, counted per user: while the machine's own daemon runs
# as "rtkit", a second one as "rtkit" cannot start its threads. Ours runs as a
# user of its own, $rtkit_user, which our bus lets own the daemon's name;
# it grants only to processes whose hard RLIMIT_RTTIME is at most
# RTTimeUSecMax (200000 us), and asks polkit for
# org.freedesktop.RealtimeKit1.acquire-real-time, which Debian allows only to
# local sessions (logind). polkitd reads its rules only from /etc/polkit-1 and
# /usr/share/polkit-1, so it runs in a mount namespace of its own where our
# rules folder is bound over /etc/polkit-1/rules.d: nothing of the machine's
# is changed.
#
# Use: desktop_prepare USER (makes $work, the test user, the bus and polkit
# configuration), then bus_up, polkit_up, rtkit_up as needed; desktop_cleanup
# stops every daemon started (newest first) and removes $work.

polkitd=/usr/lib/polkit-1/polkitd
rtkitd=/usr/libexec/rtkit-daemon
rtkit_user=quenlow-rtkitd
daemons=() # pids, stopped newest first

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
failures=0

# Waits for a command to succeed, checking every 50 ms, at most $1 seconds.
wait_for() {
  local limit=$1
  shift
  local tries=$((limit * 20))
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.05
  done
}

show_logs() {
  local log
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- ${log##*/}"; tail -20 "$log"; }
  done
}

desktop_cleanup() {
  local i
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do
    kill "${daemons[i]}" 2>/dev/null
    wait "${daemons[i]}" 2>/dev/null
  done
  daemons=()
  [ -n "${work:-}" ] && rm -rf "$work"
}

desktop_prepare() {
  local user=$1 tool
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: starts system daemons and switches users, so it runs as root only"
    exit 77
  fi
  for tool in dbus-daemon dbus-send setpriv unshare "$polkitd" "$rtkitd" /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
  done
  for account in "$user" "$rtkit_user"; do
    id "$account" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$account" || exit 1
  done
  work=$(mktemp -d /tmp/quenlow-rtkit.XXXXXX)
  chmod 755 "$work"

  # The bus: the system bus's own policies (/usr/share/dbus-1/system.d), which
  # let polkitd and rtkit-daemon own their names, on a socket of our own.
  cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <policy user="$rtkit_user">
    <allow own="org.freedesktop.RealtimeKit1"/>
  </policy>
</busconfig>
CONF

  mkdir -m 755 "$work/rules"
  cat >"$work/rules/50-quenlow-rt.rules" <<RULE
polkit.addRule(function(action, subject) {
    if (action.id == "org.freedesktop.RealtimeKit1.acquire-real-time" && subject.user == "$user")
        return polkit.Result.YES;
});
RULE
  chmod 644 "$work/rules/50-quenlow-rt.rules"
}

bus_up() {
  dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=3 3>"$work/bus.address" \
    >"$work/dbus.log" 2>&1 &
  daemons+=($!)
  wait_for 10 test -s "$work/bus.address" || { fail "the bus did not start"; show_logs; exit 1; }
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system_bus_socket"
}

name_owned() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    "string:$1" 2>/dev/null | grep -q "boolean true"
}

polkit_up() {
  unshare --mount --propagation private sh -c \
    "mount --bind '$work/rules' /etc/polkit-1/rules.d && exec '$polkitd' --no-debug" >"$work/polkitd.log" 2>&1 &
  daemons+=($!)
  wait_for 30 name_owned org.freedesktop.PolicyKit1 || { fail "polkitd did not start"; show_logs; exit 1; }
}

rtkit_up() {
  mkfifo "$work/rtkit.pipe"
  cat "$work/rtkit.pipe" >"$work/rtkit-daemon.log" &
  daemons+=($!)
  "$rtkitd" --stderr --user-name="$rtkit_user" 2>"$work/rtkit.pipe" &
  daemons+=($!)
  wait_for 30 name_owned org.freedesktop.RealtimeKit1 || { fail "rtkit-daemon did not start"; show_logs; exit 1; }
}

