#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// exp, log, sin and cos for the audio path: inline, without the C library, and the same on
// every platform (plain IEEE double arithmetic, no fused multiply-adds). Each lands within one
// unit in the last place of the C library's result over its whole range (FastMathTest). The
// library's own functions cost from a few to many tens of nanoseconds depending on the
// runtime, too much and too unevenly for what runs on every sample.
namespace FastMath
{
namespace detail
{
inline std::uint64_t bitsOf (double x) noexcept
{
    std::uint64_t u;
    std::memcpy (&u, &x, sizeof u);
    return u;
}

inline double fromBits (std::uint64_t u) noexcept
{
    double x;
    std::memcpy (&x, &u, sizeof x);
    return x;
}

// 2^k for an exponent of a normal double, -1022..1023.
inline double powerOfTwo (std::int64_t k) noexcept
{
    return fromBits ((std::uint64_t) (k + 1023) << 52);
}

// Adding 1.5 * 2^52 rounds a double of magnitude below 2^51 to an integer, which then sits in
// the low bits of the sum's pattern (round to nearest, as the floating-point unit always runs).
constexpr double roundingShift = 0x1.8p52;

// 2^(j / 32) for j = 0..31 as the nearest double and the rest.
struct PowerOfTwoEntry
{
    double hi, lo;
};

constexpr PowerOfTwoEntry expTable[32] = {
    { 0x1.0000000000000p+0, 0x0.0p+0 },
    { 0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55 },
    { 0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54 },
    { 0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54 },
    { 0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55 },
    { 0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54 },
    { 0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54 },
    { 0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55 },
    { 0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55 },
    { 0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54 },
    { 0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55 },
    { 0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59 },
    { 0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56 },
    { 0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55 },
    { 0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54 },
    { 0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54 },
    { 0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54 },
    { 0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55 },
    { 0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55 },
    { 0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54 },
    { 0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54 },
    { 0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57 },
    { 0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56 },
    { 0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54 },
    { 0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54 },
    { 0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56 },
    { 0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55 },
    { 0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56 },
    { 0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55 },
    { 0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54 },
    { 0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54 },
    { 0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54 },
};
} // namespace detail

// e^x. Overflows to +inf above 709.78, underflows through the subnormals to 0 below -745.13.
inline double exp (double x) noexcept
{
    using namespace detail;
    constexpr double largest = 0x1.62e42fefa39efp+9;  // ln (largest double)
    constexpr double smallest = -0x1.74910d52d3051p+9; // ln (smallest subnormal / 2)
    constexpr double thirtyTwoOverLn2 = 0x1.71547652b82fep+5;
    // ln 2 / 32 in two parts; the first has 29 significant bits, so n times it is exact.
    constexpr double ln2Over32Hi = 0x1.62e42ff000000p-6;
    constexpr double ln2Over32Lo = -0x1.718432a1b0e26p-40;

    const bool inner = std::abs (x) < 708.0; // 2^k stays a normal double
    if (! inner)
    {
        if (x != x)
            return x;
        if (x > largest)
            return std::numeric_limits<double>::infinity();
        if (x < smallest)
            return 0.0;
    }

    // x = n ln 2 / 32 + r with |r| <= ln 2 / 64, and n = 32 k + j.
    const double shifted = x * thirtyTwoOverLn2 + roundingShift;
    const std::int64_t n = (std::int64_t) (bitsOf (shifted) - bitsOf (roundingShift));
    const double nd = shifted - roundingShift;
    const double r = (x - nd * ln2Over32Hi) - nd * ln2Over32Lo;
    const int j = (int) (n & 31);
    const std::int64_t k = (n - j) / 32;

    // e^r - 1 to degree 6; the next term is below 4e-18 of the result.
    const double r2 = r * r;
    const double p = r + r2 * (0.5 + r * 0x1.5555555555555p-3)
                     + (r2 * r2) * (0x1.5555555555555p-5 + r * 0x1.1111111111111p-7 + r2 * 0x1.6c16c16c16c17p-10);

    const PowerOfTwoEntry& t = expTable[j];
    const double m = t.hi + (t.hi * p + t.lo);
    if (inner)
        return m * powerOfTwo (k);

    // Near either end of the range 2^k is not a normal double: scale in two steps, the first exact.
    const std::int64_t k1 = k / 2;
    return (m * powerOfTwo (k1)) * powerOfTwo (k - k1);
}

// Natural logarithm: -inf at 0, NaN below 0, +inf at +inf.
inline double log (double x) noexcept
{
    using namespace detail;
    constexpr double ln2Hi = 0x1.62e42ff000000p-1; // 29 significant bits: e ln2Hi is exact
    constexpr double ln2Lo = -0x1.718432a1b0e26p-35;

    std::uint64_t u = bitsOf (x);
    int exponentOffset = 0;
    // Outside the positive normal doubles (zero, subnormal, negative, inf, NaN).
    if (u - 0x0010000000000000ull >= 0x7ff0000000000000ull - 0x0010000000000000ull)
    {
        if (x != x)
            return x;
        if (x < 0.0)
            return std::numeric_limits<double>::quiet_NaN();
        if (x == 0.0)
            return -std::numeric_limits<double>::infinity();
        if (x == std::numeric_limits<double>::infinity())
            return x;
        u = bitsOf (x * 0x1p54); // subnormal: made normal
        exponentOffset = -54;
    }

    // x = 2^e m with m in [sqrt 1/2, sqrt 2), without a branch: adding the distance from the
    // pattern of sqrt 1/2 to that of 1 carries into the exponent exactly when m >= sqrt 2.
    // f = m - 1 is then exact.
    constexpr std::uint64_t sqrtHalfBits = 0x3fe6a09e667f3bcdull;
    u += 0x3ff0000000000000ull - sqrtHalfBits;
    const int e = (int) (u >> 52) - 1023 + exponentOffset;
    const double m = fromBits ((u & 0x000fffffffffffffull) + sqrtHalfBits);
    const double f = m - 1.0;

    // ln (1 + f) = 2 atanh s with s = f / (2 + f), written f - h + s (h + R) where h = f^2 / 2
    // and R stands for 2/3 s^2 + 2/5 s^4 + ...: a minimax polynomial in s^2 over |s| < 0.172
    // (the classic one of the freely distributable libm), within 2^-59 of ln (1 + f).
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double z2 = z * z;
    const double z3 = z2 * z;
    const double R = z * (0x1.5555555555593p-1 + z * 0x1.999999997fa04p-2)
                     + z3 * (0x1.2492494229359p-2 + z * 0x1.c71c51d8e78afp-3)
                     + (z3 * z2) * (0x1.7466496cb03dep-3 + z * 0x1.39a09d078c69fp-3)
                     + (z3 * z3 * z) * 0x1.2f112df3e5244p-3;
    const double h = 0.5 * f * f;
    const double ed = e;
    return ed * ln2Hi - ((h - (s * (h + R) + ed * ln2Lo)) - f);
}

namespace detail
{
// sin (r + rLo) and cos (r + rLo) for |r| <= pi / 4 (and a hair), rLo below half a unit of r:
// minimax polynomials (those of the freely distributable libm, within 2^-57 of sine and cosine)
// and the first-order terms of rLo.
// sinTail = (S0 + z S1) + z^2 (S2 + z S3) + z^4 (S4 + z S5) and
// cosTail = (C0 - z C1) + z^2 (C2 - z C3) + z^4 (C4 - z C5), z = r^2.
constexpr double sinTailCoefficients[6] = { -0x1.5555555555549p-3, 0x1.111111110f8a6p-7, -0x1.a01a019c161d5p-13,
                                            0x1.71de357b1fe7dp-19, -0x1.ae5e68a2b9cebp-26, 0x1.5d93a5acfd57cp-33 };
constexpr double cosTailCoefficients[6] = { 0x1.555555555554cp-5, 0x1.6c16c16c15177p-10, 0x1.a01a019cb1590p-16,
                                            0x1.27e4f809c52adp-22, 0x1.1ee9ebdb4b1c4p-29, 0x1.8fae9be8838d4p-37 };

inline void sincosOfReduced (double r, double rLo, double& s, double& c) noexcept
{
    const auto& S = sinTailCoefficients;
    const auto& C = cosTailCoefficients;
    const double z = r * r;
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double sinTail = (S[0] + z * S[1]) + z2 * (S[2] + z * S[3]) + z4 * (S[4] + z * S[5]);
    const double cosTail = (C[0] - z * C[1]) + z2 * (C[2] - z * C[3]) + z4 * (C[4] - z * C[5]);
    s = r + (r * z * sinTail + rLo * (1.0 - 0.5 * z));
    c = 1.0 - (0.5 * z - (z2 * cosTail - r * rLo));
}

// Arguments up to pi / 4 go to sincosOfReduced as they are; beyond, they are reduced by
// multiples of pi / 2 (2 / pi, and pi / 2 in three parts of 33 significant bits each).
constexpr double quarterPi = 0x1.921fb54442d18p-1;
constexpr double twoOverPi = 0x1.45f306dc9c883p-1;
constexpr double halfPi1 = 0x1.921fb54400000p+0;
constexpr double halfPi2 = 0x1.0b4611a600000p-34;
constexpr double halfPi3 = 0x1.3198a2e037073p-69;
} // namespace detail

// sin x and cos x together. Arguments beyond pi / 4 are reduced by multiples of pi / 2 carried
// to 119 bits, which is exact enough up to |x| = 1e5; beyond that (never on the audio path) the
// library's.
inline void sincos (double x, double& sine, double& cosine) noexcept
{
    using namespace detail;
    if (std::abs (x) <= quarterPi) // no reduction
    {
        sincosOfReduced (x, 0.0, sine, cosine);
        return;
    }
    if (! (std::abs (x) < 1.0e5))
    {
        sine = std::sin (x);
        cosine = std::cos (x);
        return;
    }

    // x = q pi / 2 + r + rLo with |r| <= pi / 4 (and a hair) and rLo below half a unit of r.
    // x - q halfPi1 and q halfPi2 are exact (q < 2^17), and the rounding of their difference
    // is kept, so that r + rLo carries x - q pi / 2 far beyond the precision of r.
    const double shifted = x * twoOverPi + roundingShift;
    const std::uint64_t q = bitsOf (shifted) - bitsOf (roundingShift);
    const double qd = shifted - roundingShift;
    const double a = x - qd * halfPi1;
    const double b = qd * halfPi2;
    const double y = a - b;
    const double yb = y - a;
    const double yError = (a - (y - yb)) - (b + yb);
    const double tail = yError - qd * halfPi3;
    const double r = y + tail;
    const double rLo = tail - (r - y);

    double s, c;
    sincosOfReduced (r, rLo, s, c);
    switch (q & 3)
    {
        case 0: sine = s; cosine = c; break;
        case 1: sine = c; cosine = -s; break;
        case 2: sine = -s; cosine = -c; break;
        default: sine = -c; cosine = s; break;
    }
}

inline double sin (double x) noexcept
{
    double s, c;
    sincos (x, s, c);
    return s;
}

inline double cos (double x) noexcept
{
    double s, c;
    sincos (x, s, c);
    return c;
}
} // namespace FastMath
