/*
 * Works out at run time which vector instruction sets the build, processor and operating system
 * allow, and picks the widest. The compile-time flag and the two AVX probes feed isSupported,
 * which best queries from widest to narrowest. No result is stored here, so each call asks again.
 */
#include "VectorPath.h"

#include <initializer_list>

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
 #include <immintrin.h>
 #include <intrin.h>
#endif

namespace
{
#if defined(__x86_64__) || defined(_M_X64)
constexpr bool x86Build = true;
#else
// 32-bit x86 lands here too, so isSupported accepts only portable there.
constexpr bool x86Build = false;
#endif

#if defined(_MSC_VER) && ! defined(__clang__) && (defined(_M_X64) || defined(_M_IX86))
// CPUID leaf 7 feature bits, and whether the operating system saves the wider registers.
bool cpuHas (int leaf7EbxBit, unsigned long long xcrMask) noexcept
{
    int info[4] {};
    __cpuid (info, 1);
    const bool osSaves = (info[2] & (1 << 27)) != 0; // OSXSAVE
    // The OSXSAVE test must come first, because _xgetbv faults without it. Every mask bit must be
    // set: 0x6 needs bits 1 and 2, 0xe6 also bits 5 to 7.
    if (! osSaves || (_xgetbv (0) & xcrMask) != xcrMask)
        return false;
    __cpuidex (info, 7, 0);
    return (info[1] & (1 << leaf7EbxBit)) != 0;
}
bool hasAvx2() noexcept { return cpuHas (5, 0x6); }
bool hasAvx512f() noexcept { return cpuHas (16, 0xe6); }
#elif defined(__x86_64__)
// __builtin_cpu_init makes the answers valid even before static constructors have run.
bool hasAvx2() noexcept { __builtin_cpu_init(); return __builtin_cpu_supports ("avx2"); }
bool hasAvx512f() noexcept { __builtin_cpu_init(); return __builtin_cpu_supports ("avx512f"); }
#else
bool hasAvx2() noexcept { return false; }
bool hasAvx512f() noexcept { return false; }
#endif
} // namespace

namespace VectorPaths
{
bool isSupported (VectorPath path) noexcept
{
    switch (path)
    {
        case VectorPath::portable: return true;
        case VectorPath::sse2: return x86Build;
        case VectorPath::avx2: return x86Build && hasAvx2();
        case VectorPath::avx512: return x86Build && hasAvx512f();
    }
    // Reached only by a value outside the enumerators.
    return false;
}

VectorPath best() noexcept
{
    // Order matters, as the first supported path wins; x86-64 never gets past sse2.
    for (auto path : { VectorPath::avx512, VectorPath::avx2, VectorPath::sse2 })
        if (isSupported (path))
            return path;
    return VectorPath::portable;
}

const char* nameOf (VectorPath path) noexcept
{
    switch (path)
    {
        case VectorPath::portable: return "portable";
        case VectorPath::sse2: return "SSE2";
        case VectorPath::avx2: return "AVX2";
        case VectorPath::avx512: return "AVX-512";
    }
    return "?";
}
} // namespace VectorPaths
