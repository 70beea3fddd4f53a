#!/usr/bin/env bash
# Builds the Debian package thudmor_<version>_<arch>.deb from the build folder: `cmake --install`
# of the system layout (prefix /usr) into a staging root, so everything the install rules name is
# in it, then the package's own files, the dependencies dpkg-shlibdeps reads from the binaries,
# and dpkg-deb. Debian's own tools only (dpkg-dev, binutils, gzip).
# Usage: tools/package.sh [--no-build] [--out DIR]
#   --no-build  package the build folder as it is (default: install what is missing and build
#               first, as tools/setup.sh does)
#   --out DIR   where the .deb goes (default: the build folder)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build_first=1
out=
while [ $# -gt 0 ]; do
    case $1 in
        --no-build) build_first=0 ;;
        --out) out=${2:?--out needs a folder}; shift ;;
        *) echo "usage: tools/package.sh [--no-build] [--out DIR]" >&2; exit 2 ;;
    esac
    shift
done
out=${out:-$THUDMOR_BUILD}

for tool in dpkg-deb dpkg-shlibdeps dpkg-architecture strip gzip; do
    command -v "$tool" >/dev/null || { echo "missing $tool: install dpkg-dev, binutils and gzip" >&2; exit 1; }
done
if [ "$build_first" -eq 1 ]; then
    thudmor_install_packages
    thudmor_build
fi
cache=$THUDMOR_BUILD/CMakeCache.txt
[ -f "$cache" ] || { echo "no build in $THUDMOR_BUILD: run tools/setup.sh first" >&2; exit 1; }
grep -q '^THUDMOR_BUILD_PLUGIN_FORMATS:BOOL=ON' "$cache" ||
    { echo "$THUDMOR_BUILD is built without the plug-in formats (THUDMOR_BUILD_PLUGIN_FORMATS=OFF)" >&2; exit 1; }

package=thudmor
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$cache")
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
maintainer="Thudmor Instruments <info@thudmor.example>"
deb=$out/${package}_${version}_${arch}.deb

work=$(mktemp -d)
manifest=$THUDMOR_BUILD/install_manifest.txt
# The install rewrites the build's manifest; a user install's is put back, so its uninstall still works.
[ -f "$manifest" ] && cp -p "$manifest" "$work/manifest.txt"
restore() {
    if [ -f "$work/manifest.txt" ]; then cp -p "$work/manifest.txt" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$work"
}
trap restore EXIT

root=$work/root
THUDMOR_INSTALL_LAYOUT=system DESTDIR=$root cmake --install "$THUDMOR_BUILD" --prefix /usr >"$work/install.log" ||
    { cat "$work/install.log" >&2; exit 1; }

# What dh_strip and dh_fixperms would do: no debugging symbols, no executable bit on libraries
# and data, nothing writable by others.
elves=()
while IFS= read -r -d '' file; do
    if [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ]; then elves+=("$file"); fi
done < <(find "$root" -type f -print0)
strip --strip-unneeded --remove-section=.comment --remove-section=.note "${elves[@]}"
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root"/usr/bin/*

doc=$root/usr/share/doc/$package
date=$(git -C "$THUDMOR_ROOT" log -1 --format=%aD 2>/dev/null || date -R)
cat >"$work/changelog" <<CHANGELOG
$package ($version) unstable; urgency=medium

  * Release $version, built from the source tree.

 -- $maintainer  $date
CHANGELOG
gzip -9nc "$work/changelog" >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"

# dpkg-shlibdeps works in a source tree: give it the smallest one.
mkdir -p "$work/src/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" >"$work/src/debian/control"
depends=$(cd "$work/src" && dpkg-shlibdeps -O "${elves[@]}" 2>"$work/shlibdeps.log" | sed -n 's/^shlibs:Depends=//p') ||
    { cat "$work/shlibdeps.log" >&2; exit 1; }
[ -n "$depends" ] || { echo "dpkg-shlibdeps found no dependencies:" >&2; cat "$work/shlibdeps.log" >&2; exit 1; }

# The framework opens the X libraries at run time, where dpkg-shlibdeps cannot see them: the
# packages that hold them here, needed ones as dependencies and optional ones as recommendations.
package_of() {
    local path
    path=$(ldconfig -p | awk -v lib="$1" '$1 == lib { print $NF; exit }')
    [ -n "$path" ] || { echo "the framework opens $1 at run time, but it is not installed here" >&2; return 1; }
    dpkg-query -S "$(readlink -f "$path")" | head -n 1 | cut -d: -f1
}
for library in libX11.so.6 libXext.so.6; do
    depends+=", $(package_of "$library")"
done
recommends=
for library in libXcursor.so.1 libXinerama.so.1 libXrandr.so.2 libXrender.so.1; do
    recommends+="${recommends:+, }$(package_of "$library")"
done

mkdir -p "$root/DEBIAN"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
cat >"$root/DEBIAN/control" <<CONTROL
Package: $package
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Recommends: $recommends
Suggests: jackd2 | pipewire-jack
Section: sound
Priority: optional
Homepage: https://thudmor.example
Description: monophonic bass synthesizer (VST3, LV2 and standalone)
 Thudmor is a bass synthesizer instrument with one voice and last-note
 priority: a wavetable oscillator with unison, a sub oscillator, coloured
 noise, a resonant low-pass filter of two characters, curved envelopes,
 saturation, a punch shaper and a stereo widener, followed by modulation
 effects, delay, reverb, a sub enhancer and a look-ahead limiter.
 .
 This package holds the VST3 and LV2 plug-ins, the standalone application
 (JACK or ALSA, with a desktop menu entry), the offline renderer
 thudmor-render and the user manual.
CONTROL
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

mkdir -p "$out"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
