#!/usr/bin/env bash
# Builds the Windows x64 products and their tests (tools/build-windows.sh) and runs the tests
# under Wine, in a virtual X server:
#  - the products import system DLLs only,
#  - the host tests (tests/host) against the Windows VST3, including the editor opened at its
#    stored width; the screen grab of it is written to build-windows/editor-under-wine.png,
#  - tavilon-render.exe against the Linux renderer (tests/windows/render_compare.py).
# usage: tools/windows/test.sh LINUX_BUILD_DIR   (the Linux build with tools/tavilon-render)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
linux_build="$(cd "$1" && pwd)"
build="${BUILD_DIR:-$root/build-windows}"
cache="${TAVILON_WINDOWS_CACHE:-$HOME/.cache/tavilon-windows}"

BUILD_DIR="$build" "$root/tools/build-windows.sh" tavilon_host_tests

export WINEPREFIX="$cache/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# A Wine session started without a display has no window driver: every session here starts
# inside the virtual X server, after any earlier one has ended.
wineserver -k 2> /dev/null || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the Wine prefix $WINEPREFIX"
    xvfb-run -a wineboot -i > /dev/null 2>&1
    wineserver -w
fi

exec xvfb-run -a -s "-screen 0 1600x900x24" "$root/tools/windows/wine-session.sh" "$root" "$build" "$linux_build"
