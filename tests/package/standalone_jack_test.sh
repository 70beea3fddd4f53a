#!/usr/bin/env bash
# The Standalone the way Linux musicians run it: against a JACK server of its own (the dummy
# driver, no sound card), a JACK MIDI source connected to its MIDI port plays a note and its
# audio ports carry the sound, where they were silent before; it remembers the editor's size
# between starts; and with no audio device at all, or when the server stops, it says so in its
# window.
# Usage: standalone_jack_test.sh STANDALONE  (run inside an X display, e.g. xvfb-run)
set -u
standalone=$1

# JACK keeps one machine-wide table of servers in /dev/shm, and servers killed elsewhere leave
# entries that can fill it ("Too many servers already active"). Where a private mount namespace
# can be had (root, as in CI), the test runs with a /dev/shm of its own.
if [ -z "${THUDMOR_PRIVATE_SHM:-}" ] && [ "$(id -u)" = 0 ] && command -v unshare >/dev/null &&
    unshare --mount --propagation private true 2>/dev/null; then
    exec env THUDMOR_PRIVATE_SHM=1 unshare --mount --propagation private \
        bash -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec bash "$0" "$@"' "$0" "$@"
fi

for tool in jackd jack_lsp jack_connect jack_midiseq jack_rec xdotool xwininfo import convert python3; do
    command -v "$tool" >/dev/null || { echo "FAIL: missing $tool: install jackd2 xdotool x11-utils imagemagick python3"; exit 1; }
done
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no X display: run under xvfb-run -a"; exit 1; }

work=$(mktemp -d)
# A server name of this run's own: other JACK servers on the machine stay out of it.
export JACK_DEFAULT_SERVER=thudmor-test-$$ JACK_NO_AUDIO_RESERVATION=1
jackd_pid= app_pid= pids=()
stop() { # stops a process this script started, by its id
    [ -n "$1" ] || return 0
    kill -INT "$1" 2>/dev/null || return 0
    for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}
