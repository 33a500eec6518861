#!/usr/bin/env bash
# Renders the PNG sizes of the menu icons from their SVGs (committed beside them, so the build
# needs no SVG renderer). Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/icons"
for svg in *.svg; do
  for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" "$svg" -o "${svg%.svg}-$size.png"
  done
done
