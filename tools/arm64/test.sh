#!/usr/bin/env bash
# Builds the engine and its tests for Linux on ARM64 (the portable path: no x86 kernels) and
# runs them under qemu's user-mode emulation. Installs the cross compiler and qemu from
# Debian when they are missing, and builds GoogleTest for ARM64 once, from Debian's own
# sources, into ~/.cache/tavilon-arm64 (TAVILON_ARM64_CACHE moves it).
# The checksum tables are left out: they pin the exact bits of x86-64 with its C library,
# whose maths functions (used when filters are designed) may differ from ARM64's in the
# last place. Everything else must pass as it does on x86-64.
# usage: tools/arm64/test.sh   (BUILD_DIR, default build-arm64)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD_DIR:-$root/build-arm64}"
cache="${TAVILON_ARM64_CACHE:-$HOME/.cache/tavilon-arm64}"
prefix="$cache/aarch64-linux-gnu"
jobs="$(nproc)"

"$root/tools/dependencies.sh" g++-aarch64-linux-gnu qemu-user googletest

launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# GoogleTest from Debian's sources (/usr/src/googletest), built for ARM64 once.
stamp="$prefix/.built-googletest-r1"
if [ ! -f "$stamp" ]; then
    echo "Building GoogleTest for ARM64 into $prefix"
    rm -rf "$cache/build-googletest"
    cmake -S /usr/src/googletest -B "$cache/build-googletest" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/Arm64Toolchain.cmake" -DTAVILON_ARM64_PREFIX="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "${launcher[@]}" > /dev/null
    cmake --build "$cache/build-googletest" -j "$jobs" > /dev/null
    cmake --install "$cache/build-googletest" > /dev/null
    touch "$stamp"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/Arm64Toolchain.cmake" \
    -DTAVILON_ARM64_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DTAVILON_BUILD_PLUGIN=OFF \
    -DTAVILON_BUILD_BENCHMARKS=OFF -DTAVILON_WERROR=ON --no-warn-unused-cli "${launcher[@]}" > /dev/null
cmake --build "$build" -j "$jobs" --target tavilon_engine_tests

aarch64-linux-gnu-readelf -h "$build/tests/tavilon_engine_tests" | grep -q AArch64 || { echo "not an ARM64 program"; exit 1; }
qemu-aarch64 -L /usr/aarch64-linux-gnu "$build/tests/tavilon_engine_tests" \
    --gtest_filter='-Table/EngineScenario.*:EngineGolden.RendersMatchTheCapturedChecksums' --gtest_brief=1
