# Cross compilation for Linux on ARM64 with Debian's aarch64 cross compiler; what it builds
# runs under qemu's user-mode emulation.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/Arm64Toolchain.cmake [-DTAVILON_ARM64_PREFIX=...]
# TAVILON_ARM64_PREFIX is where tools/arm64/test.sh installs GoogleTest built for ARM64.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(_tavilon_triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${_tavilon_triple}-gcc)
set(CMAKE_CXX_COMPILER ${_tavilon_triple}-g++)

if(NOT TAVILON_ARM64_PREFIX)
    if(DEFINED ENV{TAVILON_ARM64_CACHE})
        set(TAVILON_ARM64_PREFIX "$ENV{TAVILON_ARM64_CACHE}/${_tavilon_triple}")
    else()
        set(TAVILON_ARM64_PREFIX "$ENV{HOME}/.cache/tavilon-arm64/${_tavilon_triple}")
    endif()
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVILON_ARM64_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_tavilon_triple} ${TAVILON_ARM64_PREFIX})
set(CMAKE_PREFIX_PATH ${TAVILON_ARM64_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(_tavilon_qemu qemu-aarch64)
if(_tavilon_qemu)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${_tavilon_qemu} -L /usr/${_tavilon_triple})
endif()
