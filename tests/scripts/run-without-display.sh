#!/usr/bin/env bash
# ./run on a machine without a desktop: it still builds, then explains how to
# try Quenlow and fails without starting it (which would abort with a core).
# The build steps are stand-ins here, so the test takes no build time; the
# stand-in executable records that it was started.
set -euo pipefail
source_dir=$1
work=$(mktemp -d /tmp/quenlow-run-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree/scripts" "$work/bin"
cp "$source_dir/run" "$work/tree/run"
printf '#!/bin/sh\necho "$@" >>install-calls\n' >"$work/tree/scripts/install-deps.sh"
cat >"$work/bin/cmake" <<'STUB'
#!/bin/sh
# A build leaves an executable that tells on itself when started.
mkdir -p build-release
printf '#!/bin/sh\ntouch started\n' >build-release/quenlow
chmod +x build-release/quenlow
echo "$@" >>cmake-calls
STUB
chmod +x "$work/tree/run" "$work/tree/scripts/install-deps.sh" "$work/bin/cmake"

fail() { echo "FAIL: $*" >&2; exit 1; }

cd "$work/tree"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$work/bin:$PATH" ./run >out 2>err || status=$?
[ "$status" -ne 0 ] || fail "./run without a display exits 0"
[ "$status" -lt 128 ] || fail "./run ended by a signal ($status)"
grep -q -- "--build" cmake-calls || fail "./run did not build first"
[ "$(cat install-calls)" = run ] || fail "./run asks for other packages than running needs: $(cat install-calls)"
[ ! -e started ] || fail "./run started the program without a display"
grep -q "needs a graphical session" err || fail "no explanation on standard error: $(cat err)"
grep -q "Using it from another machine" err || fail "no way to use it without a desktop: $(cat err)"
# No hint may start a window nobody sees or a server open to the network.
! grep -qE "xvfb-run|QT_QPA_PLATFORM=vnc" err || fail "an unsafe or idle hint: $(cat err)"
grep -q -- "-DQUENLOW_TESTS=OFF" cmake-calls || fail "./run configures the tests too"

# With a display (or a platform chosen by hand) the program is started.
for env_var in DISPLAY=:99 WAYLAND_DISPLAY=wayland-0 QT_QPA_PLATFORM=vnc; do
  rm -f started
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$env_var" PATH="$work/bin:$PATH" ./run >out 2>err ||
    fail "./run with $env_var failed: $(cat err)"
  [ -e started ] || fail "./run with $env_var did not start the program"
done
echo "ok"
