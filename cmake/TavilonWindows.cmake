# Settings of the Windows x64 build (cross-built with mingw-w64; see cmake/WindowsToolchain.cmake).
# Included by the top-level CMakeLists when the target is Windows; the Linux build never reads it.

# A plug-in DLL cannot bring DLLs of its own: the C and C++ runtimes and winpthreads are linked
# in, so the products import system DLLs only.
add_link_options(-static -static-libgcc -static-libstdc++)

# GCC for mingw does not keep the stack 32-byte aligned, so spilled AVX registers may land on
# addresses that aligned moves fault on; the assembler turns them into unaligned moves (same
# speed on every CPU with AVX).
add_compile_options(-Wa,-muse-unaligned-vector-move)

# Debian's JUCE leaves out its bundled image codecs and links the system's libpng and libjpeg
# on Linux only. On Windows they come from tools/windows/deps.sh's static builds; JUCE's JPEG
# loader includes libjpeg's header inside its own namespace and needs the `boolean` type there
# (cmake/windows/jpeglib.h).
function(tavilon_windows_image_libraries)
    find_library(TAVILON_PNG_LIBRARY NAMES png16 png REQUIRED)
    find_library(TAVILON_JPEG_LIBRARY NAMES jpeg REQUIRED)
    find_library(TAVILON_ZLIB_LIBRARY NAMES libz.a z REQUIRED)
    find_path(TAVILON_IMAGE_INCLUDE_DIR NAMES png.h jpegint.h REQUIRED)
    target_include_directories(juce_graphics INTERFACE
        ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows
        ${TAVILON_IMAGE_INCLUDE_DIR})
    target_link_libraries(juce_graphics INTERFACE ${TAVILON_PNG_LIBRARY} ${TAVILON_JPEG_LIBRARY} ${TAVILON_ZLIB_LIBRARY})
endfunction()
