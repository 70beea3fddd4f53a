#!/usr/bin/env bash
# The Standalone application's real X window against the headless picture of the same editor:
# the editor inside the window must have the same size and differ in only a small share of pixels.
# Usage: standalone_window_test.sh STANDALONE SNAPSHOT  (run inside an X display, e.g. xvfb-run)
set -euo pipefail
standalone=$1
snapshot=$2
max_share=${THUDMOR_WINDOW_MAX_DIFFERING:-0.02}

for tool in xdotool xwininfo import compare convert identify; do
    command -v "$tool" >/dev/null || { echo "missing $tool: install xdotool x11-utils imagemagick" >&2; exit 1; }
done
[ -n "${DISPLAY:-}" ] || { echo "no X display: run under xvfb-run -a" >&2; exit 1; }

work=$(mktemp -d)
pid=
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    [ -z "$pid" ] || wait "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A fresh home: the init patch, no saved audio settings, nothing of the user's touched.
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"
"$standalone" >"$work/app.log" 2>&1 &
pid=$!

wid=
for _ in $(seq 100); do
    wid=$(xdotool search --pid "$pid" --onlyvisible 2>/dev/null | head -n 1 || true)
    [ -n "$wid" ] && break
    kill -0 "$pid" 2>/dev/null || { echo "the Standalone exited:" >&2; cat "$work/app.log" >&2; exit 1; }
    sleep 0.1
done
[ -n "$wid" ] || { echo "no window of the Standalone appeared" >&2; exit 1; }
sleep 1.5 # first paint

# Compares the editor inside the window with the headless picture of SUBJECT.
compare_with() {
    local subject=$1 width height editor_width editor_height border top differing total
    import -window "$wid" "$work/window.png"
    width=$(xwininfo -id "$wid" | awk '/^ *Width:/ { print $2 }')
    height=$(xwininfo -id "$wid" | awk '/^ *Height:/ { print $2 }')

    "$snapshot" "$subject" --scale 1 --out "$work/headless.png" >/dev/null
    read -r editor_width editor_height < <(identify -format '%w %h\n' "$work/headless.png")

    # Without a window manager the framework draws its own frame: a border on three sides and
    # a title strip on top. The editor fills the rest.
    border=$(( (width - editor_width) / 2 ))
    top=$(( height - editor_height - border ))
    if [ "$border" -lt 0 ] || [ "$top" -lt 0 ] || [ $(( width - 2 * border )) -ne "$editor_width" ]; then
        echo "$subject: window ${width}x${height} does not hold the ${editor_width}x${editor_height} editor" >&2
        return 1
    fi
    editor_left=$border editor_top=$top
    convert "$work/window.png" -crop "${editor_width}x${editor_height}+${border}+${top}" +repage "$work/editor.png"

    differing=$(compare -metric AE -fuzz 5% "$work/editor.png" "$work/headless.png" null: 2>&1 || true)
    total=$(( editor_width * editor_height ))
    echo "$subject: window ${width}x${height}, editor ${editor_width}x${editor_height} at (${border}, ${top}): ${differing} of ${total} pixels differ"
    if [ -n "${THUDMOR_WINDOW_KEEP:-}" ]; then
        cp "$work/editor.png" "$THUDMOR_WINDOW_KEEP/$subject-window.png"
        cp "$work/headless.png" "$THUDMOR_WINDOW_KEEP/$subject-headless.png"
    fi
    awk -v d="$differing" -v t="$total" -v m="$max_share" 'BEGIN { exit !(d ~ /^[0-9.e+]+$/ && d / t <= m) }' || {
        echo "$subject: more than ${max_share} of the pixels differ" >&2
        return 1
    }
}

# Opens expanded, as a new instance does.
compare_with editor

# A real click on the meter strip (base y 623..659) collapses the window; the pointer then
# leaves so the strip is not drawn highlighted.
xdotool mousemove --window "$wid" $(( editor_left + 500 )) $(( editor_top + 640 )) click 1
sleep 0.3
xdotool mousemove 0 0
sleep 1
compare_with editor-collapsed
