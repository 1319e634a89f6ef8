// The duck gains in 2-double lanes. This file is built for its own instruction set and runs
// only when the processor has it (VectorPaths::isSupported).
#if defined(__x86_64__) || defined(_M_X64)

#include "DuckGainsKernel.h"

#include <emmintrin.h>

namespace
{
// The SSE2 operations that the kernel templates take as Ops. Comparison masks are ordinary vectors
// here, with a lane all ones for true and all zeros for false.
struct Sse2Ops
{
    using Vec = __m128d;
    using IVec = __m128i;
    static constexpr int lanes = 2;
    // Unaligned, so values may start at any double.
    static Vec load (const double* p) noexcept { return _mm_loadu_pd (p); }
    static void store (double* p, Vec v) noexcept { _mm_storeu_pd (p, v); }
    static Vec broadcast (double v) noexcept { return _mm_set1_pd (v); }
    static IVec broadcastBits (std::uint64_t v) noexcept { return _mm_set1_epi64x ((long long) v); }
    static Vec add (Vec a, Vec b) noexcept { return _mm_add_pd (a, b); }
    static Vec sub (Vec a, Vec b) noexcept { return _mm_sub_pd (a, b); }
    static Vec mul (Vec a, Vec b) noexcept { return _mm_mul_pd (a, b); }
    static Vec div (Vec a, Vec b) noexcept { return _mm_div_pd (a, b); }
    // With a NaN in either operand the result is a, so minOf (x, -x) stays NaN and fails the range
    // test.
    static Vec minOf (Vec a, Vec b) noexcept { return _mm_min_pd (b, a); } // b < a ? b : a
    static Vec negate (Vec v) noexcept { return _mm_xor_pd (v, _mm_set1_pd (-0.0)); }
    static Vec greaterThan (Vec a, Vec b) noexcept { return _mm_cmpgt_pd (a, b); }
    static Vec greaterOrEqual (Vec a, Vec b) noexcept { return _mm_cmpge_pd (a, b); }
    static Vec lessThan (Vec a, Vec b) noexcept { return _mm_cmplt_pd (a, b); }
    // One sign bit per lane: 3 means both are true, 1 only the lower.
    static bool allOf (Vec mask) noexcept { return _mm_movemask_pd (mask) == 3; }
    // Bitwise merge, right only for masks whose lanes are all ones or all zeros.
    static Vec select (Vec mask, Vec a, Vec b) noexcept { return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b)); }
    static IVec bitsOf (Vec v) noexcept { return _mm_castpd_si128 (v); }
    static Vec fromBits (IVec v) noexcept { return _mm_castsi128_pd (v); }
    static IVec addBits (IVec a, IVec b) noexcept { return _mm_add_epi64 (a, b); }
    static IVec subBits (IVec a, IVec b) noexcept { return _mm_sub_epi64 (a, b); }
    static IVec andBits (IVec a, IVec b) noexcept { return _mm_and_si128 (a, b); }
    static IVec shiftLeftBits (IVec v, int count) noexcept { return _mm_sll_epi64 (v, _mm_cvtsi32_si128 (count)); }
    static IVec shiftRightBits (IVec v, int count) noexcept { return _mm_srl_epi64 (v, _mm_cvtsi32_si128 (count)); }
    // SSE2 has no gather, so each index is moved out and looked up alone. Indices must be 0..31,
    // which expInRange ensures by masking with 31.
    static void gatherEntries (IVec j, Vec& hi, Vec& lo) noexcept
    {
        const auto& e0 = FastMath::detail::expTable[_mm_cvtsi128_si64 (j)];
        const auto& e1 = FastMath::detail::expTable[_mm_cvtsi128_si64 (_mm_unpackhi_epi64 (j, j))];
        // _mm_set_pd takes the upper lane first: for j = {3, 17}, entry 3 lands in the lower lane.
        hi = _mm_set_pd (e1.hi, e0.hi);
        lo = _mm_set_pd (e1.lo, e0.lo);
    }
};
} // namespace

// Works in place. With n = 5, two pairs go through the lanes and the last value through gainOf.
void DuckGains::runSse2 (double* values, int n, const Settings& settings) noexcept
{
    duckGainsRun<Sse2Ops> (values, n, settings);
}

void DuckGains::expRunSse2 (double* values, int n) noexcept
{
    // A pair with either value outside (-708, 708) goes whole to expRunPortable, as does an odd
    // last value.
    expRun<Sse2Ops> (values, n);
}

#endif
