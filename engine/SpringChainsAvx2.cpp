// The spring chains in 4-double lanes. This file is built for its own instruction set
// and runs only when the processor has it (VectorPaths::isSupported).
#if defined(__x86_64__) || defined(_M_X64)

#include "SpringChainsKernel.h"

#include <immintrin.h>

namespace
{
struct Avx2Ops
{
    using Vec = __m256d;
    static constexpr int lanes = 4;
    static Vec load (const double* p) noexcept { return _mm256_loadu_pd (p); }
    static void store (double* p, Vec v) noexcept { _mm256_storeu_pd (p, v); }
    static Vec broadcast (double v) noexcept { return _mm256_set1_pd (v); }
    static Vec add (Vec a, Vec b) noexcept { return _mm256_add_pd (a, b); }
    static Vec sub (Vec a, Vec b) noexcept { return _mm256_sub_pd (a, b); }
    static Vec mul (Vec a, Vec b) noexcept { return _mm256_mul_pd (a, b); }
    static Vec addOnFmaUnit (Vec a, Vec b) noexcept { return _mm256_add_pd (a, b); }
};
} // namespace

void SpringChains::runAvx2 (double* rows, int n, double* state1, double* state2, int numSections, double a1,
                           double a2) noexcept
{
    runChains<Avx2Ops, 4> (rows, n, state1, state2, numSections, a1, a2);
    // Leave the upper halves clean: the callers' SSE code would otherwise wait on them.
    _mm256_zeroupper();
}

#endif
