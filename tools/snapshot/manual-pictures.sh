#!/usr/bin/env bash
# Redraws the user manual's pictures (docs/manual/images) with a factory preset, in a private
# preset folder into which the plug-in writes its factory bank on the first start.
# Usage: tools/snapshot/manual-pictures.sh [thudmor-snapshot]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
snapshot=$(realpath "${1:-build/thudmor-snapshot}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export HOME="$work/home" XDG_DATA_HOME="$work/home/data" TZ=UTC
preset="$XDG_DATA_HOME/Thudmor/Presets/Factory/Reese/Classic Reese.thudmor"
# The processor writes its factory bank into the empty preset folder as it starts, before it
# loads the preset, so the top bar shows the preset inside its folder.
images=docs/manual/images
mkdir -p "$images"

"$snapshot" editor --preset "$preset" --out "$images/editor.png"
"$snapshot" editor-playing --preset "$preset" --out "$images/editor-playing.png"
"$snapshot" editor-scope --preset "$preset" --out "$images/editor-scope.png"
