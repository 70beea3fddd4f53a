#!/usr/bin/env bash
# Checks that the reference LV2 host library finds the built bundle as a MIDI instrument with a
# stereo output. Usage: lv2_bundle_test.sh <folder holding Thudmor.lv2> <plug-in URI>
set -u
lv2_dir=$1
uri=$2

info=$(LV2_PATH="$lv2_dir" lv2info "$uri" 2>&1) || { echo "lv2info could not load $uri from $lv2_dir:"; echo "$info"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

grep -Eq '^[[:space:]]*Name:[[:space:]]+Thudmor$' <<<"$info" || fail "plug-in name is not Thudmor"

# One line per port: the types lv2info lists for it.
ports=$(awk '/^\tPort [0-9]+:/ { if (p) print p; p = "" } /Type:|^\t\t +http/ { p = p " " $NF } END { if (p) print p }' <<<"$info")

audio_out=$(grep 'lv2core#AudioPort' <<<"$ports" | grep -c 'lv2core#OutputPort')
audio_in=$(grep 'lv2core#AudioPort' <<<"$ports" | grep -c 'lv2core#InputPort')
atom_in=$(grep 'atom#AtomPort' <<<"$ports" | grep -c 'lv2core#InputPort')

[ "$audio_out" -eq 2 ] || fail "expected 2 audio outputs, found $audio_out"
[ "$audio_in" -eq 0 ] || fail "expected no audio inputs, found $audio_in"
[ "$atom_in" -ge 1 ] || fail "no atom input port"

# lv2info does not print the event types, so read them from the bundle the host loaded.
bundle=$(sed -n 's|^[[:space:]]*Bundle:[[:space:]]*file://||p' <<<"$info" | head -n 1)
awk '/a lv2:InputPort , atom:AtomPort/ { inPort = 1 } inPort && /midi:MidiEvent/ { found = 1 } inPort && /lv2:symbol/ { inPort = 0 } END { exit found ? 0 : 1 }' \
    "${bundle}dsp.ttl" || fail "the atom input does not take MIDI events (${bundle}dsp.ttl)"
grep -q 'a lv2:InstrumentPlugin' "${bundle}dsp.ttl" || fail "not declared as an instrument"

if [ "$failures" -ne 0 ]; then
    echo "$info"
    exit 1
fi
echo "lv2info finds $uri: an instrument with 2 audio outputs and a MIDI atom input"
