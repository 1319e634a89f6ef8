// The duck gains in 8-double lanes. This file is built for its own instruction set and runs
// only when the processor has it (VectorPaths::isSupported).
#if defined(__x86_64__) || defined(_M_X64)

#include "DuckGainsKernel.h"

#include <immintrin.h>

namespace
{
// The masked forms with every lane on: the unmasked ones of GCC 12 start from an undefined
// register, which its uninitialised-value warning reports.
constexpr __mmask8 allLanes = 0xff;

struct Avx512Ops
{
    using Vec = __m512d;
    using IVec = __m512i;
    using Mask = __mmask8;
    static constexpr int lanes = 8;
    static Vec load (const double* p) noexcept { return _mm512_loadu_pd (p); }
    static void store (double* p, Vec v) noexcept { _mm512_storeu_pd (p, v); }
    static Vec broadcast (double v) noexcept { return _mm512_set1_pd (v); }
    static IVec broadcastBits (std::uint64_t v) noexcept { return _mm512_set1_epi64 ((long long) v); }
    static Vec add (Vec a, Vec b) noexcept { return _mm512_add_pd (a, b); }
    static Vec sub (Vec a, Vec b) noexcept { return _mm512_sub_pd (a, b); }
    static Vec mul (Vec a, Vec b) noexcept { return _mm512_mul_pd (a, b); }
    static Vec div (Vec a, Vec b) noexcept { return _mm512_div_pd (a, b); }
    static Vec minOf (Vec a, Vec b) noexcept { return _mm512_maskz_min_pd (allLanes, b, a); } // b < a ? b : a
    static Vec negate (Vec v) noexcept
    {
        return _mm512_castsi512_pd (_mm512_xor_si512 (_mm512_castpd_si512 (v), _mm512_set1_epi64 ((long long) 0x8000000000000000ull)));
    }
    static Mask greaterThan (Vec a, Vec b) noexcept { return _mm512_cmp_pd_mask (a, b, _CMP_GT_OQ); }
    static Mask greaterOrEqual (Vec a, Vec b) noexcept { return _mm512_cmp_pd_mask (a, b, _CMP_GE_OQ); }
    static Mask lessThan (Vec a, Vec b) noexcept { return _mm512_cmp_pd_mask (a, b, _CMP_LT_OQ); }
    static bool allOf (Mask mask) noexcept { return mask == allLanes; }
    static Vec select (Mask mask, Vec a, Vec b) noexcept { return _mm512_mask_blend_pd (mask, b, a); }
    static IVec bitsOf (Vec v) noexcept { return _mm512_castpd_si512 (v); }
    static Vec fromBits (IVec v) noexcept { return _mm512_castsi512_pd (v); }
    static IVec addBits (IVec a, IVec b) noexcept { return _mm512_add_epi64 (a, b); }
    static IVec subBits (IVec a, IVec b) noexcept { return _mm512_sub_epi64 (a, b); }
    static IVec andBits (IVec a, IVec b) noexcept { return _mm512_and_si512 (a, b); }
    static IVec shiftLeftBits (IVec v, int count) noexcept { return _mm512_maskz_sll_epi64 (allLanes, v, _mm_cvtsi32_si128 (count)); }
    static IVec shiftRightBits (IVec v, int count) noexcept { return _mm512_maskz_srl_epi64 (allLanes, v, _mm_cvtsi32_si128 (count)); }
    static void gatherEntries (IVec j, Vec& hi, Vec& lo) noexcept
    {
        // The table holds hi and lo side by side: entry j is at doubles 2 j and 2 j + 1.
        const double* table = &FastMath::detail::expTable[0].hi;
        const IVec twice = _mm512_add_epi64 (j, j);
        hi = _mm512_mask_i64gather_pd (_mm512_setzero_pd(), allLanes, twice, table, 8);
        lo = _mm512_mask_i64gather_pd (_mm512_setzero_pd(), allLanes, twice, table + 1, 8);
    }
};
} // namespace

void DuckGains::runAvx512 (double* values, int n, const Settings& settings) noexcept
{
    duckGainsRun<Avx512Ops> (values, n, settings);
    // Leave the upper halves clean: the callers' SSE code would otherwise wait on them.
    _mm256_zeroupper();
}

void DuckGains::expRunAvx512 (double* values, int n) noexcept
{
    expRun<Avx512Ops> (values, n);
    _mm256_zeroupper();
}

#endif
