#!/usr/bin/env bash
# Installs the cross toolchain and Wine from Debian's packages, then builds the static
# libraries that the Windows build needs and Debian has no mingw package of (libpng,
# libjpeg-turbo, GoogleTest, Google Benchmark) from Debian's own source packages, once,
# into a cache folder. Prints nothing but progress; safe to run again.
#
# usage: tools/windows/deps.sh        (the cache: $TAVILON_WINDOWS_CACHE or ~/.cache/tavilon-windows)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cache="${TAVILON_WINDOWS_CACHE:-$HOME/.cache/tavilon-windows}"
prefix="$cache/x86_64-w64-mingw32"
toolchain="$root/cmake/WindowsToolchain.cmake"
jobs="$(nproc)"

# The cross toolchain and Wine, with the build's own packages.
"$root/tools/dependencies.sh" g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev \
    wine wine64 dpkg-dev zip unzip

# A stamp per library, named with the version of this script's recipe, so that a changed
# recipe builds again and an unchanged one never does.
recipe=1
stamp() { echo "$prefix/.built-$1-r$recipe"; }
if [ -f "$(stamp png)" ] && [ -f "$(stamp jpeg)" ] && [ -f "$(stamp gtest)" ] && [ -f "$(stamp benchmark)" ]; then
    exit 0
fi

mkdir -p "$cache/src" "$prefix"

# Debian's source packages through a private apt configuration (deb-src of the same suite),
# so that the machine's own apt sources stay as they are.
apt_dir="$cache/apt"
mkdir -p "$apt_dir/sources.d" "$apt_dir/lists/partial" "$apt_dir/archives/partial"
: > "$apt_dir/empty.list"
cat > "$apt_dir/sources.d/debian-src.sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
apt_opts=(-q -o "Dir::Etc::SourceList=$apt_dir/empty.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.d"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir" -o "APT::Sandbox::User=root")

fetch_source() { # package -> unpacked folder on stdout
    local package="$1"
    local dir="$cache/src/$package"
    if [ ! -d "$dir" ]; then
        (cd "$cache/src" && apt-get "${apt_opts[@]}" source --download-only "$package" > /dev/null)
        local dsc
        dsc="$(ls "$cache/src/${package}"_*.dsc | head -n 1)"
        (cd "$cache/src" && dpkg-source --no-check -x "$dsc" "$dir" > /dev/null)
    fi
    echo "$dir"
}

if [ ! -f "$(stamp png)" ] || [ ! -f "$(stamp jpeg)" ] || [ ! -f "$(stamp benchmark)" ]; then
    echo "Fetching Debian's source packages"
    apt-get "${apt_opts[@]}" update > /dev/null
fi

cmake_static() { # name source-dir [cmake options...]
    local name="$1" source="$2"
    shift 2
    echo "Building $name for Windows x64 (static)"
    rm -rf "$cache/build/$name"
    cmake -S "$source" -B "$cache/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTAVILON_WINDOWS_PREFIX="$prefix" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" > "$cache/build-$name.log" 2>&1 &&
    cmake --build "$cache/build/$name" -j "$jobs" >> "$cache/build-$name.log" 2>&1 &&
    cmake --install "$cache/build/$name" >> "$cache/build-$name.log" 2>&1 || {
        tail -n 40 "$cache/build-$name.log"
        echo "Building $name failed; the whole log: $cache/build-$name.log"
        exit 1
    }
}

if [ ! -f "$(stamp png)" ]; then
    src="$(fetch_source libpng1.6)"
    cmake_static libpng "$src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
    touch "$(stamp png)"
fi

if [ ! -f "$(stamp jpeg)" ]; then
    src="$(fetch_source libjpeg-turbo)"
    cmake_static libjpeg-turbo "$src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
    # JUCE's loader is compiled with libjpeg's internals visible.
    cp "$src/jpegint.h" "$prefix/include/"
    touch "$(stamp jpeg)"
fi

if [ ! -f "$(stamp gtest)" ]; then
    cmake_static googletest /usr/src/googletest -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON
    touch "$(stamp gtest)"
fi

if [ ! -f "$(stamp benchmark)" ]; then
    src="$(fetch_source benchmark)"
    cmake_static benchmark "$src" -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
        -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON -DGIT_VERSION=0.0.0
    touch "$(stamp benchmark)"
fi
