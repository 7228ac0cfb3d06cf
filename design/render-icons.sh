#!/bin/sh
# Renders the Plim mark into the page logo, the bundle/window icons and the
# installed hicolor icon sizes.
# Needs rsvg-convert (librsvg2-bin) and convert (imagemagick).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
svg="$here/logo.svg"
icons="$root/icons"
mkdir -p "$icons"

rsvg-convert -w 512 -h 512 "$svg" -o "$root/ui/logo.png"
rsvg-convert -w 32 -h 32 "$svg" -o "$icons/32x32.png"
rsvg-convert -w 128 -h 128 "$svg" -o "$icons/128x128.png"
rsvg-convert -w 256 -h 256 "$svg" -o "$icons/128x128@2x.png"
rsvg-convert -w 512 -h 512 "$svg" -o "$icons/icon.png"
# The remaining installed hicolor sizes (32, 128, 256 and 512 are the files above).
rsvg-convert -w 48 -h 48 "$svg" -o "$icons/48x48.png"
rsvg-convert -w 64 -h 64 "$svg" -o "$icons/64x64.png"
# The window icon is carried inside the executable as raw 32x32 RGBA.
convert "$icons/32x32.png" -depth 8 rgba:"$icons/32x32.rgba"

size=$(wc -c < "$icons/32x32.rgba")
if [ "$size" -ne 4096 ]; then
  echo "icons/32x32.rgba is $size bytes, expected 4096" >&2
  exit 1
fi
