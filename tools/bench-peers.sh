#!/usr/bin/env bash
# Thudmor's CPU beside two open-source LV2 instruments a user could load instead, through the same
# LV2 host (lilv), the same bass line and the same core: Calf Monosynth and mda JX10, each with
# its default patch. Runs are interleaved so that load on the machine falls on all three alike.
#
#   tools/bench-peers.sh [--core N] [--rounds N] [--rate HZ] [--block N]
#
# Needs the Release build (build/, or THUDMOR_BUILD) with its LV2 bundle. The peers come from
# Debian's calf-plugins and mda-lv2: installed with apt-get when running as root, otherwise the
# line to run is printed.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

core=0
rounds=3
rate=48000
block=256
while [ $# -gt 0 ]; do
    case "$1" in
        --core) core=$2; shift 2 ;;
        --rounds) rounds=$2; shift 2 ;;
        --rate) rate=$2; shift 2 ;;
        --block) block=$2; shift 2 ;;
        *) echo "usage: $0 [--core N] [--rounds N] [--rate HZ] [--block N]" >&2; exit 2 ;;
    esac
done
for value in "$core" "$rounds" "$rate" "$block"; do
    [[ "$value" =~ ^[0-9]+$ ]] || { echo "options take whole numbers, not '$value'" >&2; exit 2; }
done

host="$THUDMOR_BUILD/tests/thudmor_lv2_host_tests"
if [ ! -x "$host" ]; then
    echo "no $host: build first (cmake --build $THUDMOR_BUILD)" >&2
    exit 1
fi

missing=()
for package in calf-plugins mda-lv2; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    else
        echo "The peer instruments are missing; install them with:" >&2
        echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
fi

thudmor=https://thudmor.example/lv2/thudmor
peers=(http://calf.sourceforge.net/plugins/Monosynth http://drobilla.net/plugins/mda/JX10)
names=("Thudmor" "Calf Monosynth" "mda JX10")
uris=("$thudmor" "${peers[@]}")

# One figure (% of one core) per call.
measure() {
    taskset -c "$core" "$host" --bench --uri "$1" --patch "$2" --rate "$rate" --block "$block" --runs 3 |
        sed -n 's/^CPU per second of audio: \([0-9.]*\) %.*/\1/p'
}

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), core $core, load $(cut -d' ' -f1-3 /proc/loadavg), $rate Hz, block $block, $rounds rounds"
for patch in init silence; do
    declare -A best=()
    for ((round = 0; round < rounds; ++round)); do
        for i in "${!uris[@]}"; do
            figure=$(measure "${uris[$i]}" "$patch")
            [ -n "$figure" ] || { echo "no figure from ${names[$i]}" >&2; exit 1; }
            if [ -z "${best[$i]:-}" ] || awk -v a="$figure" -v b="${best[$i]}" 'BEGIN { exit !(a < b) }'; then
                best[$i]=$figure
            fi
        done
    done
    label=$([ "$patch" = init ] && echo "default patch, bass line" || echo "silence, no MIDI")
    echo
    echo "$label (fastest of $rounds rounds, % of one core):"
    for i in "${!uris[@]}"; do
        if [ "$i" -eq 0 ]; then
            printf '  %-16s %8.3f\n' "${names[$i]}" "${best[$i]}"
        else
            printf '  %-16s %8.3f   Thudmor is %s x this\n' "${names[$i]}" "${best[$i]}" \
                "$(awk -v a="${best[0]}" -v b="${best[$i]}" 'BEGIN { printf (b > 0 ? "%.2f" : "n/a"), (b > 0 ? a / b : 0) }')"
        fi
    done
    unset best
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
