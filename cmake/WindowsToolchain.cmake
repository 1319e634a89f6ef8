# Cross compilation for Windows x64 with Debian's mingw-w64 (GCC, posix threads).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/WindowsToolchain.cmake [-DTAVILON_WINDOWS_PREFIX=...]
# TAVILON_WINDOWS_PREFIX is where tools/windows/deps.sh installs the static libraries that
# Debian has no mingw package of.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_tavilon_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_tavilon_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_tavilon_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_tavilon_triple}-windres)
set(CMAKE_AR ${_tavilon_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_tavilon_triple}-ranlib CACHE FILEPATH "")

if(NOT TAVILON_WINDOWS_PREFIX)
    if(DEFINED ENV{TAVILON_WINDOWS_CACHE})
        set(TAVILON_WINDOWS_PREFIX "$ENV{TAVILON_WINDOWS_CACHE}/${_tavilon_triple}")
    else()
        set(TAVILON_WINDOWS_PREFIX "$ENV{HOME}/.cache/tavilon-windows/${_tavilon_triple}")
    endif()
endif()
# try_compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVILON_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_tavilon_triple} ${TAVILON_WINDOWS_PREFIX})
set(CMAKE_PREFIX_PATH ${TAVILON_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Debian's JUCE package is a build-machine package: found outside the target's root, in the
# build machine's multiarch folder, which CMake searches only for the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
if(NOT JUCE_DIR)
    file(GLOB _tavilon_juce_dirs /usr/lib/*-linux-gnu/cmake/JUCE-*)
    if(_tavilon_juce_dirs)
        list(GET _tavilon_juce_dirs 0 _tavilon_juce_dir)
        set(JUCE_DIR "${_tavilon_juce_dir}" CACHE PATH "Debian's JUCE package" FORCE)
    endif()
endif()

# Programs built here run under Wine (test discovery, the tests themselves).
find_program(_tavilon_wine wine)
if(_tavilon_wine)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${_tavilon_wine})
endif()
