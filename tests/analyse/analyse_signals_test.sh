#!/usr/bin/env bash
# thudmor-analyse on signals whose reading follows from the analysis' formulas: a centred 60 Hz
# sine in every sample format it reads (mono too), the same sine with the right channel
# inverted (the mid is silent: waiting), silence, files shorter than and exactly as long as the
# first window, and a wide middle section that the worst stretch must find. Then JSON, the
# picture, and a table of bad files and options with their exit codes.
# Usage: analyse_signals_test.sh <thudmor_analyse_fixtures> <thudmor-analyse>
set -u
make_fixtures=$1 analyse=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fx=$work/fixtures

failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

"$make_fixtures" "$fx" || { echo "FAIL: cannot write the fixtures"; exit 1; }

# value CAPTION FILE: the score printed on the row.
value() { sed -nE "s/^  $1 +([0-9.]+) .*$/\1/p" "$2" | head -1; }
row_verdict() { sed -nE "s/^  $1 +[0-9.]+  ([A-Z]+) .*$/\1/p" "$2" | head -1; }
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(a != "" && d <= t) }'; }

# A centred 60 Hz sine: correlation 1, no mono loss and a crest factor of 3 dB give 1 on the
# first three rows. The one-pole bands put 0.263 of the mid in 120-300 Hz (score 0.885) and
# leave content above 700 Hz at 0.51-0.52 of the 18 % target; overall 0.879.
for file in sine60-wav16.wav sine60-wav24.wav sine60-int32.wav sine60-float.wav sine60-aiff24.aiff sine60-mono.wav; do
    out=$work/$file.out
    if ! "$analyse" "$fx/$file" >"$out" 2>"$work/$file.err"; then
        fail "$file: exit $? ($(cat "$work/$file.err"))"
        continue
    fi
    grep -q '^club translation: signal present$' "$out" || fail "$file: no reading: $(cat "$out")"
    for caption in "SUB MONO STABILITY" "PHASE CANCELLATION RISK" "LOW-END DENSITY"; do
        [ "$(value "$caption" "$out")" = "1.000" ] && [ "$(row_verdict "$caption" "$out")" = "GOOD" ] ||
            fail "$file: $caption is not 1.000 GOOD: $(grep "$caption" "$out")"
    done
    near "$(value "LOW-MID BUILDUP" "$out")" 0.885 0.01 || fail "$file: low-mid buildup $(value "LOW-MID BUILDUP" "$out"), not 0.885"
    near "$(value "TRANSIENT AUDIBILITY ON SMALL SPEAKERS" "$out")" 0.51 0.02 ||
        fail "$file: small-speaker score $(value "TRANSIENT AUDIBILITY ON SMALL SPEAKERS" "$out"), not 0.51"
    [ "$(row_verdict "TRANSIENT AUDIBILITY ON SMALL SPEAKERS" "$out")" = "CHECK" ] || fail "$file: small-speaker row is not CHECK"
    near "$(value OVERALL "$out")" 0.879 0.004 && grep -qE '^  OVERALL +[0-9.]+  CLUB READY 88% GOOD$' "$out" ||
        fail "$file: overall is not 0.879, 88% GOOD: $(grep OVERALL "$out")"
done

# A mono file is a mono bus: the right channel reads as the left, so the table is the stereo one.
rows() { grep -E '^  [A-Z -]+ +[0-9]\.[0-9]{3}  ' "$1"; }
[ "$(rows "$work/sine60-mono.wav.out" | wc -l)" = 6 ] && diff <(rows "$work/sine60-wav24.wav.out") <(rows "$work/sine60-mono.wav.out") >/dev/null ||
    fail "the mono sine reads differently from the same sine in stereo"

# Waiting: every score 0, no stretch.
for file in sine60-inverted.wav silence.wav short.wav; do
    out=$work/$file.out
    "$analyse" "$fx/$file" >"$out" 2>&1 || fail "$file: exit $?"
    grep -q '^club translation: no signal (waiting)$' "$out" || fail "$file: not waiting: $(cat "$out")"
    [ "$(grep -cE '^  [A-Z -]+ +0\.000  WAIT +\[-----\]$' "$out")" = 5 ] || fail "$file: rows are not all 0 WAIT: $(cat "$out")"
    grep -qE '^  OVERALL +0\.000  NO SIGNAL 0% WAITING$' "$out" || fail "$file: $(grep OVERALL "$out")"
    grep -q '^  worst stretch: none (no reading)$' "$out" || fail "$file: a worst stretch without a reading"
done
grep -q 'ends before the first window (2400 samples)' "$work/short.wav.out" || fail "short.wav: no note that the first window never closed"
! grep -q 'ends before the first window' "$work/silence.wav.out" || fail "silence.wav: the first window did close"

"$analyse" "$fx/first-window.wav" >"$work/first.out" 2>&1 || fail "first-window.wav: exit $?"
grep -q '^club translation: signal present$' "$work/first.out" || fail "exactly the first window gives no reading"

# The right channel a quarter period late from 2 s to 4 s: low-band correlation 0 pulls the
# overall score below the good band a few windows in, and the sub row falls furthest.
out=$work/wide.out
"$analyse" "$fx/wide-middle.wav" >"$out" 2>&1 || fail "wide-middle.wav: exit $?"
worst=$(sed -n 's/^  worst stretch: //p' "$out")
best=$(sed -n 's/^  best stretch:  //p' "$out")
start=$(sed -nE 's/^0:([0-9.]+) for .*/\1/p' <<<"$worst")
near "$start" 2.5 0.5 || fail "the worst stretch starts at '$start', not within 2-3 s: $worst"
grep -qE 'overall 0\.[0-9]+ (CHECK LOW END|MONO RISK), lowest SUB MONO STABILITY ' <<<"$worst" || fail "worst stretch: $worst"
grep -qE '^0:00\.00 for .* GOOD, lowest ' <<<"$best" || fail "the best stretch is not the centred start: $best"

