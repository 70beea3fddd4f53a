#!/usr/bin/env bash
# thudmor-render's tail: by default the render goes on past the processor's tail length until
# the output has stayed below -100 dBFS for 100 ms, so it never ends in a click; --tail fixes
# the tail in seconds. Usage: render_tail_test.sh <thudmor-render>
set -u
render=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/data"
mkdir -p "$HOME"

failures=0
fail() { echo "FAIL [$1]: $2"; failures=$((failures + 1)); }

rate=48000
# Samples written, from the renderer's last line.
written() { sed -n 's/^wrote \([0-9]*\) samples.*/\1/p' "$1"; }
# The largest magnitude in the last 100 ms of a stereo float WAV (the data chunk comes last).
end_peak() {
    tail -c $((rate / 10 * 2 * 4)) "$1" | od -An -f -v |
        awk '{ for (i = 1; i <= NF; ++i) { v = $i < 0 ? -$i : $i; if (v > m) m = v } } END { printf "%.9g\n", m }'
}
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

preset() { printf '<?xml version="1.0" encoding="UTF-8"?>\n<PARAMETERS>%s</PARAMETERS>\n' "$2" >"$work/$1.thudmor"; }
# Delay and reverb ring for seconds past the release the processor reports as its tail.
preset wet '<PARAM id="delay_amount" value="50"/><PARAM id="delay_feedback" value="30"/><PARAM id="reverb_amount" value="60"/>'
# This delay takes more than a minute to fall below -100 dBFS.
preset endless '<PARAM id="delay_amount" value="60"/><PARAM id="delay_feedback" value="60"/>'

for entry in "init patch|" "delay and reverb|--preset $work/wet.thudmor"; do
    name=${entry%%|*}
    read -r -a args <<<"${entry#*|}"
    "$render" --length 1 --seed 3 --float --rate $rate "${args[@]}" --out "$work/$name.wav" >"$work/stdout" 2>"$work/stderr" ||
        { fail "$name" "render failed: $(cat "$work/stderr")"; continue; }
    samples=$(written "$work/stdout")
    [ "${samples:-0}" -ge $((rate + rate / 5)) ] || fail "$name" "$samples samples: shorter than the played second and the 0.2 s release"
    peak=$(end_peak "$work/$name.wav")
    below "$peak" 0.00001 || fail "$name" "the last 100 ms peak at $peak, not below -100 dBFS"
done

# A tail that does not die away ends a minute past the processor's tail length (at most 8 s).
"$render" --length 1 --seed 3 --float --rate $rate --preset "$work/endless.thudmor" --out "$work/endless.wav" >"$work/stdout" 2>"$work/stderr" ||
    fail "endless tail" "render failed: $(cat "$work/stderr")"
samples=$(written "$work/stdout")
[ "${samples:-0}" -ge $((61 * rate)) ] && [ "${samples:-0}" -le $((69 * rate)) ] ||
    fail "endless tail" "$samples samples, expected the played second, the tail length and one minute"

# A fixed tail is exactly that long, audible or not; 0 ends with the played length.
for tail in 0.05 0; do
    "$render" --length 1 --seed 3 --float --rate $rate --tail "$tail" --out "$work/fixed.wav" >"$work/stdout" 2>"$work/stderr" ||
        { fail "tail $tail" "render failed: $(cat "$work/stderr")"; continue; }
    expected=$(awk -v t="$tail" -v r=$rate 'BEGIN { printf "%d\n", (1 + t) * r + 0.5 }')
    [ "$(written "$work/stdout")" = "$expected" ] || fail "tail $tail" "wrote $(written "$work/stdout") samples, expected $expected"
done

[ "$failures" -eq 0 ] && echo "thudmor-render tails end below -100 dBFS, or where --tail says"
exit "$failures"
