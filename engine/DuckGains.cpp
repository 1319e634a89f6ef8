/*
 * Turns runs of envelope values into ducking gains, or values into their exponentials, in place
 * and one at a time, and maps each VectorPath to its function. Callers fetch a pointer from
 * kernelFor or expKernelFor and call it per run. The portable loops serve as the fallback, and on
 * processors other than x86-64 the vector names forward to them.
 */
#include "DuckGains.h"

namespace DuckGains
{
void runPortable (double* values, int n, const Settings& settings) noexcept
{
    // With n at 0 or below, the array is left untouched.
    for (int i = 0; i < n; ++i)
        values[i] = gainOf (values[i], settings);
}

void expRunPortable (double* values, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        values[i] = FastMath::exp (values[i]);
}

ExpRunFunction expKernelFor (VectorPath path) noexcept
{
    switch (path)
    {
        case VectorPath::sse2: return expRunSse2;
        case VectorPath::avx2: return expRunAvx2;
        case VectorPath::avx512: return expRunAvx512;
        case VectorPath::portable: break;
    }
    // Reached for portable and for a value outside the enum, so the result is never null.
    return expRunPortable;
}

RunFunction kernelFor (VectorPath path) noexcept
{
    switch (path)
    {
        case VectorPath::sse2: return runSse2;
        case VectorPath::avx2: return runAvx2;
        case VectorPath::avx512: return runAvx512;
        case VectorPath::portable: break;
    }
    return runPortable;
}
} // namespace DuckGains

#if ! (defined(__x86_64__) || defined(_M_X64))
// Builds without x86 kernels: the paths are never reported as supported, so these only
// satisfy the table.
namespace DuckGains
{
void runSse2 (double* v, int n, const Settings& s) noexcept { runPortable (v, n, s); }
void runAvx2 (double* v, int n, const Settings& s) noexcept { runPortable (v, n, s); }
void runAvx512 (double* v, int n, const Settings& s) noexcept { runPortable (v, n, s); }
void expRunSse2 (double* v, int n) noexcept { expRunPortable (v, n); }
void expRunAvx2 (double* v, int n) noexcept { expRunPortable (v, n); }
void expRunAvx512 (double* v, int n) noexcept { expRunPortable (v, n); }
} // namespace DuckGains
#endif