# JSON: the same reading, more digits.
if command -v python3 >/dev/null; then
    "$analyse" --json "$fx/wide-middle.wav" "$fx/missing.wav" >"$work/out.json" 2>"$work/json.err"
    status=$?
    [ "$status" = 1 ] || fail "--json with a missing file: exit $status"
    python3 - "$work/out.json" "$out" <<'PY' || fail "JSON does not match the text: $(cat "$work/out.json")"
import json, re, sys
entries = json.load(open(sys.argv[1]))
text = open(sys.argv[2]).read()
assert len(entries) == 2 and "error" in entries[1] and entries[1]["error"] == "no such file"
e = entries[0]
rows = dict(re.findall(r"^  ([A-Z][A-Z -]+?) +([0-9.]+)  ", text, re.M))
for row in e["rows"]:
    assert "%.3f" % row["score"] == rows[row["name"]], row
assert "%.3f" % e["overall"] == rows["OVERALL"]
assert e["signal_present"] and e["channels"] == 2 and e["sample_rate"] == 48000 and e["samples"] == 288000
w = e["worst_stretch"]
assert 2.0 <= w["start_seconds"] <= 3.0 and w["lowest"]["name"] == "SUB MONO STABILITY", w
assert e["best_stretch"]["start_seconds"] == 0
PY
fi

# The picture: a PNG of the documented size; with several files, one per file.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }
"$analyse" --plot "$work/plot.png" "$fx/wide-middle.wav" >/dev/null 2>&1 || fail "--plot: exit $?"
[ "$(head -c 8 "$work/plot.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "--plot wrote no PNG"
[ "$(png_size "$work/plot.png")" = 1600x1000 ] || fail "the picture is $(png_size "$work/plot.png"), not 1600x1000"
"$analyse" --plot "$work/many.png" "$fx/silence.wav" "$fx/short.wav" >/dev/null 2>&1 || fail "--plot of two files: exit $?"
[ -f "$work/many-1.png" ] && [ -f "$work/many-2.png" ] && [ ! -e "$work/many.png" ] || fail "two files did not give many-1.png and many-2.png"

# Bad input: the exit status, and one line on stderr naming what went wrong.
mkdir "$work/folder"
echo "just text" >"$work/notes.wav"
head -c 60 /dev/urandom >"$work/noise.flac"
head -c 30 "$fx/sine60-wav24.wav" >"$work/truncated.wav"
head -c 100000 "$fx/sine60-wav24.wav" >"$work/cut.wav"
# arguments (separated by ;) | exit | stderr pattern | stderr lines (- = any)
bad=(
    "$work/missing.wav|1|missing.wav: no such file|1"
    "$work/folder|1|folder: is a folder|1"
    "$work/notes.wav|1|notes.wav: not a WAV or AIFF file|1"
    "$work/noise.flac|1|noise.flac: not a WAV or AIFF file|1"
    "$work/truncated.wav|1|truncated.wav: |1"
    "$work/cut.wav|1|cut.wav: is cut short: its header promises 96000 samples|1"
    "$fx/three-channels.wav|1|has 3 channels; only mono and stereo|1"
    "$fx/empty.wav|1|empty.wav: is empty|1"
    "$fx/silence.wav;$work/missing.wav;$fx/short.wav|1|missing.wav: no such file|1"
    "--plot;$work/nowhere/p.png;$fx/silence.wav|1|plot folder does not exist|1"
    "|2|no audio file given|-"
    "--block;0;$fx/silence.wav|2|--block needs a whole number of samples from 1 to 65536|-"
    "--block;12k;$fx/silence.wav|2|--block needs a whole number|-"
    "--block;65537;$fx/silence.wav|2|--block needs a whole number|-"
    "$fx/silence.wav;--block|2|--block needs a value|-"
    "--plot|2|--plot needs a value|-"
    "--loud;$fx/silence.wav|2|unknown option --loud|-"
)
for entry in "${bad[@]}"; do
    IFS='|' read -r args expected pattern lines <<<"$entry"
    IFS=';' read -r -a argv <<<"$args"
    "$analyse" "${argv[@]}" >"$work/bad.out" 2>"$work/bad.err"
    status=$?
    [ "$status" = "$expected" ] || fail "'$args': exit $status, expected $expected"
    grep -q -- "$pattern" "$work/bad.err" || fail "'$args': stderr lacks '$pattern': $(cat "$work/bad.err")"
    [ "$lines" = - ] || [ "$(wc -l <"$work/bad.err")" = "$lines" ] || fail "'$args': $(wc -l <"$work/bad.err") lines on stderr"
    [ "$expected" != 2 ] || grep -q '^Usage: thudmor-analyse' "$work/bad.err" || fail "'$args': no usage after a bad option"
done
# The files that could be read are still reported when another one fails.
"$analyse" "$fx/silence.wav" "$work/missing.wav" "$fx/short.wav" >"$work/mixed.out" 2>/dev/null
[ "$(grep -c '^club translation:' "$work/mixed.out")" = 2 ] || fail "a failing file hides the readings of the others"
"$analyse" --help >"$work/help.out" 2>&1 && grep -q '^Usage: thudmor-analyse' "$work/help.out" || fail "--help"

[ "$failures" -eq 0 ] && echo "thudmor-analyse gives the expected verdicts and exits"
exit "$failures"
