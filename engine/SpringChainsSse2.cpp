// The spring chains in 2-double lanes. This file is built for its own instruction set
// and runs only when the processor has it (VectorPaths::isSupported).
#if defined(__x86_64__) || defined(_M_X64)

#include "SpringChainsKernel.h"

#include <emmintrin.h>

namespace
{
struct Sse2Ops
{
    using Vec = __m128d;
    static constexpr int lanes = 2;
    static Vec load (const double* p) noexcept { return _mm_loadu_pd (p); }
    static void store (double* p, Vec v) noexcept { _mm_storeu_pd (p, v); }
    static Vec broadcast (double v) noexcept { return _mm_set1_pd (v); }
    static Vec add (Vec a, Vec b) noexcept { return _mm_add_pd (a, b); }
    static Vec sub (Vec a, Vec b) noexcept { return _mm_sub_pd (a, b); }
    static Vec mul (Vec a, Vec b) noexcept { return _mm_mul_pd (a, b); }
    static Vec addOnFmaUnit (Vec a, Vec b) noexcept { return _mm_add_pd (a, b); }
};
} // namespace

void SpringChains::runSse2 (double* rows, int n, double* state1, double* state2, int numSections, double a1,
                           double a2) noexcept
{
    runChains<Sse2Ops, 2> (rows, n, state1, state2, numSections, a1, a2);
}

#endif