cleanup() {
    stop "$app_pid"
    for pid in "${pids[@]}"; do stop "$pid"; done
    stop "$jackd_pid"
    # The servers' semaphores outlive them; left behind, they pile up run after run.
    rm -f /dev/shm/jack_sem.*_"$JACK_DEFAULT_SERVER"_* 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"
settings=$HOME/.config/Thudmor.settings

# Starts the Standalone and waits for its window; sets app_pid and wid.
start_app() {
    "$standalone" >>"$work/app.log" 2>&1 &
    app_pid=$!
    wid=
    for _ in $(seq 150); do
        wid=$(xdotool search --pid "$app_pid" --onlyvisible 2>/dev/null | head -n 1)
        [ -n "$wid" ] && break
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$wid" ] || { fail "no window of the Standalone appeared: $(tail -5 "$work/app.log")"; return 1; }
    sleep 1.5 # first paint
}
quit_app() { stop "$app_pid"; app_pid=; }
window_width() { xwininfo -id "$wid" | awk '/^ *Width:/ { print $2 }'; }
# Pixels of the notice's amber in the title strip, left of the centred title.
notice_pixels() {
    import -window "$wid" "$work/window.png"
    convert "$work/window.png" -crop 300x30+0+0 +repage -fuzz 8% -fill white -opaque '#FFD23F' -fill black +opaque white \
        -format '%[fx:round(mean*w*h)]' info:
}

# No audio device: no JACK server and, on a machine without a sound card, no ALSA device either.
if [ -e /proc/asound/cards ] && ! grep -q 'no soundcards' /proc/asound/cards; then
    echo "this machine has a sound card: the check of the no-device notice is skipped"
else
    start_app || exit 1
    [ "$(notice_pixels)" -gt 500 ] || fail "with no audio device open, the window shows no notice"
    quit_app
fi

jackd -r -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
# A loaded machine (ctest runs tests side by side) can take seconds to start it.
for _ in $(seq 300); do
    jack_lsp >/dev/null 2>&1 && break
    kill -0 "$jackd_pid" 2>/dev/null || break
    sleep 0.1
done
jack_lsp >/dev/null 2>&1 || { fail "the dummy JACK server did not start: $(tail -5 "$work/jackd.log")"; exit 1; }

# A saved scale of 0.75 opens the editor 840 units wide.
mkdir -p "$HOME/.config"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="editorScale" val="0.75"/>\n</PROPERTIES>\n' >"$settings"
start_app || exit 1
for _ in $(seq 50); do
    jack_lsp 2>/dev/null | grep -qx 'Thudmor MIDI:midi_in' && jack_lsp 2>/dev/null | grep -qx 'Thudmor:out_2' && break
    sleep 0.1
done
ports=$(jack_lsp 2>/dev/null)
grep -qx 'Thudmor:out_1' <<<"$ports" && grep -qx 'Thudmor:out_2' <<<"$ports" || fail "no audio ports of the Standalone on JACK: $ports"
grep -qx 'Thudmor MIDI:midi_in' <<<"$ports" || fail "no JACK MIDI input of the Standalone: $ports"
[ "$(notice_pixels)" -lt 50 ] || fail "the no-device notice shows while JACK plays"
width=$(window_width)
[ $((width - 840)) -ge 0 ] && [ $((width - 840)) -le 16 ] || fail "with a saved scale of 0.75 the window is $width wide (an 840 editor and its frame expected)"

# Silence first, then a held A1 from a JACK MIDI sequencer (note 33 for 0.25 s of every 0.5 s).
peak_of() {
    python3 - "$1" <<'PY'
import sys, wave, struct, math
w = wave.open(sys.argv[1])
frames = w.readframes(w.getnframes())
samples = struct.unpack('<%dh' % (len(frames) // 2), frames)
peak = max((abs(s) for s in samples), default=0) / 32768.0
print('%.1f' % (20 * math.log10(peak) if peak > 0 else -200))
PY
}
(cd "$work" && jack_rec -f silent.wav -d 1 -b 16 Thudmor:out_1 Thudmor:out_2 >"$work/rec.log" 2>&1)
silent=$(peak_of "$work/silent.wav")
jack_midiseq sequencer 24000 0 33 12000 >"$work/seq.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -qx 'sequencer:out' && break; sleep 0.1; done
jack_connect sequencer:out 'Thudmor MIDI:midi_in' || fail "jack_connect of the sequencer to the Standalone failed"
(cd "$work" && jack_rec -f note.wav -d 2 -b 16 Thudmor:out_1 Thudmor:out_2 >>"$work/rec.log" 2>&1)
sounding=$(peak_of "$work/note.wav")
echo "peak before the MIDI: $silent dBFS; with the note: $sounding dBFS"
awk -v s="$silent" -v n="$sounding" 'BEGIN { exit !(s < -80 && n > -30) }' ||
    fail "no note from JACK MIDI (before $silent dBFS, with it $sounding dBFS; want below -80 and above -30)"

# A new size is kept: the window made smaller, the program quit and started again.
xdotool windowsize "$wid" 700 540
sleep 1
smaller=$(window_width)
quit_app
scale=$(sed -n 's/.*name="editorScale" val="\([0-9.]*\)".*/\1/p' "$settings")
awk -v s="$scale" 'BEGIN { exit !(s >= 0.5 && s < 0.7) }' || fail "after making the window $smaller wide the saved scale is '$scale'"
start_app || exit 1
[ "$(window_width)" = "$smaller" ] || fail "the window reopened $(window_width) wide, not the $smaller it had"

# The server going away leaves the program running, and saying that nothing plays.
stop "$jackd_pid"
jackd_pid=
sleep 2
kill -0 "$app_pid" 2>/dev/null || fail "the Standalone exited when the JACK server stopped"
[ "$(notice_pixels)" -gt 500 ] || fail "after the JACK server stopped, the window shows no notice"
quit_app

[ "$failures" -eq 0 ] && echo "JACK MIDI played a note through JACK; the size was kept; the notice showed without a device"
exit "$failures"
