#!/usr/bin/env bash
# The Debian package as a user gets it: tools/package.sh builds it from the build folder, lintian
# finds no error or warning, `dpkg -i` installs it into the system, the installed copies work from
# their system folders (lv2ls, the Standalone's window, thudmor-render, the menu entry, the manual
# where the plug-in looks), and `dpkg -r` takes away every file it brought and nothing of the
# user's. Needs root (CI runs as root); otherwise it skips. ctest runs it alone, so no other test
# can meet the installed copies.
# Usage: package_test.sh <source dir> <build dir> <locations probe> <LV2 URI>
set -u
source_dir=$1 build=$2 probe=$3 uri=$4
skip=77

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: installing the package needs root (run the test as root, as CI does)"
    exit "$skip"
fi
for tool in lintian dpkg-deb dpkg-shlibdeps lv2ls lv2info xvfb-run xdotool desktop-file-validate; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing: run tools/setup.sh to install the test's packages"; exit 1; }
done
# Never replace or remove a copy somebody installed on this machine.
if dpkg-query -W -f='${Status}' thudmor 2>/dev/null | grep -q 'installed'; then
    echo "FAIL: the package thudmor is installed on this machine already; remove it (dpkg -r thudmor) to run this test"
    exit 1
fi
for folder in /usr/lib/lv2/Thudmor.lv2 /usr/lib/vst3/Thudmor.vst3 /usr/bin/Thudmor /usr/share/Thudmor; do
    [ ! -e "$folder" ] || { echo "FAIL: $folder is there already (an install of its own?): the package would overwrite it"; exit 1; }
done

work=$(mktemp -d)
installed=0
cleanup() {
    if [ "$installed" -eq 1 ] && dpkg-query -W -f='${Status}' thudmor 2>/dev/null | grep -q 'installed'; then
        dpkg -r thudmor >/dev/null 2>&1 || echo "FAIL: dpkg -r thudmor failed while cleaning up"
    fi
    rm -rf "$work"
}
trap cleanup EXIT
# A timeout or Ctrl+C still removes the package.
trap 'exit 1' INT TERM HUP
failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

THUDMOR_BUILD=$build "$source_dir/tools/package.sh" --no-build --out "$work" >"$work/package.log" 2>&1 ||
    { fail "tools/package.sh failed: $(tail -5 "$work/package.log")"; exit 1; }
deb=$(tail -n 1 "$work/package.log")
[ -f "$deb" ] || { fail "tools/package.sh named no package: $(tail -5 "$work/package.log")"; exit 1; }
case $(basename "$deb") in
    thudmor_*_"$(dpkg --print-architecture)".deb) ;;
    *) fail "the package is named $(basename "$deb")" ;;
esac

# lintian (2.116, Debian 12) reports neither errors nor warnings on this package; a warning that
# must stay would be listed here with its reason, in --suppress-tags.
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || fail "lintian: $(grep -v 'root privileges' "$work/lintian.log")"

contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|')
! grep -q '\.thudmor$' <<<"$contents" || fail "the package holds preset files: $(grep '\.thudmor$' <<<"$contents" | head -3)"
for path in /usr/lib/vst3/Thudmor.vst3/Contents/x86_64-linux/Thudmor.so /usr/lib/lv2/Thudmor.lv2/manifest.ttl \
    /usr/bin/Thudmor /usr/bin/thudmor-render /usr/bin/thudmor-analyse /usr/share/Thudmor/Documentation/index.html \
    /usr/share/doc/thudmor/README.md /usr/share/doc/thudmor/copyright /usr/share/applications/thudmor.desktop \
    /usr/share/icons/hicolor/48x48/apps/thudmor.png /usr/share/icons/hicolor/128x128/apps/thudmor.png \
    /usr/share/icons/hicolor/256x256/apps/thudmor.png /usr/share/icons/hicolor/scalable/apps/thudmor.svg \
    /usr/share/man/man1/thudmor-render.1.gz /usr/share/man/man1/thudmor-analyse.1.gz; do
    grep -qx "$path" <<<"$contents" || fail "the package has no $path"
done
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "no dependencies read from the binaries: $(dpkg-deb -f "$deb" Depends)"

installed=1
dpkg -i "$deb" >"$work/dpkg-i.log" 2>&1 || { fail "dpkg -i failed: $(tail -5 "$work/dpkg-i.log")"; exit 1; }
dpkg -L thudmor | sort >"$work/files.txt"

