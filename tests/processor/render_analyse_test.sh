#!/usr/bin/env bash
# thudmor-render --analyse prints the meter's reading as the played part ends: the signal line, the five
# rows of the score table in order with values in 0..1, and an overall value that is their mean.
# Usage: render_analyse_test.sh <thudmor-render>
set -u
render=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

if ! "$render" --analyse --length 1 --seed 3 --out "$work/a.wav" >"$work/stdout" 2>"$work/stderr"; then
    fail "render failed: $(cat "$work/stderr")"
fi

# The demo bass line on the init patch is plainly audible when the render ends.
grep -q '^club translation: signal present$' "$work/stdout" ||
    fail "no \"signal present\" line in: $(cat "$work/stdout")"

captions=("SUB MONO STABILITY" "PHASE CANCELLATION RISK" "LOW-END DENSITY" "LOW-MID BUILDUP"
          "TRANSIENT AUDIBILITY ON SMALL SPEAKERS" "OVERALL")
values=()
for caption in "${captions[@]}"; do
    line=$(grep -E "^  $caption +[0-9.]+$" "$work/stdout")
    if [ -z "$line" ]; then
        fail "no row \"$caption\" in: $(cat "$work/stdout")"
        values+=(0)
    else
        values+=("${line##* }")
    fi
done
order=$(grep -E '^  [A-Z]' "$work/stdout" | sed -E 's/^  (.*[A-Z]) +[0-9.]+$/\1/' | paste -sd '|')
[ "$order" = "$(IFS='|'; echo "${captions[*]}")" ] || fail "rows out of order: $order"

awk -v v="${values[*]}" 'BEGIN {
    n = split(v, x, " "); sum = 0
    for (i = 1; i < n; ++i) { if (x[i] < 0 || x[i] > 1) exit 1; sum += x[i] }
    d = sum / (n - 1) - x[n]; if (d < 0) d = -d
    exit (d > 0.002)
}' || fail "scores outside 0..1 or overall is not their mean: ${values[*]}"

"$render" --length 0.2 --out "$work/b.wav" >"$work/plain" 2>&1 || fail "plain render failed"
! grep -q "club translation" "$work/plain" || fail "the reading is printed without --analyse"

[ "$failures" -eq 0 ] && echo "thudmor-render --analyse prints the score table"
exit "$failures"
