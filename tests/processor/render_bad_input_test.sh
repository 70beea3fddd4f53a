#!/usr/bin/env bash
# Every bad invocation of thudmor-render must fail with one line on stderr and leave no file
# behind; a good one writes exactly the WAV it names. Usage: render_bad_input_test.sh <thudmor-render>
set -u
render=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The processor creates its preset folder; keep it away from the real home.
export HOME="$work/home" XDG_DATA_HOME="$work/home/data"
mkdir -p "$HOME"

printf 'this is not MIDI\n' >"$work/notes.mid"
mkdir "$work/folder.mid" "$work/out"
: >"$work/empty.mid"

failures=0
fail() { echo "FAIL [$1]: $2"; failures=$((failures + 1)); }

# name | arguments (word-split; no spaces inside)
cases=(
    "missing MIDI file|--midi $work/absent.mid"
    "MIDI path is a folder|--midi $work/folder.mid"
    "not a MIDI file|--midi $work/notes.mid"
    "empty MIDI file|$work/empty.mid"
    "non-numeric rate|--rate fast"
    "rate with trailing text|--rate 48k"
    "zero rate|--rate 0"
    "negative rate|--rate -44100"
    "non-numeric block size|--block big"
    "zero block size|--block 0"
    "fractional block size|--block 12.5"
    "zero length|--length 0"
    "negative length|--length -3"
    "non-numeric length|--length long"
    "negative tail|--tail -1"
    "non-numeric tail|--tail 2s"
    "tail without value|--tail"
    "non-numeric seed|--seed abc"
    "negative seed|--seed -1"
    "missing option value|--rate"
    "unknown option|--bogus"
    "two MIDI files|a.mid b.mid"
    "output folder missing|--out $work/no/such/folder/x.wav"
    "output is a folder|--out $work/out"
)

for entry in "${cases[@]}"; do
    name=${entry%%|*}
    read -r -a args <<<"${entry#*|}"
    has_out=0
    for a in "${args[@]}"; do [ "$a" = "--out" ] && has_out=1; done
    [ "$has_out" -eq 1 ] || args+=(--out "$work/out/result.wav")

    (cd "$work" && "$render" "${args[@]}" >"$work/stdout" 2>"$work/stderr")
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

# One note of half a second at 96 ticks per beat and 120 bpm.
printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk\x00\x00\x00\x0c\x00\x90\x28\x64\x60\x80\x28\x00\x00\xff\x2f\x00' >"$work/one-note.mid"

# A good render writes the one file it names and nothing else.
good_cases=(
    "demo bass line|--length 0.5 --rate 22050 --block 100 --seed 7 --out $work/out/good.wav"
    "MIDI file, 32-bit float|$work/one-note.mid --float --out $work/out/good.wav"
)
for entry in "${good_cases[@]}"; do
    name=${entry%%|*}
    read -r -a args <<<"${entry#*|}"
    if "$render" "${args[@]}" >"$work/stdout" 2>"$work/stderr"; then
        [ -s "$work/out/good.wav" ] || fail "$name" "no WAV written"
        [ "$(find "$work/out" -mindepth 1 | wc -l)" -eq 1 ] || fail "$name" "extra files: $(ls "$work/out")"
        [ -z "$(grep -v '^JUCE v' "$work/stderr")" ] || fail "$name" "wrote to stderr: $(cat "$work/stderr")"
        grep -q "good.wav" "$work/stdout" || fail "$name" "does not say where it wrote"
    else
        fail "$name" "failed: $(cat "$work/stderr")"
    fi
    rm -rf "$work/out" && mkdir "$work/out"
done

[ "$failures" -eq 0 ] && echo "all thudmor-render input cases behave"
exit "$failures"
