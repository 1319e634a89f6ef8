#pragma once

// The duck gains over a vector type, included by each path's file (internal linkage: each
// file gets its own copy for its own instruction set). The log and exp here are FastMath's,
// step for step, for the arguments the ducker gives them: the log of a positive normal number
// and the exp of an argument well inside the range where 2^k is a normal number. A vector
// with any lane outside those goes through the scalar gainOf instead.

#include "DuckGains.h"

#include <cstdint>

namespace
{
// Ops supplies Vec (doubles), IVec (64-bit integers of the same width), lanes, load, store,
// broadcast, broadcastBits, add, sub, mul, div, minOf (std::min's choice: the second when it
// is smaller), negate, greaterThan / lessThan / greaterOrEqual masks, select (mask ? a : b),
// allOf (mask), bitsOf / fromBits, addBits, subBits, andBits, shiftLeftBits, shiftRightBits
// (logical), and gatherEntries (the hi and lo of FastMath's exp table at the indices).
template <class Ops>
inline typename Ops::Vec logOfNormal (typename Ops::Vec x) noexcept
{
    using Vec = typename Ops::Vec;
    constexpr double ln2Hi = 0x1.62e42ff000000p-1;
    constexpr double ln2Lo = -0x1.718432a1b0e26p-35;
    constexpr std::uint64_t sqrtHalfBits = 0x3fe6a09e667f3bcdull;

    auto u = Ops::addBits (Ops::bitsOf (x), Ops::broadcastBits (0x3ff0000000000000ull - sqrtHalfBits));
    // The exponent field (0..2047) as a double, exactly: placed in the mantissa of 2^52.
    const Vec biased = Ops::sub (Ops::fromBits (Ops::addBits (Ops::shiftRightBits (u, 52),
                                                              Ops::broadcastBits (0x4330000000000000ull))),
                                 Ops::broadcast (0x1p52));
    const Vec ed = Ops::sub (biased, Ops::broadcast (1023.0));
    const Vec m = Ops::fromBits (Ops::addBits (Ops::andBits (u, Ops::broadcastBits (0x000fffffffffffffull)),
                                               Ops::broadcastBits (sqrtHalfBits)));
    const Vec f = Ops::sub (m, Ops::broadcast (1.0));

    const Vec s = Ops::div (f, Ops::add (Ops::broadcast (2.0), f));
    const Vec z = Ops::mul (s, s);
    const Vec z2 = Ops::mul (z, z);
    const Vec z3 = Ops::mul (z2, z);
    const auto c = [] (double v) noexcept { return Ops::broadcast (v); };
    const Vec R = Ops::add (
        Ops::add (Ops::add (Ops::mul (z, Ops::add (c (0x1.5555555555593p-1), Ops::mul (z, c (0x1.999999997fa04p-2)))),
                            Ops::mul (z3, Ops::add (c (0x1.2492494229359p-2), Ops::mul (z, c (0x1.c71c51d8e78afp-3))))),
                  Ops::mul (Ops::mul (z3, z2), Ops::add (c (0x1.7466496cb03dep-3), Ops::mul (z, c (0x1.39a09d078c69fp-3))))),
        Ops::mul (Ops::mul (Ops::mul (z3, z3), z), c (0x1.2f112df3e5244p-3)));
    const Vec h = Ops::mul (Ops::mul (c (0.5), f), f);
    // ed ln2Hi - ((h - (s (h + R) + ed ln2Lo)) - f)
    return Ops::sub (Ops::mul (ed, c (ln2Hi)),
                     Ops::sub (Ops::sub (h, Ops::add (Ops::mul (s, Ops::add (h, R)), Ops::mul (ed, c (ln2Lo)))), f));
}

template <class Ops>
inline typename Ops::Vec expInRange (typename Ops::Vec x) noexcept
{
    using Vec = typename Ops::Vec;
    constexpr double roundingShift = 0x1.8p52;
    constexpr double thirtyTwoOverLn2 = 0x1.71547652b82fep+5;
    constexpr double ln2Over32Hi = 0x1.62e42ff000000p-6;
    constexpr double ln2Over32Lo = -0x1.718432a1b0e26p-40;
    const auto c = [] (double v) noexcept { return Ops::broadcast (v); };

    const Vec shifted = Ops::add (Ops::mul (x, c (thirtyTwoOverLn2)), c (roundingShift));
    const auto n = Ops::subBits (Ops::bitsOf (shifted), Ops::bitsOf (c (roundingShift)));
    const Vec nd = Ops::sub (shifted, c (roundingShift));
    const Vec r = Ops::sub (Ops::sub (x, Ops::mul (nd, c (ln2Over32Hi))), Ops::mul (nd, c (ln2Over32Lo)));
    const auto j = Ops::andBits (n, Ops::broadcastBits (31));

    const Vec r2 = Ops::mul (r, r);
    const Vec p = Ops::add (
        Ops::add (r, Ops::mul (r2, Ops::add (c (0.5), Ops::mul (r, c (0x1.5555555555555p-3))))),
        Ops::mul (Ops::mul (r2, r2), Ops::add (Ops::add (c (0x1.5555555555555p-5), Ops::mul (r, c (0x1.1111111111111p-7))),
                                                Ops::mul (r2, c (0x1.6c16c16c16c17p-10)))));

    Vec hi, lo;
    Ops::gatherEntries (j, hi, lo);
    const Vec m = Ops::add (hi, Ops::add (Ops::mul (hi, p), lo));
    // 2^k with k = (n - j) / 32: (k + 1023) << 52, formed as ((n - j) << 47) + (1023 << 52).
    const Vec scale = Ops::fromBits (Ops::addBits (Ops::shiftLeftBits (Ops::subBits (n, j), 47),
                                                   Ops::broadcastBits (0x3ff0000000000000ull)));
    return Ops::mul (m, scale);
}

// FastMath::exp of each of n values: whole vectors in exp's inner range in lanes, the rest
// (a NaN too) by the portable kernel, whose scalar exp is built for the base instruction set.
template <class Ops>
inline void expRun (double* values, int n) noexcept
{
    using Vec = typename Ops::Vec;
    int i = 0;
    for (; i + Ops::lanes <= n; i += Ops::lanes)
    {
        const Vec x = Ops::load (values + i);
        const Vec magnitude = Ops::minOf (x, Ops::negate (x)); // -|x|
        if (! Ops::allOf (Ops::greaterThan (magnitude, Ops::broadcast (-708.0))))
            DuckGains::expRunPortable (values + i, Ops::lanes);
        else
            Ops::store (values + i, expInRange<Ops> (x));
    }
    DuckGains::expRunPortable (values + i, n - i);
}

template <class Ops>
inline void duckGainsRun (double* values, int n, const DuckGains::Settings& s) noexcept
{
    using Vec = typename Ops::Vec;
    int i = 0;
    for (; i + Ops::lanes <= n; i += Ops::lanes)
    {
        const Vec x = Ops::add (Ops::load (values + i), Ops::broadcast (s.envelopeFloor));
        // Positive normal numbers only (NaN fails both comparisons)
        if (! Ops::allOf (Ops::greaterOrEqual (x, Ops::broadcast (0x1p-1022)))
            || ! Ops::allOf (Ops::lessThan (x, Ops::broadcast (0x1p1023))))
        {
            for (int k = i; k < i + Ops::lanes; ++k)
                values[k] = DuckGains::gainOf (values[k], s);
            continue;
        }
        const Vec overDb = Ops::sub (Ops::mul (Ops::broadcast (DuckGains::dbPerNeper), logOfNormal<Ops> (x)),
                                     Ops::broadcast (s.thresholdDb));
        const Vec argument = Ops::div (Ops::mul (Ops::negate (Ops::minOf (Ops::mul (Ops::broadcast (s.dbPerDb), overDb),
                                                                          Ops::broadcast (s.maxDb))),
                                                 Ops::broadcast (s.amount)),
                                       Ops::broadcast (DuckGains::dbPerNeper));
        const auto above = Ops::greaterThan (overDb, Ops::broadcast (0.0));
        // exp's inner range, where 2^k is a normal number; anything else (a NaN too) goes the scalar way.
        const Vec magnitude = Ops::minOf (argument, Ops::negate (argument)); // -|argument|
        if (! Ops::allOf (Ops::greaterThan (magnitude, Ops::broadcast (-708.0))))
        {
            for (int k = i; k < i + Ops::lanes; ++k)
                values[k] = DuckGains::gainOf (values[k], s);
            continue;
        }
        Ops::store (values + i, Ops::select (above, expInRange<Ops> (argument), Ops::broadcast (1.0)));
    }
    for (; i < n; ++i)
        values[i] = DuckGains::gainOf (values[i], s);
}
} // namespace
