#!/usr/bin/env bash
# Builds everything and runs every test:
#  - the engine tests under AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/),
#  - the processor and preset tests under ThreadSanitizer (build-tsan/), for the state calls
#    that hosts make from any thread while audio runs, and the editor's timer, preset loads and
#    slot switches on the message thread while an audio thread processes,
#  - the fuzz targets of the state block and preset file readers (build-fuzz/, clang with
#    libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer), each over its kept
#    regression inputs and then for 30 s from its seed corpus; the same build runs the
#    editor's window tests (menus and file dialogs closed under an open editor) under a
#    virtual X server,
#  - then the whole suite of the release build (build/): engine, processor, presets, the
#    hosted VST3 and LV2 under the audio-thread guard, the LV2 bundle as lilv's tools read it,
#    the renderer's command line, the Standalone's settings kept between runs, and the Debian
#    package (tools/make-deb.sh and lintian) unpacked into a temporary root and exercised,
#  - the engine's tests built for Linux on ARM64 (build-arm64/, the portable path with no x86
#    kernels) under qemu's user-mode emulation (tools/arm64/test.sh),
#  - and last the Windows x64 build (build-windows/, cross-built with mingw-w64) under Wine:
#    its imports, the host tests against the Windows VST3 and its renders against Linux's
#    (tools/windows/test.sh).
# The GCC builds treat a warning in our own code as an error.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

# Let ccache share compiled objects between clones in different folders.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true

"$root/tools/dependencies.sh"

build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVILON_WERROR=ON
cmake --build "$build" -j "$jobs"

sanitized="$root/build-sanitize"
cmake -S "$root" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVILON_BUILD_PLUGIN=OFF -DTAVILON_BUILD_BENCHMARKS=OFF -DTAVILON_SANITIZE=ON -DTAVILON_WERROR=ON
cmake --build "$sanitized" -j "$jobs"

tsan="$root/build-tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVILON_BUILD_BENCHMARKS=OFF \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DTAVILON_WERROR=ON
cmake --build "$tsan" --target tavilon_plugin_tests tavilon_editor_thread_tests -j "$jobs"

# clang warns about more than GCC with JUCE's recommended flags; the GCC builds hold the line.
fuzz="$root/build-fuzz"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVILON_FUZZ=ON -DTAVILON_BUILD_TESTS=ON -DTAVILON_BUILD_BENCHMARKS=OFF
cmake --build "$fuzz" --target tavilon_fuzz_state tavilon_fuzz_preset tavilon_editor_window_tests -j "$jobs"

# Each stage's output goes to the terminal and to a log; a failed stage is named again at the
# very end with the lines that tell why, so that the end of the output says what went wrong.
logs="$(mktemp -d "${TMPDIR:-/tmp}/tavilon-test.XXXXXX")"
failed=()
stage() { # name command...
    local name="$1"
    shift
    echo "== $name"
    if ! "$@" 2>&1 | tee "$logs/$name.log"; then
        failed+=("$name")
    fi
}
run_in() { # folder command...
    local dir="$1"
    shift
    (cd "$dir" && "$@")
}

# The switch click table runs on one thread and takes long under ThreadSanitizer: release only.
stage tsan-plugin-tests env TSAN_OPTIONS="halt_on_error=1" "$tsan/tests/tavilon_plugin_tests" --gtest_brief=1 \
    --gtest_filter=-Switches/ProcessorSwitchClick.*
stage tsan-editor-thread-tests env TSAN_OPTIONS="halt_on_error=1" "$tsan/tests/tavilon_editor_thread_tests" --gtest_brief=1
stage sanitized-ctest run_in "$sanitized" ctest --output-on-failure -j "$jobs"
stage fuzz "$root/tests/fuzz/run.sh" "$fuzz" 30
stage editor-window-tests-asan "$fuzz/tests/tavilon_editor_window_tests" --gtest_brief=1
stage release-ctest run_in "$build" ctest --output-on-failure -j "$jobs"
stage arm64 "$root/tools/arm64/test.sh"
stage windows "$root/tools/windows/test.sh" "$build"

if [ ${#failed[@]} -eq 0 ]; then
    rm -rf "$logs"
    echo "All test stages passed."
    exit 0
fi
for name in "${failed[@]}"; do
    echo
    echo "== FAILED: $name (whole log: $logs/$name.log)"
    grep -n -E "FAILED|Failed|FINDING|ERROR|[Ee]rror:|runtime error|ThreadSanitizer|LeakSanitizer|AddressSanitizer|Timeout|Segmentation|Abort" \
        "$logs/$name.log" | head -n 30 || true
    echo "-- last lines:"
    tail -n 25 "$logs/$name.log"
done
echo
echo "Failed stages: ${failed[*]}"
exit 1
