#!/usr/bin/env bash
# Builds everything and runs every test: the plug-in build with its unit, processor and
# hosted-VST3 tests, then the engine tests again under the address and undefined-behaviour
# sanitizers.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

"$root/tools/dependencies.sh"

build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$jobs"

sanitized="$root/build-sanitize"
cmake -S "$root" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVILON_BUILD_PLUGIN=OFF -DTAVILON_BUILD_BENCHMARKS=OFF -DTAVILON_SANITIZE=ON
cmake --build "$sanitized" -j "$jobs"

status=0
(cd "$build" && ctest --output-on-failure -j "$jobs") || status=1
(cd "$sanitized" && ctest --output-on-failure -j "$jobs") || status=1
exit $status
