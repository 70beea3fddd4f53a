#!/usr/bin/env bash
# thudmor-snapshot paints every subject at the size it promises, follows a loaded preset, and
# fails cleanly (one message, no file) on bad input. Usage: snapshot_test.sh <thudmor-snapshot>
set -u
snapshot=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The processor creates its preset folder; keep it away from the real home.
export HOME="$work/home" XDG_DATA_HOME="$work/home/data"
mkdir -p "$HOME" "$work/out" "$work/folder.png"

failures=0
fail() { echo "FAIL [$1]: $2"; failures=$((failures + 1)); }

# Width and height from a PNG's header.
png_size() { od -An -j16 -N8 -tu1 "$1" | awk '{ printf "%d x %d\n", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }

subjects=$("$snapshot" --list) || fail "list" "--list failed"
[ -n "$subjects" ] || fail "list" "no subjects"

for subject in $subjects; do
    "$snapshot" --out "$work/out/$subject-1.png" "$subject" >/dev/null || { fail "$subject" "scale 1 failed"; continue; }
    "$snapshot" --scale 2 --out "$work/out/$subject-2.png" "$subject" >/dev/null || { fail "$subject" "scale 2 failed"; continue; }
    read -r w1 _ h1 < <(png_size "$work/out/$subject-1.png")
    read -r w2 _ h2 < <(png_size "$work/out/$subject-2.png")
    [ "$w1" -gt 0 ] && [ "$h1" -gt 0 ] || fail "$subject" "empty picture ($w1 x $h1)"
    [ "$w2" -eq $((2 * w1)) ] && [ "$h2" -eq $((2 * h1)) ] || fail "$subject" "scale 2 gives $w2 x $h2, not twice $w1 x $h1"
done

# Without --out the picture is named after the subject and scale, in the current folder.
(cd "$work/out" && "$snapshot" --scale 1.5 knobs >/dev/null) || fail "default name" "run failed"
[ -f "$work/out/knobs@1.5x.png" ] || fail "default name" "no knobs@1.5x.png"

# A preset that picks the square wave with skew and fold draws other icons than the init patch.
cat >"$work/square.thudmor" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PARAMETERS>
  <PARAM id="osc_waveform" value="3"/>
  <PARAM id="osc_skew" value="-0.6"/>
  <PARAM id="osc_fold" value="0.5"/>
</PARAMETERS>
XML
"$snapshot" --out "$work/out/init.png" waveform-selector >/dev/null
"$snapshot" --preset "$work/square.thudmor" --out "$work/out/square.png" waveform-selector >/dev/null \
    || fail "preset" "loading a preset failed"
cmp -s "$work/out/init.png" "$work/out/square.png" && fail "preset" "the preset changed nothing in the picture"

printf 'not a state' >"$work/bad.state"
printf 'not XML at all' >"$work/bad.thudmor"

# name | arguments (word-split; no spaces inside)
cases=(
    "no component|--scale 2"
    "unknown component|dials"
    "two components|knobs tooltip"
    "unknown option|--bogus knobs"
    "missing scale|knobs --scale"
    "non-numeric scale|--scale big knobs"
    "scale with trailing text|--scale 2x knobs"
    "zero scale|--scale 0 knobs"
    "huge scale|--scale 50 knobs"
    "missing preset|--preset $work/absent.thudmor knobs"
    "not a preset|--preset $work/bad.thudmor knobs"
    "missing state|--state $work/absent.state knobs"
    "not a state|--state $work/bad.state knobs"
    "output folder missing|--out $work/no/such/folder/x.png knobs"
    "output is a folder|--out $work/folder.png knobs"
)

for entry in "${cases[@]}"; do
    name=${entry%%|*}
    read -r -a args <<<"${entry#*|}"
    has_out=0
    for a in "${args[@]}"; do [ "$a" = "--out" ] && has_out=1; done
    [ "$has_out" -eq 1 ] || args+=(--out "$work/bad-result.png")

    if "$snapshot" "${args[@]}" >"$work/stdout" 2>"$work/stderr"; then
        fail "$name" "succeeded"
    fi
    { [ "$(wc -l <"$work/stderr")" -eq 1 ] && grep -q '^thudmor-snapshot: ' "$work/stderr"; } \
        || fail "$name" "not one line of its own on stderr: $(head -c 300 "$work/stderr")"
    [ -e "$work/bad-result.png" ] && { fail "$name" "left a picture behind"; rm -f "$work/bad-result.png"; }
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all snapshot checks passed"
