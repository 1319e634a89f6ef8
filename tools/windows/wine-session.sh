#!/usr/bin/env bash
# The Windows tests inside one Wine session (started by tools/windows/test.sh under a virtual
# X server). usage: wine-session.sh ROOT WINDOWS_BUILD LINUX_BUILD
set -uo pipefail

root="$1"
build="$2"
linux_build="$3"
# What ships: the packed copies (stripped), not the build's own.
version="$(sed -n 's/^project(Tavilon VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
shipped="$build/package/Tavilon-$version-windows-x64"
bundle="$shipped/Tavilon.vst3"
host_tests="$build/tests/tavilon_host_tests_artefacts/Release/tavilon_host_tests.exe"
grab="$build/editor-under-wine.png"

status=0
echo "== Windows: imports"
python3 "$root/tests/windows/check_imports.py" x86_64-w64-mingw32-objdump \
    "$bundle/Contents/x86_64-win/Tavilon.vst3" "$shipped/Tavilon.exe" "$shipped/tavilon-render.exe" \
    "$host_tests" || status=1

echo "== Windows: host tests under Wine"
rm -f "$grab"
TAVILON_VST3_PATH="$(winepath -w "$bundle")" \
TAVILON_STATE_CORPUS="$(winepath -w "$root/tests/fuzz/corpus/state")" \
TAVILON_SCREEN_GRAB="$(winepath -w "$grab")" \
    wine "$host_tests" --gtest_brief=1 || status=1
if [ -f "$grab" ]; then
    echo "Screen grab of the editor under Wine: $grab"
fi

echo "== Windows: renders against Linux"
python3 "$root/tests/windows/render_compare.py" "$linux_build/tools/tavilon-render" \
    "$shipped/tavilon-render.exe" "$root/tests/fuzz/corpus/state" || status=1

wineserver -k 2> /dev/null || true
exit $status
