#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs, and any others named as arguments, if any
# is missing.
#   usage: tools/dependencies.sh [PACKAGE...]
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev
    libxinerama-dev libxext-dev libxcursor-dev libpng-dev libjpeg-dev zlib1g-dev
    libgtest-dev libbenchmark-dev python3
    xvfb xauth libxtst-dev
    clang-14 libclang-rt-14-dev
    lilv-utils sordi lv2-dev lintian desktop-file-utils xdotool dpkg-dev
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo)
    fi
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
