#!/bin/sh
# Renders packaging/quenlow.svg into quenlow.ico (16 to 256 pixels), the
# icon resource of quenlow.exe. Needs rsvg-convert (librsvg2-bin) and
# ImageMagick's convert; run it after changing the SVG and commit the result.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 24 32 48 64 256; do
    rsvg-convert -w "$size" -h "$size" "$here/../quenlow.svg" -o "$work/$size.png"
done
convert "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" "$work/64.png" "$work/256.png" "$here/quenlow.ico"
