#!/usr/bin/env bash
# Rasterises thudmor.svg to the PNG sizes the desktop's icon theme takes. Run after editing the
# SVG and commit the PNGs with it (needs rsvg-convert, Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
for size in 48 128 256; do
    rsvg-convert -w "$size" -h "$size" thudmor.svg -o "thudmor-$size.png"
done
