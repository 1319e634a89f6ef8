#pragma once

// Helpers shared by the filter designs (FilterKit.cpp) and their 48 kHz refits
// (RateMatching.cpp): the rate guard, the finiteness check and the complex response of a
// section on the unit circle. Engine-internal; nothing outside the filter kit includes this.

#include "FilterKit.h"

#include <cmath>
#include <complex>

namespace FilterKitInternals
{
using Complex = std::complex<double>;

constexpr double twoPi = 2.0 * FilterKit::pi;

// Lowest sample rate a design accepts; below it a section is left neutral.
constexpr double minimumRate = 1000.0;

inline bool isUsableRate (double fs) noexcept
{
    return std::isfinite (fs) && fs >= minimumRate;
}

inline bool isFinite (const Biquad& s) noexcept
{
    return std::isfinite (s.b0) && std::isfinite (s.b1) && std::isfinite (s.b2)
           && std::isfinite (s.a1) && std::isfinite (s.a2);
}

// z^-1 on the unit circle at frequency f for rate.
inline Complex unitDelay (double f, double rate) noexcept
{
    return std::polar (1.0, -twoPi * f / rate);
}

inline Complex response (const Biquad& s, Complex z1) noexcept
{
    const Complex z2 = z1 * z1;
    return (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
}
} // namespace FilterKitInternals
