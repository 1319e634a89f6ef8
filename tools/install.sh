#!/usr/bin/env bash
# Builds Tavilon and installs it for the current user (no root needed): the VST3 into
# ~/.vst3, the LV2 into ~/.lv2, the Standalone as "tavilon" and the renderer as
# "tavilon-render" into ~/.local/bin, the desktop entry and the icon under ~/.local/share so
# that the Standalone is in the desktop's menu, and the manual pages. Then it renders the demo
# phrase. tools/uninstall.sh removes all of it again.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
jobs="$(nproc)"

"$root/tools/dependencies.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target Tavilon_VST3 Tavilon_LV2 Tavilon_Standalone tavilon-render -j "$jobs"

artefacts="$build/processor/Tavilon_artefacts/Release"
share="${XDG_DATA_HOME:-$HOME/.local/share}"
bin="$HOME/.local/bin"

# A bundle is replaced as a whole, never merged with an older one.
install_bundle() { # bundle target-folder
    mkdir -p "$2"
    rm -rf "$2/$(basename "$1")"
    cp -R "$1" "$2/"
    echo "Installed $2/$(basename "$1")"
}
install_bundle "$artefacts/VST3/Tavilon.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/Tavilon.lv2" "$HOME/.lv2"

mkdir -p "$bin"
install -m 0755 "$artefacts/Standalone/Tavilon" "$bin/tavilon"
install -m 0755 "$build/tools/tavilon-render" "$bin/tavilon-render"
echo "Installed $bin/tavilon and $bin/tavilon-render"

# The menu entry names the program by its full path: a desktop session does not always have
# ~/.local/bin on its search path.
mkdir -p "$share/applications"
sed "s|^Exec=tavilon$|Exec=$bin/tavilon|" "$root/tools/linux/tavilon.desktop" > "$share/applications/tavilon.desktop"
for icon in "$root"/resources/icons/tavilon-*.png; do
    size="$(basename "$icon" .png)"
    size="${size#tavilon-}"
    install -D -m 0644 "$icon" "$share/icons/hicolor/${size}x${size}/apps/tavilon.png"
done
for page in tavilon.1 tavilon-render.1; do
    install -D -m 0644 "$root/tools/linux/$page" "$share/man/man1/$page"
done
if command -v update-desktop-database > /dev/null; then
    update-desktop-database -q "$share/applications" || true
fi
if command -v gtk-update-icon-cache > /dev/null && [ -f "$share/icons/hicolor/index.theme" ]; then
    gtk-update-icon-cache -q -t "$share/icons/hicolor" || true
fi
echo "Installed the desktop entry \"Tavilon\" (Sound & Video) and its icon under $share"

case ":$PATH:" in
    *":$bin:"*) ;;
    *) echo "Note: $bin is not on your PATH; it will be after your next login on Debian, or add it yourself." ;;
esac

demo="$root/tavilon-demo.wav"
"$bin/tavilon-render" --preset "Dub Spiral" "$demo"
echo "Rendered the demo phrase through the \"Dub Spiral\" preset to $demo"