# The LV2 bundle from the system folder, by its URI.
LV2_PATH=/usr/lib/lv2 lv2ls | grep -qx "$uri" || fail "lv2ls does not list $uri from /usr/lib/lv2"
LV2_PATH=/usr/lib/lv2 lv2info "$uri" 2>/dev/null | grep -q 'Binary: *file:///usr/lib/lv2/Thudmor.lv2/' ||
    fail "lv2info does not load $uri from /usr/lib/lv2"

# A user of the installed copies: a home of their own.
home=$work/home
mkdir -p "$home"
user_env=(env HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_DATA_DIRS=/usr/share)

help=$("${user_env[@]}" /usr/bin/thudmor-render --help 2>&1) || fail "/usr/bin/thudmor-render --help failed: $help"
grep -q '^Usage: thudmor-render' <<<"$help" || fail "/usr/bin/thudmor-render --help printed: $help"
man -l /usr/share/man/man1/thudmor-render.1.gz 2>/dev/null | grep -q -- '--help' || fail "the manual page does not read"
help=$("${user_env[@]}" /usr/bin/thudmor-analyse --help 2>&1) || fail "/usr/bin/thudmor-analyse --help failed: $help"
grep -q '^Usage: thudmor-analyse' <<<"$help" || fail "/usr/bin/thudmor-analyse --help printed: $help"
man -l /usr/share/man/man1/thudmor-analyse.1.gz 2>/dev/null | grep -q -- '--plot' || fail "thudmor-analyse's manual page does not read"

desktop-file-validate /usr/share/applications/thudmor.desktop >"$work/desktop.log" 2>&1 ||
    fail "desktop-file-validate: $(cat "$work/desktop.log")"
[ "$(sed -n 's/^Exec=//p' /usr/share/applications/thudmor.desktop)" = Thudmor ] && [ "$(command -v Thudmor)" = /usr/bin/Thudmor ] ||
    fail "the menu entry does not start /usr/bin/Thudmor"

documentation=$("${user_env[@]}" "$probe" | sed -n 's/^documentation=//p')
[ "$documentation" = /usr/share/Thudmor/Documentation ] || fail "the plug-in finds its manual at '$documentation'"

# The installed Standalone opens its window (and, on first start, writes the factory bank into
# the user's preset folder).
cat >"$work/window.sh" <<'WINDOW'
"$@" >"$WORK/standalone.log" 2>&1 &
pid=$!
for _ in $(seq 150); do
    wid=$(xdotool search --pid "$pid" --onlyvisible 2>/dev/null | head -n 1)
    [ -n "$wid" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$wid" ] && xdotool getwindowname "$wid"
sleep 1
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
[ -n "$wid" ]
WINDOW
title=$(WORK=$work xvfb-run -a -s "-screen 0 1920x1200x24" bash "$work/window.sh" "${user_env[@]}" /usr/bin/Thudmor) ||
    fail "no window of /usr/bin/Thudmor appeared: $(tail -5 "$work/standalone.log")"
[ -z "$title" ] || [ "$title" = Thudmor ] || fail "the Standalone's window is called '$title'"

presets=$home/.local/share/Thudmor/Presets
mkdir -p "$presets/User"
echo "<PARAMETERS/>" >"$presets/User/mine.thudmor"
(cd "$presets" && find . -type f -exec md5sum {} + | sort) >"$work/presets-before.txt"

dpkg -r thudmor >"$work/dpkg-r.log" 2>&1 || fail "dpkg -r failed: $(tail -5 "$work/dpkg-r.log")"
installed=0
dpkg-query -W -f='${Status}' thudmor 2>/dev/null | grep -q 'installed' && fail "thudmor is still installed"
left=$(while IFS= read -r path; do [ -f "$path" ] || [ -L "$path" ] && echo "$path"; done <"$work/files.txt")
[ -z "$left" ] || fail "dpkg -r left files: $left"
for folder in /usr/lib/lv2/Thudmor.lv2 /usr/lib/vst3/Thudmor.vst3 /usr/share/Thudmor /usr/share/doc/thudmor; do
    [ ! -e "$folder" ] || fail "dpkg -r left $folder"
done
(cd "$presets" && find . -type f -exec md5sum {} + | sort) >"$work/presets-after.txt"
grep -q 'mine.thudmor' "$work/presets-after.txt" && cmp -s "$work/presets-before.txt" "$work/presets-after.txt" ||
    fail "the user's presets changed with dpkg -r: $(diff "$work/presets-before.txt" "$work/presets-after.txt" | head -5)"
[ "$(grep -c '/Factory/' "$work/presets-before.txt")" -gt 0 ] || fail "the installed Standalone wrote no factory bank into $presets"

[ "$failures" -eq 0 ] && echo "$(basename "$deb"): lintian clean, installed, used from the system folders and removed"
exit "$failures"
