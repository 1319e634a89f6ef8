#!/usr/bin/env bash
# Removes what tools/install.sh installed for the current user. The user's presets
# (~/Documents/ORVEL AUDIO/TapeEcho Presets) and the Standalone's settings
# (~/.config/Tavilon.settings) stay; projects that used the plug-ins keep its settings.
set -euo pipefail

share="${XDG_DATA_HOME:-$HOME/.local/share}"

paths=(
    "$HOME/.vst3/Tavilon.vst3"
    "$HOME/.lv2/Tavilon.lv2"
    "$HOME/.local/bin/tavilon"
    "$HOME/.local/bin/tavilon-render"
    "$share/applications/tavilon.desktop"
    "$share/man/man1/tavilon.1"
    "$share/man/man1/tavilon-render.1"
)
for icon in "$share"/icons/hicolor/*/apps/tavilon.png; do
    [ -e "$icon" ] && paths+=("$icon")
done

for path in "${paths[@]}"; do
    if [ -e "$path" ]; then
        rm -rf "$path"
        echo "Removed $path"
    fi
done
if command -v update-desktop-database > /dev/null && [ -d "$share/applications" ]; then
    update-desktop-database -q "$share/applications" || true
fi
echo "Your presets and the Standalone's settings are kept. Rescan the plug-ins in your DAW."
