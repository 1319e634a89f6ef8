// The duck gains in 4-double lanes. This file is built for its own instruction set and runs
// only when the processor has it (VectorPaths::isSupported).
#if defined(__x86_64__) || defined(_M_X64)

#include "DuckGainsKernel.h"

#include <immintrin.h>

namespace
{
struct Avx2Ops
{
    using Vec = __m256d;
    using IVec = __m256i;
    static constexpr int lanes = 4;
    static Vec load (const double* p) noexcept { return _mm256_loadu_pd (p); }
    static void store (double* p, Vec v) noexcept { _mm256_storeu_pd (p, v); }
    static Vec broadcast (double v) noexcept { return _mm256_set1_pd (v); }
    static IVec broadcastBits (std::uint64_t v) noexcept { return _mm256_set1_epi64x ((long long) v); }
    static Vec add (Vec a, Vec b) noexcept { return _mm256_add_pd (a, b); }
    static Vec sub (Vec a, Vec b) noexcept { return _mm256_sub_pd (a, b); }
    static Vec mul (Vec a, Vec b) noexcept { return _mm256_mul_pd (a, b); }
    static Vec div (Vec a, Vec b) noexcept { return _mm256_div_pd (a, b); }
    static Vec minOf (Vec a, Vec b) noexcept { return _mm256_min_pd (b, a); } // b < a ? b : a
    static Vec negate (Vec v) noexcept { return _mm256_xor_pd (v, _mm256_set1_pd (-0.0)); }
    static Vec greaterThan (Vec a, Vec b) noexcept { return _mm256_cmp_pd (a, b, _CMP_GT_OQ); }
    static Vec greaterOrEqual (Vec a, Vec b) noexcept { return _mm256_cmp_pd (a, b, _CMP_GE_OQ); }
    static Vec lessThan (Vec a, Vec b) noexcept { return _mm256_cmp_pd (a, b, _CMP_LT_OQ); }
    static bool allOf (Vec mask) noexcept { return _mm256_movemask_pd (mask) == 15; }
    static Vec select (Vec mask, Vec a, Vec b) noexcept { return _mm256_blendv_pd (b, a, mask); }
    static IVec bitsOf (Vec v) noexcept { return _mm256_castpd_si256 (v); }
    static Vec fromBits (IVec v) noexcept { return _mm256_castsi256_pd (v); }
    static IVec addBits (IVec a, IVec b) noexcept { return _mm256_add_epi64 (a, b); }
    static IVec subBits (IVec a, IVec b) noexcept { return _mm256_sub_epi64 (a, b); }
    static IVec andBits (IVec a, IVec b) noexcept { return _mm256_and_si256 (a, b); }
    static IVec shiftLeftBits (IVec v, int count) noexcept { return _mm256_sll_epi64 (v, _mm_cvtsi32_si128 (count)); }
    static IVec shiftRightBits (IVec v, int count) noexcept { return _mm256_srl_epi64 (v, _mm_cvtsi32_si128 (count)); }
    static void gatherEntries (IVec j, Vec& hi, Vec& lo) noexcept
    {
        // The table holds hi and lo side by side: entry j is at doubles 2 j and 2 j + 1.
        const double* table = &FastMath::detail::expTable[0].hi;
        const IVec twice = _mm256_add_epi64 (j, j);
        hi = _mm256_i64gather_pd (table, twice, 8);
        lo = _mm256_i64gather_pd (table + 1, twice, 8);
    }
};
} // namespace

void DuckGains::runAvx2 (double* values, int n, const Settings& settings) noexcept
{
    duckGainsRun<Avx2Ops> (values, n, settings);
    // Leave the upper halves clean: the callers' SSE code would otherwise wait on them.
    _mm256_zeroupper();
}

void DuckGains::expRunAvx2 (double* values, int n) noexcept
{
    expRun<Avx2Ops> (values, n);
    _mm256_zeroupper();
}

#endif
