#!/usr/bin/env bash
# Makes the Debian package dist/tavilon_VERSION_amd64.deb from a release build:
#   /usr/lib/vst3/Tavilon.vst3 and /usr/lib/lv2/Tavilon.lv2 (the folders Linux hosts scan),
#   /usr/bin/tavilon (the Standalone) and /usr/bin/tavilon-render, the desktop entry and the
#   icon, manual pages, and /usr/share/doc/tavilon/copyright.
# The package depends on the Debian packages of the libraries the binaries link (found by
# dpkg-shlibdeps) and of those JUCE opens at run time (the X11 libraries, named in the
# binaries). lintian checks the result; an error fails the command, warnings are printed.
#
#   usage: tools/make-deb.sh [--no-build] [--no-lintian] [BUILD_FOLDER [OUTPUT_FOLDER]]
#   (defaults: build/ and dist/; --no-build packs what the build folder holds)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_first=1
run_lintian=1
while [ $# -gt 0 ]; do
    case "$1" in
        --no-build) build_first=0 ;;
        --no-lintian) run_lintian=0 ;;
        *) break ;;
    esac
    shift
done
build="$(realpath -m "${1:-$root/build}")"
dist="$(realpath -m "${2:-$root/dist}")"

version="$(sed -n 's/^project(Tavilon VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
arch="$(dpkg --print-architecture)"
maintainer="ORVEL AUDIO <support@orvelaudio.com>"

if [ "$build_first" = 1 ]; then
    "$root/tools/dependencies.sh"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build "$build" --target Tavilon_VST3 Tavilon_LV2 Tavilon_Standalone tavilon-render -j "$(nproc)"
fi

artefacts="$build/processor/Tavilon_artefacts/Release"
for f in "$artefacts/VST3/Tavilon.vst3" "$artefacts/LV2/Tavilon.lv2" "$artefacts/Standalone/Tavilon" "$build/tools/tavilon-render"; do
    [ -e "$f" ] || { echo "make-deb.sh: $f is missing; build first" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/tavilon-deb.XXXXXX")"
trap 'rm -rf "$work"' EXIT
pkg="$work/tavilon"
mkdir -p "$pkg/DEBIAN" "$pkg/usr/bin" "$pkg/usr/lib/vst3" "$pkg/usr/lib/lv2" "$pkg/usr/share/applications" \
    "$pkg/usr/share/man/man1" "$pkg/usr/share/doc/tavilon"

cp -R "$artefacts/VST3/Tavilon.vst3" "$pkg/usr/lib/vst3/"
cp -R "$artefacts/LV2/Tavilon.lv2" "$pkg/usr/lib/lv2/"
cp "$artefacts/Standalone/Tavilon" "$pkg/usr/bin/tavilon"
cp "$build/tools/tavilon-render" "$pkg/usr/bin/tavilon-render"
cp "$root/tools/linux/tavilon.desktop" "$pkg/usr/share/applications/"
for icon in "$root"/resources/icons/tavilon-*.png; do
    size="$(basename "$icon" .png)"
    size="${size#tavilon-}"
    mkdir -p "$pkg/usr/share/icons/hicolor/${size}x${size}/apps"
    cp "$icon" "$pkg/usr/share/icons/hicolor/${size}x${size}/apps/tavilon.png"
done
for page in tavilon.1 tavilon-render.1; do
    gzip -9n < "$root/tools/linux/$page" > "$pkg/usr/share/man/man1/$page.gz"
done
cp "$root/tools/linux/copyright" "$pkg/usr/share/doc/tavilon/copyright"
{
    echo "tavilon ($version) unstable; urgency=medium"
    echo
    echo "  * Tavilon $version."
    echo
    echo " -- $maintainer  $(git -C "$root" log -1 --format=%aD 2>/dev/null || date -R)"
} | gzip -9n > "$pkg/usr/share/doc/tavilon/changelog.gz"

binaries=("$pkg/usr/bin/tavilon" "$pkg/usr/bin/tavilon-render" "$pkg/usr/lib/vst3/Tavilon.vst3/Contents/"*/Tavilon.so
          "$pkg/usr/lib/lv2/Tavilon.lv2/Tavilon.so")
strip --strip-unneeded --remove-section=.comment --remove-section=.note "${binaries[@]}"
find "$pkg" -type d -exec chmod 0755 {} +
find "$pkg" -type f -exec chmod 0644 {} +
chmod 0755 "$pkg/usr/bin/tavilon" "$pkg/usr/bin/tavilon-render"

# Dependencies: the libraries the binaries link, then those JUCE opens by name at run time
# (libX11.so.6 and its kin: the editor's window), each as the package that holds it here.
mkdir -p "$work/shlibs/debian"
printf 'Source: tavilon\n\nPackage: tavilon\nArchitecture: any\n' > "$work/shlibs/debian/control"
linked="$(cd "$work/shlibs" && dpkg-shlibdeps -O "${binaries[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
opened=()
ldconfig -p > "$work/ldconfig.txt"
for soname in $(strings -n 6 "${binaries[@]}" | grep -E '^lib[A-Za-z0-9_+.-]+\.so\.[0-9]+$' | sort -u); do
    path="$(awk -v s="$soname" '$1 == s && /x86-64/ { print $NF }' "$work/ldconfig.txt" | sed -n 1p)"
    [ -n "$path" ] || continue
    package="$( (dpkg -S "$(realpath "$path")" || dpkg -S "$path") 2>/dev/null | sed -n '1s/:.*//p')"
    if [ -n "$package" ] && ! sed 's/ ([^)]*)//g; s/, */\n/g' <<< "$linked" | grep -q -F -x "$package"; then
        opened+=("$package")
    fi
done
depends="$linked"
if [ ${#opened[@]} -gt 0 ]; then
    depends="$depends, $(printf '%s\n' "${opened[@]}" | sort -u | paste -sd, | sed 's/,/, /g')"
fi

cat > "$pkg/DEBIAN/control" <<EOF
Package: tavilon
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$pkg" | cut -f1)
Depends: $depends
Section: sound
Priority: optional
Description: tape echo audio effect (VST3 and LV2 plug-ins, Standalone)
 Tavilon by ORVEL AUDIO simulates a tape echo machine: a loop of tape passes
 one record head and three playback heads, the echoes feed back into
 themselves with the tape's wow, flutter, saturation and age, and a
 three-spring reverb runs beside them. Twelve modes, tempo sync, 41 factory
 presets, A/B compare and undo.
 .
 This package holds the VST3 and LV2 plug-ins, the Standalone application
 (tavilon) and an offline renderer (tavilon-render).
EOF
(cd "$pkg" && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums)
chmod 0644 "$pkg/DEBIAN/control" "$pkg/DEBIAN/md5sums"

mkdir -p "$dist"
deb="$dist/tavilon_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" > /dev/null
echo "Made $deb"
echo "Depends: $depends"

if [ "$run_lintian" = 1 ]; then
    # Warnings we keep are listed, with why, in the README.
    lintian --tag-display-limit 0 "$deb" | tee "$work/lintian.txt" || true
    if grep -q '^E:' "$work/lintian.txt"; then
        echo "make-deb.sh: lintian reports errors" >&2
        exit 1
    fi
fi
