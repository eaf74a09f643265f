# Sourced by each test machine's first process: the busybox applets, the
# kernel's file systems, and the helpers the cases share. "@Q " lines reach
# the host on the console.
/bin/busybox --install -s /bin
mkdir -p /proc /sys /dev /tmp
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
export PATH=/bin

mark() { echo "@Q $*"; }
# Waits until the shell condition holds, checking every 10 ms, for at most 30 s.
wait_until() {
  tries=3000
  until eval "$1"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || { mark timeout "$1"; return 1; }
    usleep 10000
  done
}
finish() { mark finished; sync; poweroff -f; }
