#!/usr/bin/env bash
# `cmake --install` into a temporary prefix puts the LV2 bundle where lilv finds it and the
# manual and the factory bank where the plug-in looks for them; a second install keeps a user's
# edit to a factory preset; the uninstall target removes what was installed except the presets,
# which are the user's from then on.
# Usage: install_test.sh <cmake> <build dir> <locations probe> <lv2 dir> <bin dir> <data dir> <LV2 URI> <bank dir>
set -u
cmake=$1 build=$2 probe=$3 lv2_dir=$4 bin_dir=$5 data_dir=$6 uri=$7 bank=$8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }

# Every install writes the build's manifest; the one of a real install is put back at the end.
[ -f "$build/install_manifest.txt" ] && cp -p "$build/install_manifest.txt" "$work/real-manifest.txt"
restore_manifest() {
    if [ -f "$work/real-manifest.txt" ]; then cp -p "$work/real-manifest.txt" "$build/install_manifest.txt"; else rm -f "$build/install_manifest.txt"; fi
}
trap 'restore_manifest; rm -rf "$work"' EXIT
install_into() { "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; }
install_into || { fail "cmake --install failed: $(tail -5 "$work/install.log")"; exit 1; }
cp "$build/install_manifest.txt" "$work/manifest.txt"

LV2_PATH=$prefix/$lv2_dir lv2ls | grep -qx "$uri" || fail "lv2ls does not list $uri in $prefix/$lv2_dir"

# The user's data folder, as a user install sees it.
locations=$(XDG_DATA_HOME=$prefix/$data_dir XDG_DATA_DIRS=$work/none HOME=$work "$probe")
documentation=$(sed -n 's/^documentation=//p' <<<"$locations")
presets=$(sed -n 's/^presets=//p' <<<"$locations")
[ "$documentation" = "$prefix/$data_dir/Thudmor/Documentation" ] || fail "documentation found at '$documentation'"
[ -f "$documentation/index.html" ] || fail "no index.html in '$documentation'"
[ "$presets" = "$prefix/$data_dir/Thudmor/Presets" ] || fail "preset root is '$presets'"
expected=$(cd "$bank" && find . -name '*.thudmor' | sort)
installed=$(cd "$presets/Factory" 2>/dev/null && find . -name '*.thudmor' | sort)
[ -n "$expected" ] && [ "$installed" = "$expected" ] || fail "the installed bank differs from $bank"

# A system data folder, as a prefix install sees it.
documentation=$(XDG_DATA_HOME=$work/none XDG_DATA_DIRS=/nonexistent:$prefix/$data_dir HOME=$work "$probe" | sed -n 's/^documentation=//p')
[ "$documentation" = "$prefix/$data_dir/Thudmor/Documentation" ] || fail "documentation via XDG_DATA_DIRS found at '$documentation'"

# Both command-line programs are installed, and they run from there.
for program in thudmor-render thudmor-analyse; do
    "$prefix/$bin_dir/$program" --help >/dev/null 2>&1 || fail "$program is not installed in $prefix/$bin_dir or does not run"
done

# A prefix in none of the data folders: the share folder beside the installed program's bin.
cp "$probe" "$prefix/$bin_dir/probe"
documentation=$(XDG_DATA_HOME=$work/none XDG_DATA_DIRS=/nonexistent HOME=$work "$prefix/$bin_dir/probe" | sed -n 's/^documentation=//p')
rm "$prefix/$bin_dir/probe"
[ "$documentation" = "$prefix/$data_dir/Thudmor/Documentation" ] || fail "documentation beside the program found at '$documentation'"

# Installing again keeps a factory preset the user changed, and one the user deleted stays gone.
edited=$(find "$presets/Factory" -name '*.thudmor' | sort | head -1)
deleted=$(find "$presets/Factory" -name '*.thudmor' | sort | tail -1)
echo "mine" >"$edited"
rm "$deleted"
install_into || fail "second install failed"
[ "$(cat "$edited")" = "mine" ] || fail "a second install overwrote $edited"
[ ! -e "$deleted" ] || fail "a second install brought back $deleted"

# Uninstall with the first install's manifest: only the presets are left.
cp "$work/manifest.txt" "$build/install_manifest.txt"
"$cmake" --build "$build" --target uninstall >"$work/uninstall.log" 2>&1 || fail "uninstall failed: $(tail -3 "$work/uninstall.log")"
left=$(cd "$prefix" && find . -type f ! -path "./$data_dir/Thudmor/Presets/*" | sort)
[ -z "$left" ] || fail "uninstall left: $left"
[ "$(cat "$edited")" = "mine" ] || fail "uninstall removed the user's edited preset"
[ ! -e "$prefix/$lv2_dir/Thudmor.lv2" ] || fail "uninstall left the LV2 bundle folder"

[ "$failures" -eq 0 ] && echo "installed, found and uninstalled"
exit "$failures"
