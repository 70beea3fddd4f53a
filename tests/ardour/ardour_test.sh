#!/usr/bin/env bash
# Ardour 7, headless, as a real host of the installed plug-in, VST3 and LV2 in turn: a session with
# a MIDI track and a short bass line (E1, G1, then A1 held for a second) is made with ardour7-lua,
# exported with ardour7-export and compared with thudmor-render of the same MIDI: the export is
# the render read exactly the reported latency later (Ardour compensates it), the held note
# sounds at 55 Hz, a parameter set in the session (VST3) is still set after saving and
# reopening, and stopping in the middle of the held note leaves no note hanging.
# Usage: ardour_test.sh <cmake> <build dir> <thudmor-render> <vst3 dir> <lv2 dir>
set -u
cmake=$1 build=$2 render=$3 vst3_dir=$4 lv2_dir=$5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

# The install rewrites the build's manifest; put a real install's back afterwards.
[ -f "$build/install_manifest.txt" ] && cp -p "$build/install_manifest.txt" "$work/real-manifest.txt"
cleanup() {
    if [ -f "$work/real-manifest.txt" ]; then cp -p "$work/real-manifest.txt" "$build/install_manifest.txt"; else rm -f "$build/install_manifest.txt"; fi
    rm -rf "$work"
}
trap cleanup EXIT

# Ardour's own configuration, plug-in cache and the plug-in's preset folder all live in here.
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME/.vst3"
"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || { fail "cmake --install failed"; exit 1; }
# Ardour looks for VST3 bundles in ~/.vst3 only. The copy keeps the times: Ardour ignores a cache
# entry written in the same second as the bundle's modification time.
cp -rp "$work/prefix/$vst3_dir/Thudmor.vst3" "$HOME/.vst3/"
export LV2_PATH=$work/prefix/$lv2_dir

# The headless tools only read the plug-in cache; the scanner writes it.
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner "$HOME/.vst3/Thudmor.vst3" >"$work/scan.log" 2>&1 ||
    fail "the VST3 scanner failed: $(tail -3 "$work/scan.log")"

python3 - "$work/bass.mid" "$here/../../tools/factory" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
import midi
midi.write_phrase(sys.argv[1], [(0, 0.9, 28, 100), (1, 0.9, 31, 100), (2, 2.0, 33, 100)])
PY

latency=72 # 1.5 ms at 48 kHz

