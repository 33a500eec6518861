#!/usr/bin/env bash
# Renders the PNG sizes of the menu icons from their SVGs (committed beside them, so the build
# needs no SVG renderer). Needs rsvg-convert (Debian package librsvg2-bin).
# The 16-pixel icon has a drawing of its own (<id>-16.svg): fewer, simpler shapes on whole
# pixels, as a downscaled drawing blurs at that size.
set -euo pipefail
cd "$(dirname "$0")/icons"
for svg in *.svg; do
  case "$svg" in *-16.svg) continue ;; esac
  id="${svg%.svg}"
  for size in 16 24 32 48 64 128 256; do
    source="$svg"
    if [ "$size" = 16 ] && [ -f "$id-16.svg" ]; then source="$id-16.svg"; fi
    rsvg-convert -w "$size" -h "$size" "$source" -o "$id-$size.png"
  done
done
