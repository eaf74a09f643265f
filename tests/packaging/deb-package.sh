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
for f in ./usr/bin/quenlow ./usr/bin/quenlow-monitor ./usr/bin/quenlowctl ./usr/share/applications/quenlow.desktop \
         ./usr/share/icons/hicolor/scalable/apps/quenlow.svg ./usr/share/mime/packages/quenlow.xml \
         ./usr/share/doc/quenlow/copyright ./usr/share/doc/quenlow/changelog.gz \
         ./usr/share/man/man1/quenlow.1.gz ./usr/share/man/man1/quenlow-monitor.1.gz \
         ./usr/share/man/man1/quenlowctl.1.gz; do
  grep -q " $f\$" <<<"$contents" || { echo "missing in package: $f"; exit 1; }
done
# A double-click on a pattern file opens it: the desktop entry takes the file
# and names the type the package registers.
dpkg-deb -x "$deb" "$work/root"
desktop="$work/root/usr/share/applications/quenlow.desktop"
desktop-file-validate "$desktop" || { echo "desktop-file-validate refuses the desktop entry"; exit 1; }
grep -qx 'Exec=quenlow %f' "$desktop" || { echo "the desktop entry does not pass the file (%f)"; exit 1; }
grep -qx 'MimeType=application/x-quenlow-pattern;' "$desktop" || { echo "the desktop entry names no pattern type"; exit 1; }
mime="$work/root/usr/share/mime/packages/quenlow.xml"
grep -q '<mime-type type="application/x-quenlow-pattern">' "$mime" || { echo "no pattern MIME type"; exit 1; }
grep -q '<glob pattern="\*.qpat"/>' "$mime" || { echo "the MIME type has no *.qpat glob"; exit 1; }
# The type database built from the package's file knows a pattern by name and by its first line.
mkdir -p "$work/mime/packages"
cp "$mime" "$work/mime/packages/"
update-mime-database "$work/mime" >/dev/null 2>&1
grep -q '^application/x-quenlow-pattern:\*\.qpat$' "$work/mime/globs" || { echo "*.qpat not in the built globs"; exit 1; }
grep -qa 'Quenlow pattern ' "$work/mime/magic" || { echo "the first line is not in the built magic"; exit 1; }
dpkg-deb --field "$deb" Depends | grep -q libqt6widgets6 || { echo "package does not depend on Qt"; exit 1; }
dpkg-deb --field "$deb" Depends | grep -q libdbus-1-3 || { echo "package does not depend on libdbus"; exit 1; }
dpkg-deb --field "$deb" Depends | grep -q libserialport0 || { echo "package does not depend on libserialport"; exit 1; }
# A synopsis and a long description of more than one paragraph.
description=$(dpkg-deb --field "$deb" Description)
[ "$(wc -l <<<"$description")" -ge 5 ] || { echo "the description has no long part: $description"; exit 1; }
grep -qx " \." <<<"$description" || { echo "the long description has one paragraph only: $description"; exit 1; }

# Debian's own judgement: no error and no warning, and nothing overridden.
lintian_log="$work/lintian.log"
status=0
lintian --fail-on error,warning --display-level ">=warning" --show-overrides --tag-display-limit 0 "$deb" \
  >"$lintian_log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || grep -qE "^[EWO]: " "$lintian_log"; then
  echo "lintian finds fault with the package:"
  cat "$lintian_log"
  exit 1
fi

# The manual pages read cleanly and the changelog is the package's version.
extract="$work/extract"
dpkg-deb -x "$deb" "$extract"
for page in quenlow quenlow-monitor quenlowctl; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$extract/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page.1: $warnings"; exit 1; }
done
version=$(dpkg-deb --field "$deb" Version)
zcat "$extract/usr/share/doc/quenlow/changelog.gz" | head -1 | grep -q "^quenlow ($version) " ||
  { echo "the changelog's first entry is not version $version"; exit 1; }
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "$extract/usr/share/doc/quenlow/copyright" || { echo "the copyright file is not machine-readable"; exit 1; }

# Real-time priority for an ordinary user comes from RealtimeKit.
dpkg-deb --field "$deb" Recommends | grep -qw rtkit || { echo "package does not recommend rtkit"; exit 1; }

if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W quenlow >/dev/null 2>&1; then
  dpkg -i "$deb" >/dev/null
  trap 'dpkg -r quenlow >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
  test -x /usr/bin/quenlow && test -x /usr/bin/quenlow-monitor && test -x /usr/bin/quenlowctl
  # shared-mime-info's trigger has put the type into the system's database.
  grep -q '^application/x-quenlow-pattern:\*\.qpat$' /usr/share/mime/globs || { echo "type not registered"; exit 1; }

  # A user of the installed copy keeps their settings from start to start, in
  # their own folders. Ended with SIGTERM, as at logout; the log line shows the
  # window is up. Offscreen, so no display is needed.
  home="$work/home"
  mkdir -p "$home/.config/quenlow"
  touch "$home/port"
  printf '[frmMain]\nAlwaysOnTop="1"\n[Logging]\nLogToFile=1\n' >"$home/.config/quenlow/quenlow.ini"
  chmod 755 "$work"
  chown -R nobody:nogroup "$home"
  for start in 1 2; do
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
      env -i HOME="$home" QT_QPA_PLATFORM=offscreen QUENLOW_LPT1="$home/port" /usr/bin/quenlow &
    pid=$!
    for _ in $(seq 100); do
      [ "$(grep -c "Application started" "$home/.local/state/quenlow/quenlow.log" 2>/dev/null)" = "$start" ] && break
      sleep 0.1
    done
    kill -TERM "$pid"
    wait "$pid" || { echo "the installed copy did not end cleanly on SIGTERM"; exit 1; }
  done
  ini=$(cat "$home/.config/quenlow/quenlow.ini")
  grep -q "^AlwaysOnTop=1" <<<"$ini" || { echo "settings lost between starts: $ini"; exit 1; }
  grep -q "^AppWidth=" <<<"$ini" || { echo "settings not saved in the user's folder: $ini"; exit 1; }
  ! test -e /usr/bin/quenlow.ini || { echo "settings written beside the installed executable"; exit 1; }
  echo "the installed copy keeps a user's settings"
  dpkg -r quenlow >/dev/null
  ! test -e /usr/bin/quenlow && ! test -e /usr/share/applications/quenlow.desktop
  echo "installed and removed cleanly"
fi
echo "package ok: $(basename "$deb")"
