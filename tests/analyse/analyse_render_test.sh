#!/usr/bin/env bash
# thudmor-analyse on a file thudmor-render wrote, at the renderer's rate and block size, prints
# the reading the renderer's --analyse printed for the same blocks: to the last printed digit
# from float samples, within one step of the last digit from 24-bit ones.
# Usage: analyse_render_test.sh <thudmor-render> <thudmor-analyse>
set -u
render=$1 analyse=$2
here=$(cd "$(dirname "$0")" && pwd)
presets=$here/../../presets/Factory
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

captions=("SUB MONO STABILITY" "PHASE CANCELLATION RISK" "LOW-END DENSITY" "LOW-MID BUILDUP"
          "TRANSIENT AUDIBILITY ON SMALL SPEAKERS" "OVERALL")

# The six values of a score table, one per line.
values_of() {
    local caption
    for caption in "${captions[@]}"; do
        sed -nE "s/^  $caption +([0-9.]+)( .*)?$/\1/p" "$1" | head -1 | grep . || echo missing
    done
}

# The render's reading is taken where the played part ends; with --tail 0 and a whole number of
# samples that is the end of the file, so both programs see exactly the same blocks.
# name | rate | block | seconds | sample format | preset ("" = the init patch) | tolerance
cases=(
    "init-48k|48000|512|1.6|--float||0"
    "init-44k-partial-last-block|44100|256|1|--float||0"
    "reese-96k-block-1000|96000|1000|1.5|--float|Reese/$(ls "$presets/Reese" | head -1)|0"
    "init-48k-24-bit|48000|512|1.6|||0.0015"
)

for entry in "${cases[@]}"; do
    IFS='|' read -r name rate block seconds format preset tolerance <<<"$entry"
    wav=$work/$name.wav
    preset_args=()
    [ -n "$preset" ] && preset_args=(--preset "$presets/$preset")

    if ! "$render" --analyse --seed 3 --rate "$rate" --block "$block" --length "$seconds" --tail 0 $format \
            "${preset_args[@]}" --out "$wav" >"$work/$name.render" 2>&1; then
        fail "$name: render failed: $(cat "$work/$name.render")"
        continue
    fi
    if ! "$analyse" --block "$block" "$wav" >"$work/$name.analyse" 2>&1; then
        fail "$name: analyse failed: $(cat "$work/$name.analyse")"
        continue
    fi

    signal_render=$(grep '^club translation:' "$work/$name.render")
    signal_analyse=$(grep '^club translation:' "$work/$name.analyse")
    [ "$signal_render" = "club translation: signal present" ] || fail "$name: the render has no reading: $signal_render"
    [ "$signal_render" = "$signal_analyse" ] || fail "$name: \"$signal_render\" but \"$signal_analyse\""

    expected=$(values_of "$work/$name.render" | paste -sd ' ')
    got=$(values_of "$work/$name.analyse" | paste -sd ' ')
    awk -v a="$expected" -v b="$got" -v t="$tolerance" 'BEGIN {
        n = split(a, x, " "); m = split(b, y, " ")
        if (n != 6 || m != 6) exit 1
        for (i = 1; i <= n; ++i) {
            if (x[i] == "missing" || y[i] == "missing") exit 1
            d = x[i] - y[i]; if (d < 0) d = -d
            if (t == 0 ? x[i] != y[i] : d > t) exit 1
        }
    }' || fail "$name: render read $expected, analyse $got"
done

[ "$failures" -eq 0 ] && echo "thudmor-analyse reads a rendered file as the renderer's meter did"
exit "$failures"
