/*
 * Supplies the kernel that works on one double at a time, and maps a VectorPath to the function
 * that runs the chains. SpringReverb::prepare takes that pointer from kernelFor and asks
 * runsPaddingLanes whether lanes 6 and 7 can carry work. Off x86-64 the vector entry points
 * forward to runPortable, so kernelFor still links.
 */
#include "SpringChains.h"

#include "SpringChainsKernel.h"

namespace
{
struct ScalarOps
{
    using Vec = double;
    static constexpr int lanes = 1;
    static Vec load (const double* p) noexcept { return *p; }
    static void store (double* p, Vec v) noexcept { *p = v; }
    static Vec broadcast (double v) noexcept { return v; }
    static Vec add (Vec a, Vec b) noexcept { return a + b; }
    static Vec sub (Vec a, Vec b) noexcept { return a - b; }
    static Vec mul (Vec a, Vec b) noexcept { return a * b; }
    static Vec addOnFmaUnit (Vec a, Vec b) noexcept { return a + b; }
};
} // namespace

namespace SpringChains
{
void runPortable (double* rows, int n, double* state1, double* state2, int numSections, double a1, double a2) noexcept
{
    // Groups hold at most two sections: five sections run as 1, 2 and 2.
    runChains<ScalarOps, 2> (rows, n, state1, state2, numSections, a1, a2);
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
    // Also reached by a value outside the enumerators.
    return runPortable;
}

bool runsPaddingLanes (VectorPath path) noexcept
{
    // Six chains round up to two vectors of four or one of eight, covering the row; SSE2's three
    // pairs stop at lane 5.
    return path == VectorPath::avx2 || path == VectorPath::avx512;
}
} // namespace SpringChains

#if ! (defined(__x86_64__) || defined(_M_X64))
// Builds without x86 kernels: the paths are never reported as supported, so these only
// satisfy the table.
namespace SpringChains
{
void runSse2 (double* r, int n, double* s1, double* s2, int k, double a1, double a2) noexcept { runPortable (r, n, s1, s2, k, a1, a2); }
void runAvx2 (double* r, int n, double* s1, double* s2, int k, double a1, double a2) noexcept { runPortable (r, n, s1, s2, k, a1, a2); }
void runAvx512 (double* r, int n, double* s1, double* s2, int k, double a1, double a2) noexcept { runPortable (r, n, s1, s2, k, a1, a2); }
} // namespace SpringChains
#endif
