#!/usr/bin/env bash
# The Windows tests inside one Wine session (started by tools/windows/test.sh under a virtual
# X server). usage: wine-session.sh ROOT WINDOWS_BUILD LINUX_BUILD
set -uo pipefail

root="$1"
build="$2"
linux_build="$3"
artefacts="$build/processor/Tavilon_artefacts/Release"
bundle="$artefacts/VST3/Tavilon.vst3"
grab="$build/editor-under-wine.png"

status=0
echo "== Windows: imports"
python3 "$root/tests/windows/check_imports.py" x86_64-w64-mingw32-objdump \
    "$bundle/Contents/x86_64-win/Tavilon.vst3" "$artefacts/Standalone/Tavilon.exe" \
    "$build/tools/tavilon-render.exe" "$build/tests/tavilon_host_tests_artefacts/Release/tavilon_host_tests.exe" || status=1

echo "== Windows: host tests under Wine"
rm -f "$grab"
TAVILON_VST3_PATH="$(winepath -w "$bundle")" \
TAVILON_STATE_CORPUS="$(winepath -w "$root/tests/fuzz/corpus/state")" \
TAVILON_SCREEN_GRAB="$(winepath -w "$grab")" \
    wine "$build/tests/tavilon_host_tests_artefacts/Release/tavilon_host_tests.exe" --gtest_brief=1 || status=1
if [ -f "$grab" ]; then
    echo "Screen grab of the editor under Wine: $grab"
fi

echo "== Windows: renders against Linux"
python3 "$root/tests/windows/render_compare.py" "$linux_build/tools/tavilon-render" \
    "$build/tools/tavilon-render.exe" "$root/tests/fuzz/corpus/state" || status=1

wineserver -k 2> /dev/null || true
exit $status
