#!/usr/bin/env bash
# Builds Tavilon, installs the VST3 into ~/.vst3 and renders the demo phrase.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
jobs="$(nproc)"

"$root/tools/dependencies.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target Tavilon_VST3 Tavilon_Standalone tavilon-render -j "$jobs"

vst3="$build/processor/Tavilon_artefacts/Release/VST3/Tavilon.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Tavilon.vst3"
cp -R "$vst3" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Tavilon.vst3"

demo="$root/tavilon-demo.wav"
"$build/tools/tavilon-render" --preset "Dub Spiral" "$demo"
echo "Rendered the demo phrase through the \"Dub Spiral\" preset to $demo"