# One ardour7-export run that cannot end unseen: a crash leaves a core and a hang is attached to
# before it is killed, and either way every thread's stack is printed (gdb), so a crash of ours
# would show its frames. Sets export_status (124 for a hang).
retried=()
print_stack() {
    if ! command -v gdb >/dev/null; then
        echo "    (gdb is not installed: no stack)"
        return
    fi
    gdb -batch -nx -ex "set pagination off" -ex "thread apply all bt" "$@" 2>&1 |
        grep -E '^(Thread|#[0-9])' | sed 's/^/    /' | head -200
}
export_once() {
    local out=$1 log=$2 cores=$work/cores-$RANDOM
    mkdir -p "$cores"
    # The subshell becomes the export program (the wrapper script execs it), so $! is its process.
    (ulimit -c unlimited; cd "$cores" && exec ardour7-export -b float -o "$out" "$session" bass) >"$log" 2>&1 &
    local pid=$! waited=0
    while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt 120 ]; do
        sleep 1
        waited=$((waited + 1))
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "  ardour7-export still running after 120 s; its threads:"
        print_stack -p "$pid"
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        export_status=124
        return
    fi
    wait "$pid"
    export_status=$?
    if [ "$export_status" -gt 128 ]; then
        local core
        core=$(find "$cores" -maxdepth 1 -name 'core*' -type f | head -1)
        if [ -n "$core" ]; then
            echo "  ardour7-export died of signal $((export_status - 128)); the stack from its core:"
            print_stack /usr/lib/ardour7/utils/ardour7-export "$core"
        else
            echo "  ardour7-export died of signal $((export_status - 128)) and left no core (core_pattern: $(cat /proc/sys/kernel/core_pattern 2>/dev/null))"
        fi
    fi
    rm -rf "$cores"
}
for format in VST3 LV2; do
    echo "== $format"
    session=$work/$format
    parameters="" preset=""
    if [ "$format" = VST3 ]; then
        # The framework's LV2 parameters do not reach Ardour's controls, so only the VST3 is set.
        parameters="Sub Volume=0.625"
        preset=$work/sub.thudmor
        printf '<?xml version="1.0" encoding="UTF-8"?>\r\n<PARAMETERS>\r\n  <PARAM id="sub_volume" value="0.625"/>\r\n</PARAMETERS>\r\n' >"$preset"
    fi

    SESSION_DIR=$session PLUGIN_TYPE=$format PARAMETERS=$parameters \
        timeout 120 ardour7-lua "$here/make_session.lua" >"$work/make.log" 2>&1
    grep -qx "latency $latency" "$work/make.log" || { fail "$format: no session, or latency not $latency: $(grep -v WARNING "$work/make.log" | tail -3)"; continue; }
    python3 "$here/add_region.py" "$session" bass Bass "$work/bass.mid" 4 5 || { fail "$format: cannot add the region"; continue; }

    # Ardour 7.3's export can deadlock on its own: Session::start_audio_export holds the
    # engine's process lock while it waits for the butler, which needs that lock for buffer work
    # queued just before (seen with Calf Monosynth and mda JX10 in the plug-in's place too). One
    # export here once aborted at its start ("double free or corruption") and never came back in
    # thousands more, under AddressSanitizer and valgrind too. Such an ending (abort,
    # segmentation fault, hang) is reported with every thread's stack and the export tried once
    # more; a second one fails the test, and the count of retries is printed at the end.
    exported=0
    for attempt in 1 2; do
        export_once "$work/$format.wav" "$work/export.log"
        [ "$export_status" -eq 0 ] && { exported=1; break; }
        echo "$format: ardour7-export attempt $attempt ended with status $export_status: $(tail -c 300 "$work/export.log" | tr '\r' '\n' | tail -2)"
        case "$export_status" in 124 | 134 | 139) retried+=("$format export (status $export_status)") ;; *) break ;; esac
    done
    [ "$exported" -eq 1 ] || { fail "$format: export failed"; continue; }
    "$render" "$work/bass.mid" ${preset:+--preset "$preset"} --float --seed 1 --out "$work/render.wav" >/dev/null ||
        { fail "$format: thudmor-render failed"; continue; }
    python3 "$here/check_export.py" "$work/$format.wav" "$work/render.wav" "$latency" 55 1.1 1.9 || fail "$format: the export is not the render"

    SESSION_DIR=$session timeout 120 ardour7-lua "$here/play_and_stop.lua" >"$work/play.log" 2>&1
    grep -E '^(latency|sub-volume|playing|releasing|stopped|later) ' "$work/play.log"
    grep -qx "latency $latency" "$work/play.log" || fail "$format: the reopened session does not report $latency samples"
    if [ "$format" = VST3 ]; then
        grep -qx "sub-volume 0.625" "$work/play.log" || fail "$format: Sub Volume did not survive saving and reopening"
    fi
    # Sounding while it plays; after the stop the meter falls (about 13 dB a second here) instead
    # of holding the level of a note left on.
    awk '{ level[$1] = ($2 == "-inf") ? -1000 : $2 }
         END { exit !(level["playing"] > -20 && level["stopped"] < level["releasing"] - 20 && level["later"] < level["stopped"] - 6) }' "$work/play.log" ||
        fail "$format: playing, stopping mid-note and waiting does not end in silence: $(grep -v WARNING "$work/play.log" | tail -5)"
done

echo "Retried: ${#retried[@]}${retried[*]:+ (${retried[*]})}"
[ "$failures" -eq 0 ] && echo "Ardour plays, exports and reopens both plug-ins"
exit "$failures"
