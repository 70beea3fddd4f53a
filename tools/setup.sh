#!/usr/bin/env bash
# Installs what is missing, builds Thudmor, renders the demo bass line with the init patch and
# says where the plug-ins are.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

thudmor_install_packages
thudmor_build

demo="$THUDMOR_BUILD/thudmor-demo.wav"
"$THUDMOR_BUILD/thudmor-render" --seed 1 --out "$demo"

artefacts="$THUDMOR_BUILD/Thudmor_artefacts/Release"
cat <<MESSAGE

Thudmor is built.
  VST3 plug-in:  $artefacts/VST3/Thudmor.vst3
  LV2 plug-in:   $artefacts/LV2/Thudmor.lv2
  Standalone:    $artefacts/Standalone/Thudmor
  Renderer:      $THUDMOR_BUILD/thudmor-render
  Demo render:   $demo

Install for your user (~/.vst3, ~/.lv2, ~/.local), no root needed:
  cmake --install "$THUDMOR_BUILD"
Or build the Debian package (/usr/lib/vst3, /usr/lib/lv2, /usr/bin) and install it as root:
  "$THUDMOR_ROOT/tools/package.sh" && sudo dpkg -i "$THUDMOR_BUILD"/thudmor_*.deb
MESSAGE
