#!/usr/bin/env bash
# thudmor-render with presets and states: bad files fail with one line and leave nothing behind;
# a state saved by one run restores the same sound in the next. Usage: render_state_test.sh <thudmor-render>
set -u
render=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Keep the processor's preset folder away from the real home.
export HOME="$work/home" XDG_DATA_HOME="$work/home/data"
mkdir -p "$HOME" "$work/out"

printf 'not xml at all\n' >"$work/bad.thudmor"
printf 'garbage state' >"$work/bad.state"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<PARAMETERS><PARAM id="osc_waveform" value="3"/><PARAM id="filter_cutoff" value="3000"/></PARAMETERS>\n' >"$work/square.thudmor"

failures=0
fail() { echo "FAIL [$1]: $2"; failures=$((failures + 1)); }

# A real state cut short before its root closes: the plug-in would drop it, so the render must fail.
"$render" --length 0.2 --save-state "$work/full.state" --out "$work/full.wav" >/dev/null 2>&1 || fail "reference state" "not written"
head -c $(($(stat -c %s "$work/full.state") - 20)) "$work/full.state" >"$work/cut.state"

cases=(
    "missing preset|--preset $work/absent.thudmor"
    "preset is not XML|--preset $work/bad.thudmor"
    "preset is a folder|--preset $work/out"
    "missing state|--state $work/absent.state"
    "state is not a state|--state $work/bad.state"
    "state cut short|--state $work/cut.state"
    "save-state folder missing|--save-state $work/no/such/x.state"
    "save-state is a folder|--save-state $work/out"
    "save-state without value|--save-state"
)

for entry in "${cases[@]}"; do
    name=${entry%%|*}
    read -r -a args <<<"${entry#*|}"
    (cd "$work" && "$render" --length 0.2 --out "$work/out/result.wav" "${args[@]}" >"$work/stdout" 2>"$work/stderr")
    status=$?
    [ "$status" -ne 0 ] || fail "$name" "exit status 0"
    [ "$status" -lt 128 ] || fail "$name" "crashed with status $status"
    # Debug builds of the framework announce their version on stderr; that line is not ours.
    lines=$(grep -cv '^JUCE v' "$work/stderr")
    [ "$lines" -eq 1 ] || fail "$name" "expected one line on stderr, got $lines: $(cat "$work/stderr")"
    leftovers=$(find "$work/out" -mindepth 1 | wc -l)
    [ "$leftovers" -eq 0 ] || fail "$name" "left files behind: $(find "$work/out" -mindepth 1)"
    rm -rf "$work/out" && mkdir "$work/out"
done

# The saved state carries the preset's values, and restoring it gives the same parameters and sound.
live_parameters() { tail -c +9 "$1" | tr -d '\000' | sed 's/<AB_SLOT_A>.*//'; }
common=(--length 0.5 --rate 22050 --seed 3)
"$render" "${common[@]}" --preset "$work/square.thudmor" --save-state "$work/out/square.state" --out "$work/out/preset.wav" \
    >"$work/stdout" 2>"$work/stderr" || fail "preset render" "failed: $(cat "$work/stderr")"
[ -s "$work/out/square.state" ] || fail "save-state" "no state written"
grep -q "square.state" "$work/stdout" || fail "save-state" "does not say where it wrote the state"
grep -aq '<PARAM id="osc_waveform" value="3' "$work/out/square.state" || fail "save-state" "the preset's waveform is not in the state"

"$render" "${common[@]}" --state "$work/out/square.state" --save-state "$work/out/again.state" --out "$work/out/state.wav" \
    >/dev/null 2>"$work/stderr" || fail "state render" "failed: $(cat "$work/stderr")"
[ "$(live_parameters "$work/out/square.state")" = "$(live_parameters "$work/out/again.state")" ] \
    || fail "state round trip" "the restored parameters differ"
cmp -s "$work/out/preset.wav" "$work/out/state.wav" || fail "state render" "the saved state renders differently"
[ "$(find "$work/out" -name '*_temp*' | wc -l)" -eq 0 ] || fail "temporary files" "left behind: $(ls "$work/out")"

# A preset in a subfolder of the preset root that links to a folder elsewhere: the state keeps
# naming it, through a restore and the next save; one that leaves the root through the link
# is dropped.
mkdir -p "$work/shared" "$XDG_DATA_HOME/Thudmor/Presets"
cp "$work/square.thudmor" "$work/shared/Linked.thudmor"
ln -s "$work/shared" "$XDG_DATA_HOME/Thudmor/Presets/Shared"
preset_reference() { tail -c +9 "$1" | tr -d '\000' | grep -o '<PRESET_STATE[^>]*' | grep -o 'relativePath="[^"]*"'; }
"$render" --length 0.1 --preset "$XDG_DATA_HOME/Thudmor/Presets/Shared/Linked.thudmor" --save-state "$work/out/linked.state" \
    --out "$work/out/linked.wav" >/dev/null 2>"$work/stderr" || fail "linked preset" "failed: $(cat "$work/stderr")"
[ "$(preset_reference "$work/out/linked.state")" = 'relativePath="Shared/Linked.thudmor"' ] \
    || fail "linked preset" "the state names $(preset_reference "$work/out/linked.state")"
"$render" --length 0.1 --state "$work/out/linked.state" --save-state "$work/out/linked-again.state" \
    --out "$work/out/linked-again.wav" >/dev/null 2>"$work/stderr" || fail "linked state" "failed: $(cat "$work/stderr")"
[ "$(preset_reference "$work/out/linked-again.state")" = 'relativePath="Shared/Linked.thudmor"' ] \
    || fail "linked state round trip" "the next state names $(preset_reference "$work/out/linked-again.state")"

# The framework's binary wrapping of a state: magic, little-endian size, the XML and a NUL.
wrap_state() {
    local size=$(($(stat -c %s "$1") + 1))
    {
        printf 'VC2!'
        printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((size & 255)) $(((size >> 8) & 255)) $(((size >> 16) & 255)) $(((size >> 24) & 255)))"
        cat "$1"
        printf '\000'
    } >"$2"
}
cp "$work/square.thudmor" "$work/outside.thudmor"
tail -c +9 "$work/out/linked.state" | tr -d '\000' \
    | sed -e 's|relativePath="[^"]*"|relativePath="Shared/../../outside.thudmor"|' \
          -e "s|absolutePath=\"[^\"]*\"|absolutePath=\"$XDG_DATA_HOME/Thudmor/Presets/Shared/../../outside.thudmor\"|" >"$work/escape.xml"
wrap_state "$work/escape.xml" "$work/escape.state"
"$render" --length 0.1 --state "$work/escape.state" --save-state "$work/out/escape-again.state" \
    --out "$work/out/escape.wav" >/dev/null 2>"$work/stderr" || fail "escaping state" "failed: $(cat "$work/stderr")"
[ -z "$(preset_reference "$work/out/escape-again.state" | grep -v '""')" ] \
    || fail "escaping state" "a preset outside the root was adopted: $(preset_reference "$work/out/escape-again.state")"

# The states above name presets; a render still writes nothing into the preset folder.
[ ! -e "$XDG_DATA_HOME/Thudmor/Presets/Factory" ] || fail "preset folder" "the render wrote the factory bank"

[ "$failures" -eq 0 ] && echo "thudmor-render preset and state cases behave"
exit "$failures"
