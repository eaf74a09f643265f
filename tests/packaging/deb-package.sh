#!/usr/bin/env bash
# Builds the Debian package with CPack and checks what it holds; as root it also
# installs and removes it and checks that nothing is left behind.
set -euo pipefail
build_dir=$1
work=$(mktemp -d /tmp/quenlow-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT

(cd "$work" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" >cpack.log 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/*.deb)
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/quenlow ./usr/bin/quenlow-monitor ./usr/share/applications/quenlow.desktop \
         ./usr/share/icons/hicolor/scalable/apps/quenlow.svg; do
  grep -q " $f\$" <<<"$contents" || { echo "missing in package: $f"; exit 1; }
done
dpkg-deb --field "$deb" Depends | grep -q libqt6widgets6 || { echo "package does not depend on Qt"; exit 1; }
dpkg-deb --field "$deb" Depends | grep -q libdbus-1-3 || { echo "package does not depend on libdbus"; exit 1; }
# Real-time priority for an ordinary user comes from RealtimeKit.
dpkg-deb --field "$deb" Recommends | grep -qw rtkit || { echo "package does not recommend rtkit"; exit 1; }

if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W quenlow >/dev/null 2>&1; then
  dpkg -i "$deb" >/dev/null
  trap 'dpkg -r quenlow >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
  test -x /usr/bin/quenlow && test -x /usr/bin/quenlow-monitor
  dpkg -r quenlow >/dev/null
  ! test -e /usr/bin/quenlow && ! test -e /usr/share/applications/quenlow.desktop
  echo "installed and removed cleanly"
fi
echo "package ok: $(basename "$deb")"
