#!/usr/bin/env bash
# Redraws the README's pictures: the editor with a preset from a subfolder of the preset folder,
# and the same preset's information dialog. Usage: tools/snapshot/readme-pictures.sh [thudmor-snapshot]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
snapshot=$(realpath "${1:-build/thudmor-snapshot}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A private preset folder, so the pictures never depend on (or touch) the user's own presets.
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" TZ=UTC
preset="$XDG_DATA_HOME/Thudmor/Presets/Bass/Reese/Rolling Reese.thudmor"
mkdir -p "$(dirname "$preset")"
cat >"$preset" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PARAMETERS>
  <PARAM id="osc_waveform" value="2"/>
  <PARAM id="osc_skew" value="0.25"/>
  <PARAM id="osc_fold" value="0.3"/>
  <PARAM id="filter_cutoff" value="640"/>
  <PARAM id="filter_reso" value="0.35"/>
  <PARAM id="saturation_amount" value="0.55"/>
  <PARAM id="sub_volume" value="0.45"/>
  <PARAM id="width" value="0.4"/>
  <PARAM id="playground_drift" value="42"/>
  <METADATA created="2026-11-02T18:40:00.000Z" updated="2026-12-20T09:15:00.000Z" creator="Mara K."
            style="Neuro / DnB" comments="Reese with a slow drift.&#10;Open the filter for the drop."/>
</PARAMETERS>
XML

mkdir -p docs/images
"$snapshot" editor --scale 1 --preset "$preset" --out docs/images/editor.png
"$snapshot" metadata-dialog --scale 1 --preset "$preset" --out docs/images/metadata-dialog.png
