// The spring chains in 8-double lanes. This file is built for its own instruction set
// and runs only when the processor has it (VectorPaths::isSupported).
#if defined(__x86_64__) || defined(_M_X64)

#include "SpringChainsKernel.h"

#include <immintrin.h>

namespace
{
struct Avx512Ops
{
    using Vec = __m512d;
    static constexpr int lanes = 8;
    static Vec load (const double* p) noexcept { return _mm512_loadu_pd (p); }
    static void store (double* p, Vec v) noexcept { _mm512_storeu_pd (p, v); }
    static Vec broadcast (double v) noexcept { return _mm512_set1_pd (v); }
    static Vec add (Vec a, Vec b) noexcept { return _mm512_fmadd_pd (a, _mm512_set1_pd (1.0), b); }
    static Vec sub (Vec a, Vec b) noexcept { return _mm512_sub_pd (a, b); }
    static Vec mul (Vec a, Vec b) noexcept { return _mm512_mul_pd (a, b); }
    static Vec addOnFmaUnit (Vec a, Vec b) noexcept { return _mm512_fmadd_pd (a, _mm512_set1_pd (1.0), b); }
};
} // namespace

void SpringChains::runAvx512 (double* rows, int n, double* state1, double* state2, int numSections, double a1,
                           double a2) noexcept
{
    runChains<Avx512Ops, 6> (rows, n, state1, state2, numSections, a1, a2);
    // Leave the upper halves clean: the callers' SSE code would otherwise wait on them.
    _mm256_zeroupper();
}

#endif
