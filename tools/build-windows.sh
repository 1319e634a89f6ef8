#!/usr/bin/env bash
# Builds Tavilon for Windows x64 on Debian 12 with mingw-w64 and packs it:
#   dist/Tavilon-VERSION-windows-x64.zip
#     Tavilon.vst3/Contents/x86_64-win/Tavilon.vst3   the VST3 plug-in (bundle)
#     Tavilon.exe                                     the Standalone application
#     tavilon-render.exe                              the offline renderer
#     INSTALL.txt
# Installs what it needs from Debian's packages and builds the static image libraries once
# (tools/windows/deps.sh). Everything is linked with the static runtime: the products import
# system DLLs only. The build folder is build-windows/ (BUILD_DIR overrides it); further
# targets may be named as arguments (the test command adds the Windows tests).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-windows}"
jobs="$(nproc)"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true

"$root/tools/windows/deps.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/WindowsToolchain.cmake" -DTAVILON_WERROR=ON --no-warn-unused-cli > /dev/null
cmake --build "$build" --target Tavilon_VST3 Tavilon_Standalone tavilon-render "$@" -j "$jobs"

version="$(sed -n 's/^project(Tavilon VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
artefacts="$build/processor/Tavilon_artefacts/Release"
stage="$build/package/Tavilon-$version-windows-x64"
rm -rf "$stage"
mkdir -p "$stage" "$root/dist"
cp -r "$artefacts/VST3/Tavilon.vst3" "$stage/"
cp "$artefacts/Standalone/Tavilon.exe" "$build/tools/tavilon-render.exe" "$stage/"
# The shipped copies without the symbol and debug sections (the exports stay).
x86_64-w64-mingw32-strip --strip-unneeded "$stage/Tavilon.vst3/Contents/x86_64-win/Tavilon.vst3" \
    "$stage/Tavilon.exe" "$stage/tavilon-render.exe"
# Windows' own line ends, for Notepad.
sed 's/$/\r/' > "$stage/INSTALL.txt" <<TEXT
Tavilon $version for Windows x64 (64-bit hosts), by ORVEL AUDIO

VST3 plug-in
  Copy the folder Tavilon.vst3 to C:\\Program Files\\Common Files\\VST3\\
  (administrator rights needed), then let your DAW rescan its plug-ins.
  Tavilon appears as an effect by ORVEL AUDIO under Delay and Reverb.

Standalone application
  Tavilon.exe runs without a DAW: choose the audio device under Options.

Offline renderer
  tavilon-render.exe renders a WAV file (or a built-in demo phrase) through Tavilon from
  a command prompt; run it with --help for its options.

User presets are kept in Documents\\ORVEL AUDIO\\TapeEcho Presets.
Nothing else is installed; to remove Tavilon, delete what you copied.
TEXT

zip_file="$root/dist/Tavilon-$version-windows-x64.zip"
rm -f "$zip_file"
(cd "$build/package" && zip -q -r -X "$zip_file" "Tavilon-$version-windows-x64")
echo "Windows x64 package: $zip_file ($(du -h "$zip_file" | cut -f1))"
